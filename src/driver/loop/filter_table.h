#ifndef VELM_DRIVER_LOOP_FILTER_TABLE_H
#define VELM_DRIVER_LOOP_FILTER_TABLE_H

// The table of filter letters: what the command line reads after each letter,
// the filter and trigger the line loop runs for it, and its verbose text. It
// lives with the driver, the one folder that sees both the filters and the
// replacements.

#include <string>

#include "common/byte_classes.h"
#include "common/byte_scan.h"
#include "filters/filter_context.h"

namespace velm {

/// The trigger that finds the byte c: the first c in [from, stop), or stop.
template <unsigned char c>
const unsigned char* byte_trigger(const unsigned char* from, const unsigned char* stop, const FilterSettings&)
{
    return find_first(from, stop, c);
}

/// The setting a filter letter takes on the command line and reads.
enum class LetterSetting {
    kNone,
    kTabWidth,      ///< a number right behind the letter: the tab width
    kLineLength,    ///< a number right behind the letter: the line length
    kStringChange,  ///< the two arguments after the option: source, destination
    kDictionary,    ///< the argument after the option: the dictionary file
};

/// What velm knows about one filter letter, in one place.
struct FilterLetter {
    char letter;
    FilterFunction filter;
    /// The filter's trigger with the given settings, or null when it has
    /// none: no byte or string of bytes tells that it leaves a line alone.
    TriggerFinder (*trigger)(const FilterSettings& settings);
    LetterSetting setting;
    /// The verbose trace's text for the filter, a printf format that takes
    /// the letter's setting: an int for a number, two strings for the string
    /// change, one for the dictionary.
    const char* verbose;
    /// True when the filter's result may hold LFs of its own making inside
    /// it: the line is then cut there for the filters after it.
    bool makes_line_feeds;
};

/// The entry of a filter letter, or null for a byte that names no filter.
const FilterLetter* find_filter_letter(char letter);

/// The verbose trace's text for a filter letter with the given settings
/// (line feed included); empty for a byte that names no filter.
std::string describe_filter(char letter, const FilterSettings& settings);

}  // namespace velm

#endif

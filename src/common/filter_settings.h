#ifndef VELM_COMMON_FILTER_SETTINGS_H
#define VELM_COMMON_FILTER_SETTINGS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velm {

/// A source and a destination string. The source is never empty when it is
/// used; the destination may be. Neither holds a NUL.
struct ReplacementPair {
    std::string source;
    std::string destination;
};

/// The filter letters of the current option group, in the order the filters
/// run. A letter may stand more than once; there is no limit on the count.
struct FilterChain {
    std::string letters;

    void clear() { letters.clear(); }
    void append(char letter) { letters.push_back(letter); }
    size_t count() const { return letters.size(); }
};

/// A loaded dictionary: its pairs and their index, which never change once
/// built; the dictionary code's own type.
class Dictionary;

/// The line ends an option group's output is written with: CR LF (the
/// default), LF, or each input's own, as its first line ends.
enum class LineEndMode : uint8_t {
    kCrLf,
    kLf,
    kKeep,
};

/// What the filters of one option group read: its chain and the values its
/// letters share (the numbers, the string change, the dictionary). Made by
/// the command line for each group; a filter sees it through its context.
struct FilterSettings {
    int16_t tab_width = 8;       ///< step of the d and t filters, 1 to 32767
    int16_t line_length = 80;    ///< length of the w, C and R filters, 0 to 32767
    FilterChain chain;
    /// The pair of the last x option as typed (the verbose trace shows it so)
    /// and the same pair with its escapes expanded once (what the filter uses).
    ReplacementPair string_change;
    ReplacementPair string_change_expanded;
    std::string dictionary_path;
    /// The dictionary of the last -D loaded, shared by every thread that
    /// filters with it; null before the first load.
    std::shared_ptr<const Dictionary> dictionary;
    /// The line ends of the output (--line-ends, --lf), for this group and
    /// every later one. Each input is written in one form: with kLf and with
    /// kKeep for an input whose first line ends other than in CR LF, every
    /// CR LF of its output goes out as LF, and whether a line came out as it
    /// went in is judged on that form (see FilterContext::lf_line_ends). The
    /// one place the option is kept.
    LineEndMode line_ends = LineEndMode::kCrLf;
};

}  // namespace velm

#endif

#ifndef VELM_REPLACE_DICTIONARY_H
#define VELM_REPLACE_DICTIONARY_H

#include <utility>
#include <vector>

#include "common/byte_buffer.h"
#include "common/filter_settings.h"
#include "common/messages.h"
#include "filters/filter_context.h"
#include "replace/dictionary_index.h"

namespace velm {

/// The replacement pairs of a dictionary, in file order, and the index D
/// finds them with, built together: a value that never changes once made,
/// so any number of contexts may apply it at once.
class Dictionary {
public:
    /// Indexes the pairs; every source holds a byte at least (a dictionary
    /// file gives no empty string).
    explicit Dictionary(std::vector<ReplacementPair> entries) : entries_(std::move(entries))
    {
        index_.build(entries_);
    }

    const std::vector<ReplacementPair>& entries() const { return entries_; }
    size_t count() const { return entries_.size(); }
    const DictionaryIndex& index() const { return index_; }

private:
    std::vector<ReplacementPair> entries_;
    DictionaryIndex index_;
};

/// Where a loaded dictionary ended early: at a line with fewer than two
/// strings that a line with a string follows.
struct DictionaryEnd {
    size_t line = 0;     ///< that line (1 for the first), or 0 when the entries end at the file's end
    bool empty = false;  ///< the line held no string (else one)
};

/// Replaces the dictionary of settings by one of the pairs of the file named
/// by its dictionary_path (see read_dictionary_file). Reading stops at the
/// first line with a string after the end of the entries. A file that cannot
/// be opened or read is reported to reporter; the entries read before a read
/// error stay, and a file that cannot be opened gives a dictionary of none.
/// Returns where the entries ended early, for the caller to tell.
DictionaryEnd load_dictionary(FilterSettings& settings, Reporter& reporter);

/// D: applies every dictionary entry in file order, each to the result of
/// those before it. An entry's source counts only where it begins and ends at
/// a character boundary of the line as that entry finds it; its occurrences
/// are taken from the left and never overlap. What it keeps from line to line
/// is the context's own.
void apply_dictionary(LineBuffer& line, FilterContext& context);

/// For tests that bound the cost of D: the work it did in the context so far
/// (characters walked, links followed, bytes searched and written).
uint64_t dictionary_work(const FilterContext& context);

/// The bytes the context keeps for D from line to line, whatever the lines:
/// its tables of the dictionary's entries and states (none before its first
/// line with D). Every thread that filters with D holds as much of its own.
size_t dictionary_storage_size(const FilterContext& context);

/// For tests that bound the memory of D: the bytes its storage in the
/// context holds (what the largest line so far needed, as it stays).
size_t dictionary_storage_bytes(const FilterContext& context);

/// The first place in [from, stop) where the source of some entry of the
/// dictionary of settings may begin (its first two bytes, or its only byte,
/// stand there), or stop: D changes no line that holds none.
const unsigned char* find_dictionary_source(const unsigned char* from, const unsigned char* stop,
                                            const FilterSettings& settings);

/// The trigger of D with the given settings: find_dictionary_source, or null
/// when some source holds a CR or an LF, which the line end step could make.
TriggerFinder dictionary_trigger(const FilterSettings& settings);

}  // namespace velm

#endif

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

/// The index that apply_dictionary finds the entries of a line with; it
/// belongs to the dictionary code and is opaque everywhere else.
struct DictionaryIndex;

/// The replacement pairs of the last dictionary loaded, in file order, and the
/// index built from them by index_dictionary.
struct Dictionary {
    std::vector<ReplacementPair> entries;
    /// Built for the entries as they stand; null when there are none or the
    /// index was released. It must be built again whenever the entries change.
    std::shared_ptr<DictionaryIndex> index;

    /// Releases every entry and the index, memory included.
    void clear()
    {
        std::vector<ReplacementPair>().swap(entries);
        index.reset();
    }
    size_t count() const { return entries.size(); }
};

/// The most threads --jobs=N may ask for.
constexpr uint16_t kMostJobs = 256;

/// The thread count of a run without --jobs: the number of online
/// processors, at most 16 (1 when the system does not tell).
uint16_t default_jobs();

/// The one settings record of the program: set while the command line is read;
/// the filters read it through their context only.
struct FilterSettings {
    int16_t tab_width = 8;       ///< step of the d and t filters, 1 to 32767
    int16_t line_length = 80;    ///< length of the w, C and R filters, 0 to 32767
    uint16_t verbose = 0;
    uint16_t include_subdirs = 0;
    uint16_t include_hidden = 0;
    /// How many threads filter a large input, 1 to kMostJobs; 1 keeps to the
    /// sequential line loop.
    uint16_t jobs = default_jobs();
    /// --lf: every CR LF of the output goes out as LF.
    uint16_t lf_line_ends = 0;
    /// --dry-run: a group that rewrites in place only names what it would rewrite.
    uint16_t dry_run = 0;
    FilterChain chain;
    /// The pair of the last x option as typed (the verbose trace shows it so)
    /// and the same pair with its escapes expanded once (what the filter uses).
    ReplacementPair string_change;
    ReplacementPair string_change_expanded;
    std::string dictionary_path;
    Dictionary dictionary;
};

extern FilterSettings settings;

/// Puts every setting back to its start value (used at start-up and by tests).
void reset_settings();

}  // namespace velm

#endif

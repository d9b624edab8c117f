#ifndef VELM_COMMON_FILTER_SETTINGS_H
#define VELM_COMMON_FILTER_SETTINGS_H

#include <cstdint>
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

/// The replacement pairs of the last dictionary loaded, in file order, and the
/// index that lets the D filter visit only the entries that can occur in a
/// line (built by index_dictionary from the entries).
struct Dictionary {
    std::vector<ReplacementPair> entries;

    /// Each entry has one key that every occurrence of its source holds: its
    /// byte for a one-byte source, its byte pair for a two-byte one, and for a
    /// longer one the hash of one of its runs of three bytes. key_used marks
    /// the keys that have entries. by_key lists the entries grouped by key,
    /// the groups in key order and file order within each; the group of a
    /// used key is numbered by the count of used keys before it (key_rank
    /// holds that count for each word of key_used), and group g is
    /// by_key[group_start[g] .. group_start[g + 1]).
    static constexpr uint32_t kByteKeys = 0;
    static constexpr uint32_t kPairKeys = 256;
    static constexpr uint32_t kTripleKeys = 256 + 65536;
    static constexpr uint32_t kTripleHashBits = 18;
    static constexpr uint32_t kKeyCount = kTripleKeys + (uint32_t{1} << kTripleHashBits);
    std::vector<uint64_t> key_used;
    std::vector<uint32_t> key_rank;
    std::vector<uint32_t> group_start;

    /// An entry as the index lists it, with what rules most lines out
    /// before the entry itself is looked at.
    struct IndexedEntry {
        uint32_t entry;        ///< its number in entries
        uint16_t length;       ///< of the source; 65535 stands for any longer
        uint16_t first_pair;   ///< the source's first two bytes, a * 256 + b
    };
    std::vector<IndexedEntry> by_key;
    bool has_byte_keys = false;    ///< some source is one byte long
    bool has_triple_keys = false;  ///< some source is three bytes or longer

    /// The second index, for dictionaries of up to a few thousand entries: it
    /// finds the entries that stand in a line in one pass over it.
    /// start_first[a * 256 + b] is the lowest-numbered entry whose source
    /// begins with the bytes a b, start_first[65536 + c] the lowest whose
    /// source is the one byte c; start_next[e] is the next entry after e with
    /// the same beginning, kNoEntry ending each list. Empty when not built.
    static constexpr uint32_t kNoEntry = 0xffffffffu;
    static constexpr uint32_t kStartKeys = 65536 + 256;
    std::vector<uint32_t> start_first;
    std::vector<uint32_t> start_next;
    size_t longest_source = 0;
    bool has_byte_sources = false;  ///< some source is one byte long

    /// Releases every entry and the index, memory included.
    void clear()
    {
        std::vector<ReplacementPair>().swap(entries);
        release_index();
    }
    /// Releases the index alone.
    void release_index()
    {
        std::vector<uint64_t>().swap(key_used);
        std::vector<uint32_t>().swap(key_rank);
        std::vector<uint32_t>().swap(group_start);
        std::vector<IndexedEntry>().swap(by_key);
        has_byte_keys = false;
        has_triple_keys = false;
        std::vector<uint32_t>().swap(start_first);
        std::vector<uint32_t>().swap(start_next);
        longest_source = 0;
        has_byte_sources = false;
    }
    size_t count() const { return entries.size(); }
    /// True when the index was built for the entries there are; it must be
    /// built again whenever the entries change.
    bool indexed() const { return by_key.size() == entries.size() && !key_used.empty(); }
};

/// The one settings record of the program: set while the command line is read;
/// the filters read it through their context only.
struct FilterSettings {
    int16_t tab_width = 8;       ///< step of the d and t filters, 1 to 32767
    int16_t line_length = 80;    ///< length of the w, C and R filters, 0 to 32767
    uint16_t verbose = 0;
    uint16_t include_subdirs = 0;
    uint16_t include_hidden = 0;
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

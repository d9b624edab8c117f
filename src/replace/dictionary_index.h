#ifndef VELM_REPLACE_DICTIONARY_INDEX_H
#define VELM_REPLACE_DICTIONARY_INDEX_H

// The index of a dictionary: an automaton over Shift-JIS characters that
// finds, in one walk over a line, which entries stand in it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_buffer.h"
#include "common/filter_settings.h"

namespace velm {

/// An entry found ending in a block of a long line (see apply_dictionary):
/// the entry in the high half, the block in the low one, so that a heap of
/// listings gives the lowest entry first, and its blocks in order.
inline uint64_t block_listing(uint32_t entry, uint32_t block) { return uint64_t{entry} << 32 | block; }

/// What the dictionary keeps for the line at hand, in one context: the
/// entries still to apply, lowest first, each listed once (seen[e] == stamp
/// once listed), the states whose report chain was walked (state_seen[s] ==
/// stamp), and where the entry applied last put its destinations. It grows
/// to what the largest line needed and stays, so a line allocates nothing.
struct DictionaryLineStorage {
    std::vector<uint32_t> seen;        ///< per entry
    std::vector<uint32_t> state_seen;  ///< per state
    uint32_t stamp = 0;
    std::vector<uint32_t> pending;
    std::vector<size_t> places;
    /// For a long line applied in blocks: the blocks, the entries found in
    /// them, the states whose chain was listed for a block in this phase,
    /// and the work areas of a rewrite.
    std::vector<std::string> blocks;
    size_t block_count = 0;  ///< those of the line at hand
    std::vector<uint64_t> listings;
    std::vector<uint64_t> first_listings;  ///< those of the first walk, in order
    std::vector<uint64_t> sorting;
    std::vector<uint32_t> digit_counts;
    std::vector<uint32_t> block_state_seen;   ///< per state: the block its chain was last listed for
    std::vector<uint32_t> block_state_phase;  ///< per state: in which phase
    uint32_t block_phase = 0;                 ///< the first walk, then one for each entry applied
    std::vector<uint32_t> listed;
    std::vector<unsigned char> region;
    std::vector<size_t> region_starts;
    std::vector<size_t> hits;
    std::vector<std::string> fresh;
    std::vector<std::pair<size_t, size_t>> destinations;  ///< block, offset
    /// The work done in this context so far: characters walked, fail and
    /// report links followed, bytes the searches looked at and the
    /// replacements wrote. Tests bound it.
    uint64_t work = 0;
};

/// An automaton over Shift-JIS characters (Aho-Corasick) that finds, in one
/// walk over a line from a character start, every entry whose source stands
/// there as whole characters, at a cost per character that does not depend on
/// the number of entries. It is built once for the entries and only read
/// afterwards: what a walk keeps is in the DictionaryLineStorage it is given.
///
/// The states are numbered breadth first, so the children of a state are
/// consecutive, sorted by their character: state s has the children
/// states[s].child_begin .. states[s + 1].child_begin, child c reached by the
/// character label[c]. The root (state 0) finds its child through root_next.
struct DictionaryIndex {
    static constexpr uint32_t kNone = 0xffffffffu;
    /// Flags of an entry.
    static constexpr uint8_t kOpenSource = 1;       ///< the source ends on a lead byte standing alone
    static constexpr uint8_t kOpenDestination = 2;  ///< so does the destination

    size_t entry_count = 0;
    size_t longest_source = 0;
    bool any_open_source = false;
    bool any_open_destination = false;
    /// No source holds a CR or an LF, so every occurrence of one in a line
    /// stands in the bytes the line was read with (the line end step does not
    /// make one).
    bool has_trigger = true;

    std::vector<uint32_t> root_next;  ///< the root's child for each character, 0 for none
    /// What the walk reads of a state, together.
    struct State {
        uint32_t child_begin;  ///< its first child; its last is the next state's first one less
        uint32_t fail;         ///< the longest proper suffix of its path that is a state
        /// The state itself when a source ends there, else the nearest state
        /// on its fail chain where one does, or kNone.
        uint32_t report;
        uint32_t depth;        ///< the length of its path in bytes
    };
    std::vector<State> states;  ///< one more than there are: the last holds the end of the children
    /// Per state: the character that reaches it; kLabelPadding more at the
    /// end, so that a child list is read sixteen labels at a time.
    std::vector<uint16_t> label;
    static constexpr size_t kLabelPadding = 16;
    std::vector<uint32_t> first_entry;  ///< per state: the first entry whose source spells its path, or kNone
    std::vector<uint32_t> next_same;    ///< per entry: the next one with the same source, or kNone
    std::vector<uint8_t> flags;         ///< per entry
    /// Per entry: how many entries numbered above it the automaton looks
    /// for (those with a source that is not their destination). When all of
    /// them are listed for a line already, no walk can list more.
    std::vector<uint32_t> looked_for_after;

    /// For the line loop: the first two bytes of every source of two bytes or
    /// more (one bit per pair), and the one-byte sources.
    std::vector<uint64_t> first_pairs;
    /// Per byte: kStartsNone when no source begins with it, else the bits
    /// kStartsAlone (a source is that byte alone) and kStartsPair (a longer
    /// source begins with it: see first_pairs).
    static constexpr uint8_t kStartsNone = 0;
    static constexpr uint8_t kStartsAlone = 1;
    static constexpr uint8_t kStartsPair = 2;
    uint8_t starts[256] = {};

    /// Builds the automaton for the entries; an empty source (only ever put
    /// in by hand) replaces nothing and is left out, and so is an entry whose
    /// destination is its source.
    void build(const std::vector<ReplacementPair>& entries);

    /// The first place in [p, to) where some source's first two bytes (or its
    /// only byte) stand, the second byte read up to end; or to.
    const unsigned char* skip_to_source(const unsigned char* p, const unsigned char* to,
                                        const unsigned char* end) const;

    /// Walks the characters of a line that ends at end from p (a character
    /// start) to its end, from state; lists the entries numbered first or
    /// more that end on the way in line. p and state are left at the end.
    void walk(const unsigned char*& p, const unsigned char* end, uint32_t& state, uint32_t first,
              DictionaryLineStorage& line) const
    {
        walk_until_past(p, end, end, state, first, line);
    }

    /// The walk of walk_until_past over one block of a long line, [p, end),
    /// from state, for apply_dictionary: each entry numbered first or more
    /// that ends on the way is listed as ending in block, on the end of
    /// line.listings, each report chain walked once a block in a phase (the
    /// walks of a phase go from block to block forward). limit is an
    /// offset from p (before p or past end as may be; kNoLimit for none);
    /// only what ends more than listed_after bytes past p is listed (a
    /// negative one: all). Returns true when the walk stopped before end.
    static constexpr int64_t kNoLimit = INT64_MAX;
    bool walk_block(const unsigned char*& p, const unsigned char* end, int64_t limit, int64_t listed_after,
                    uint32_t& state, uint32_t first, uint32_t block, DictionaryLineStorage& line) const;

    /// walk, from p to the end of the line, stopping as soon as every
    /// occurrence still to be found would begin at limit or behind it.
    void walk_until_past(const unsigned char*& p, const unsigned char* end, const unsigned char* limit,
                         uint32_t& state, uint32_t first, DictionaryLineStorage& line) const;

private:
    uint32_t next_state(uint32_t state, uint32_t character) const;
    /// The state the character leads to from state, following fail links
    /// (counted in steps) as far as needed.
    uint32_t step(uint32_t state, uint32_t character, uint64_t& steps) const;
    void report_entries(uint32_t state, uint32_t first, DictionaryLineStorage& line) const;
    void list_entries(uint32_t state, uint32_t first, uint32_t block, DictionaryLineStorage& line) const;
};

}  // namespace velm

#endif

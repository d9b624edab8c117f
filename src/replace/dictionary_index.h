#ifndef VELM_REPLACE_DICTIONARY_INDEX_H
#define VELM_REPLACE_DICTIONARY_INDEX_H

// The index of a dictionary: an automaton over Shift-JIS characters that
// finds, in one walk over a line, which entries stand in it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_classes.h"
#include "common/byte_scan.h"
#include "common/filter_settings.h"

namespace velm {

/// An automaton over Shift-JIS characters (Aho-Corasick) that finds, in one
/// walk over a line from a character start, every entry whose source stands
/// there as whole characters, at a cost per character that does not depend on
/// the number of entries. It is built once for the entries and only read
/// afterwards: a search tells what it finds to the caller's sink and keeps
/// nothing of the caller's.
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

    /// Builds the automaton for the entries, whose sources all hold a byte
    /// at least (a dictionary file gives no empty string); an entry whose
    /// destination is its source is left out, as it changes nothing.
    void build(const std::vector<ReplacementPair>& entries);

    /// The first place in [p, to) where some source's first two bytes (or its
    /// only byte) stand, the second byte read up to end; or to.
    const unsigned char* skip_to_source(const unsigned char* p, const unsigned char* to,
                                        const unsigned char* end) const;

    /// What a search did: where it stopped (a character start), whether
    /// that was for its limit rather than the text's end, and its work
    /// (characters walked and fail links followed), which tests bound.
    struct Searched {
        const unsigned char* at;
        bool stopped;
        uint64_t work;
    };
    static constexpr int64_t kNoLimit = INT64_MAX;

    /// Walks the characters of [p, end) (p a character start) from state,
    /// and tells sink each source that ends on the way, as
    /// sink.found(source, end) with end counted in bytes from p. The sources
    /// that end at one place are told longest first, and the shorter ones
    /// only while found returns true: a sink that has taken a source already
    /// (and so the shorter ones told after it) returns false. A source is a
    /// number below states.size(); its entries are first_entry[source], then
    /// each next_same of the one before, in file order. The search stops as
    /// soon as every occurrence still to be found would begin limit bytes past
    /// p or behind (limit may lie before p; kNoLimit: at end only). state is
    /// left where the search stopped, so that one over a line given in parts
    /// goes on from part to part.
    template <typename Sink>
    Searched search(const unsigned char* p, const unsigned char* end, int64_t limit, uint32_t& state,
                    Sink& sink) const
    {
        uint32_t s = state;
        const unsigned char* at = p;
        size_t width = 0;
        uint64_t steps = 0;
        bool stopped = false;
        while (at < end) {
            const uint32_t character = character_at(at, end, width);
            at += width;
            s = step(s, character, steps);
            if (states[s].report != kNone) {
                const size_t found_end = static_cast<size_t>(at - p);
                for (uint32_t t = states[s].report; t != kNone; t = states[states[t].fail].report) {
                    if (!sink.found(t, found_end))
                        break;
                }
            }
            if (limit != kNoLimit) {
                const int64_t past = static_cast<int64_t>(at - p) - limit;
                if (past >= 0 && static_cast<uint64_t>(past) >= states[s].depth) {
                    stopped = true;
                    break;
                }
            }
        }
        state = s;
        return {at, stopped, steps + static_cast<uint64_t>(at - p)};
    }

    /// The character at p of a text that ends at end (p < end, p at the start
    /// of a character), as one number: a single byte is its own value, a
    /// double-byte character is its lead byte times 256 plus its second byte
    /// (from 0x8100 up), and a lead byte that is the text's last byte stands
    /// alone. width receives the character's length in bytes.
    static uint32_t character_at(const unsigned char* p, const unsigned char* end, size_t& width)
    {
        if (is_sjis_lead(p[0]) && p + 1 != end) {
            width = 2;
            return uint32_t{p[0]} << 8 | p[1];
        }
        width = 1;
        return p[0];
    }

private:
    uint32_t next_state(uint32_t state, uint32_t character) const
    {
        if (state == 0)
            return root_next[character];
        const uint32_t begin = states[state].child_begin;
        const uint32_t n = states[state + 1].child_begin - begin;
        const uint16_t* base = label.data() + begin;
#if VELM_X86_VECTORS
        if (n <= 16) {
            // The sixteen labels from the first child on, compared at once.
            const uint32_t found = find_u16_among_16(base, n, static_cast<uint16_t>(character));
            return found != n ? begin + found : 0;
        }
#endif
        if (n == 0)
            return 0;
        // The labels are sorted: halving without branches to the last one
        // not above the character.
        uint32_t left = n;
        while (left > 1) {
            const uint32_t half = left / 2;
            base = base[half] <= character ? base + half : base;
            left -= half;
        }
        return *base == character ? static_cast<uint32_t>(base - label.data()) : 0;
    }

    /// The state the character leads to from state, following fail links
    /// (counted in steps) as far as needed.
    uint32_t step(uint32_t state, uint32_t character, uint64_t& steps) const
    {
        for (;;) {
            const uint32_t t = next_state(state, character);
            if (t != 0)
                return t;
            if (state == 0)
                return 0;
            state = states[state].fail;
            ++steps;
        }
    }
};

}  // namespace velm

#endif

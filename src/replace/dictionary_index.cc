#include "replace/dictionary_index.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "common/byte_classes.h"
#include "common/byte_scan.h"
#include "replace/whole_character_finder.h"

namespace velm {

namespace {

const unsigned char* bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

/// The characters of s, each as character_at gives it.
void characters_of(const std::string& s, std::vector<uint16_t>& out)
{
    out.clear();
    const unsigned char* p = bytes(s);
    const unsigned char* const end = p + s.size();
    size_t width = 0;
    while (p != end) {
        out.push_back(static_cast<uint16_t>(DictionaryIndex::character_at(p, end, width)));
        p += width;
    }
}

}  // namespace

const unsigned char* DictionaryIndex::skip_to_source(const unsigned char* p, const unsigned char* to,
                                                     const unsigned char* end) const
{
    const uint64_t* const pairs = first_pairs.data();
    for (;;) {
        // Eight bytes at a time past those that begin no source.
        while (to - p >= 8
               && (starts[p[0]] | starts[p[1]] | starts[p[2]] | starts[p[3]] | starts[p[4]] | starts[p[5]]
                   | starts[p[6]] | starts[p[7]]) == kStartsNone)
            p += 8;
        if (p >= to)
            return to;
        const uint8_t kind = starts[*p];
        if (kind & kStartsAlone)
            return p;
        if ((kind & kStartsPair) && p + 1 != end) {
            const uint32_t pair = uint32_t{p[0]} << 8 | p[1];
            if ((pairs[pair >> 6] >> (pair & 63)) & 1)
                return p;
        }
        ++p;
    }
}

void DictionaryIndex::build(const std::vector<ReplacementPair>& entries)
{
    entry_count = entries.size();
    if (entry_count == 0)
        return;  // nothing is ever looked for: no tables
    next_same.assign(entry_count, kNone);
    flags.assign(entry_count, 0);
    looked_for_after.assign(entry_count, 0);
    uint32_t looked_for = 0;
    for (size_t e = entry_count; e-- > 0;) {
        looked_for_after[e] = looked_for;
        looked_for += entries[e].source != entries[e].destination;
    }
    first_pairs.assign(65536 / 64, 0);
    std::vector<std::pair<uint64_t, uint32_t>> keyed;
    keyed.reserve(entry_count);
    for (size_t e = 0; e < entry_count; ++e) {
        const std::string& source = entries[e].source;
        // An entry that gives its source back changes no line: it is never
        // looked for (a dictionary of a^k to a^k would otherwise pass over a
        // line of a once for each).
        if (source == entries[e].destination)
            continue;
        if (ends_inside_character(bytes(entries[e].destination), entries[e].destination.size())) {
            flags[e] |= kOpenDestination;
            any_open_destination = true;
        }
        if (ends_inside_character(bytes(source), source.size())) {
            flags[e] |= kOpenSource;
            any_open_source = true;
        }
        const unsigned char* s = bytes(source);
        if (std::memchr(s, CR, source.size()) != nullptr || std::memchr(s, LF, source.size()) != nullptr)
            has_trigger = false;
        if (source.size() == 1) {
            starts[s[0]] |= kStartsAlone;
        } else {
            starts[s[0]] |= kStartsPair;
            const uint32_t pair = uint32_t{s[0]} << 8 | s[1];
            first_pairs[pair >> 6] |= uint64_t{1} << (pair & 63);
        }
        longest_source = std::max(longest_source, source.size());
        // The first eight bytes, the first the highest, compare as the
        // sources do as far as they reach.
        uint64_t key = 0;
        for (size_t i = 0; i < 8; ++i)
            key = key << 8 | (i < source.size() ? s[i] : 0);
        keyed.push_back({key, static_cast<uint32_t>(e)});
    }
    // Sorted by their bytes, the sources that share a beginning of whole
    // characters stand together, so the trie grows along the path of the
    // source before; equal sources stay in file order.
    std::sort(keyed.begin(), keyed.end(),
              [&entries](const std::pair<uint64_t, uint32_t>& a, const std::pair<uint64_t, uint32_t>& b) {
                  if (a.first != b.first)
                      return a.first < b.first;
                  const int c = entries[a.second].source.compare(entries[b.second].source);
                  return c != 0 ? c < 0 : a.second < b.second;
              });
    std::vector<uint32_t> order(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].second;
    std::vector<std::pair<uint64_t, uint32_t>>().swap(keyed);

    // The trie in the order it grows (node 0 is the root), depth first: a
    // node's first child, when it has one, is the node after it. Counted
    // first, so that it is made at its size.
    std::vector<uint16_t> previous, characters;
    size_t count = 1;
    for (uint32_t e : order) {
        characters_of(entries[e].source, characters);
        size_t common = 0;
        while (common < previous.size() && common < characters.size() && previous[common] == characters[common])
            ++common;
        count += characters.size() - common;
        previous.swap(characters);
    }
    std::vector<uint16_t> grown_label(count, 0);
    std::vector<uint32_t> grown_last_child(count, kNone);
    std::vector<uint32_t> grown_next_sibling(count, kNone);
    std::vector<uint32_t> grown_entry(count, kNone);
    std::vector<uint32_t> path(1, 0);
    previous.clear();
    uint32_t grown = 1;
    uint32_t previous_entry = kNone;
    for (uint32_t e : order) {
        characters_of(entries[e].source, characters);
        size_t common = 0;
        while (common < previous.size() && common < characters.size() && previous[common] == characters[common])
            ++common;
        path.resize(common + 1);
        for (size_t k = common; k < characters.size(); ++k) {
            const uint32_t parent = path.back();
            const uint32_t node = grown++;
            grown_label[node] = characters[k];
            if (grown_last_child[parent] != kNone)
                grown_next_sibling[grown_last_child[parent]] = node;
            grown_last_child[parent] = node;
            path.push_back(node);
        }
        const uint32_t node = path.back();
        if (grown_entry[node] == kNone)
            grown_entry[node] = e;
        else
            next_same[previous_entry] = e;  // the same source as the entry before
        previous_entry = e;
        previous.swap(characters);
    }
    std::vector<uint32_t>().swap(order);

    // Breadth first, each state's children sorted by character; the fail
    // state of a child is found as soon as it is numbered, since it is
    // shallower and its own children are numbered already.
    std::vector<uint32_t> queue;  // the grown node of each state
    queue.reserve(count);
    queue.push_back(0);
    states.assign(count + 1, State{0, 0, kNone, 0});
    label.assign(count + kLabelPadding, 0);
    first_entry.assign(count, kNone);
    root_next.assign(65536, 0);
    std::vector<uint32_t> children;
    for (size_t s = 0; s < count; ++s) {
        const uint32_t node = queue[s];
        children.clear();
        if (grown_last_child[node] != kNone) {
            for (uint32_t c = node + 1; c != kNone; c = grown_next_sibling[c])
                children.push_back(c);
        }
        std::sort(children.begin(), children.end(),
                  [&grown_label](uint32_t a, uint32_t b) { return grown_label[a] < grown_label[b]; });
        const uint32_t first = static_cast<uint32_t>(queue.size());
        states[s].child_begin = first;
        for (uint32_t c : children) {
            const uint32_t id = static_cast<uint32_t>(queue.size());
            queue.push_back(c);
            label[id] = grown_label[c];
            first_entry[id] = grown_entry[c];
            states[id].depth = states[s].depth + (label[id] > 0xff ? 2 : 1);
            if (s == 0)
                root_next[label[id]] = id;
        }
        // The next state's children begin where these end.
        states[s + 1].child_begin = static_cast<uint32_t>(queue.size());
        for (uint32_t id = first; id < queue.size(); ++id) {
            uint32_t f = 0;
            if (s != 0) {
                f = states[s].fail;
                for (;;) {
                    const uint32_t t = next_state(f, label[id]);
                    if (t != 0) {
                        f = t;
                        break;
                    }
                    if (f == 0)
                        break;
                    f = states[f].fail;
                }
            }
            states[id].fail = f;
            states[id].report = first_entry[id] != kNone ? id : states[f].report;
        }
    }
}

}  // namespace velm

#include "replace/dictionary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <memory>
#include <vector>

#include "common/byte_classes.h"
#include "common/byte_scan.h"
#include "common/messages.h"
#include "platform/file_io.h"
#include "replace/escapes.h"
#include "replace/string_change.h"

#if VELM_X86_VECTORS
#include <emmintrin.h>
#endif

namespace velm {

namespace {

const unsigned char* bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

bool is_delimiter(unsigned char c) { return c == SP || c == TAB || c == LF || c == CR; }

/// Reads a file as DOS text: CR bytes are dropped, and the first Ctrl-Z ends
/// the content. A line ends after its LF, whatever its length.
class DosTextReader {
public:
    explicit DosTextReader(platform::FileHandle file) : file_(file), block_(new unsigned char[kBlockSize]) {}

    /// Gives the next line, whole whatever its length, into line. False at
    /// the end of the content and after a read error; a line that a read
    /// error interrupted is not given.
    bool next_line(std::string& line)
    {
        line.clear();
        for (;;) {
            if (next_ == stop_ && !refill())
                return error_ == 0 && !line.empty();
            // The block up to the LF, or all of it, taken at once: up to the
            // first Ctrl-Z, if one comes before, and without its CR bytes.
            const unsigned char* const lf = find(next_, stop_, LF);
            const unsigned char* const piece_end = lf != nullptr ? lf + 1 : stop_;
            const unsigned char* const ctrl_z = find(next_, piece_end, CTRL_Z);
            append_without_cr(line, next_, ctrl_z != nullptr ? ctrl_z : piece_end);
            if (ctrl_z != nullptr) {
                ended_ = true;
                next_ = stop_;
                return !line.empty();
            }
            next_ = piece_end;
            if (lf != nullptr)
                return true;
        }
    }

    int error() const { return error_; }

private:
    static constexpr size_t kBlockSize = 16 * 1024;

    static const unsigned char* find(const unsigned char* from, const unsigned char* to, unsigned char c)
    {
        return static_cast<const unsigned char*>(std::memchr(from, c, static_cast<size_t>(to - from)));
    }

    static void append_without_cr(std::string& line, const unsigned char* from, const unsigned char* to)
    {
        while (from != to) {
            const unsigned char* const cr = find(from, to, CR);
            const unsigned char* const stop = cr != nullptr ? cr : to;
            line.append(reinterpret_cast<const char*>(from), static_cast<size_t>(stop - from));
            from = cr != nullptr ? cr + 1 : to;
        }
    }

    bool refill()
    {
        if (ended_ || error_ != 0)
            return false;
        const long got = platform::read_bytes(file_, block_.get(), kBlockSize, error_);
        if (got <= 0) {
            ended_ = true;
            return false;
        }
        next_ = block_.get();
        stop_ = next_ + got;
        return true;
    }

    platform::FileHandle file_;
    std::unique_ptr<unsigned char[]> block_;
    const unsigned char* next_ = nullptr;
    const unsigned char* stop_ = nullptr;
    bool ended_ = false;
    int error_ = 0;
};

/// Finds the next token of text[pos, n) at or behind pos; false when none is
/// left. The token is text[start, end).
bool next_token(const unsigned char* text, size_t n, size_t& pos, size_t& start, size_t& end)
{
    while (pos < n && is_delimiter(text[pos]))
        ++pos;
    if (pos == n)
        return false;
    start = pos;
    while (pos < n && !is_delimiter(text[pos]))
        ++pos;
    end = pos;
    return true;
}

/// The character at p of a text that ends at end (p < end, p at the start of
/// a character), as one number: a single byte is its own value, a double-byte
/// character is its lead byte times 256 plus its second byte (from 0x8100 up),
/// and a lead byte that is the text's last byte stands alone. width receives
/// the character's length in bytes.
inline uint32_t character_at(const unsigned char* p, const unsigned char* end, size_t& width)
{
    if (is_sjis_lead(p[0]) && p + 1 != end) {
        width = 2;
        return uint32_t{p[0]} << 8 | p[1];
    }
    width = 1;
    return p[0];
}

/// The characters of s, each as character_at gives it.
void characters_of(const std::string& s, std::vector<uint16_t>& out)
{
    out.clear();
    const unsigned char* p = bytes(s);
    const unsigned char* const end = p + s.size();
    size_t width = 0;
    while (p != end) {
        out.push_back(static_cast<uint16_t>(character_at(p, end, width)));
        p += width;
    }
}

/// True when the Shift-JIS walk of s ends on a lead byte that stands alone:
/// in a line, that byte takes the byte behind it as its partner.
bool ends_on_lone_lead(const std::string& s)
{
    const unsigned char* p = bytes(s);
    const unsigned char* const end = p + s.size();
    bool alone = false;
    while (p != end) {
        alone = is_sjis_lead(*p) && p + 1 == end;
        p += is_sjis_lead(*p) && p + 1 != end ? 2 : 1;
    }
    return alone;
}

/// The first place at or after p where the m bytes of s (m >= 1) stand, in
/// text that ends at end, or null. Candidates are picked by the first two
/// bytes with the vector unit.
const unsigned char* find_source(const unsigned char* p, const unsigned char* end, const unsigned char* s, size_t m)
{
    if (static_cast<size_t>(end - p) < m)
        return nullptr;
    if (m == 1) {
        const unsigned char* const hit = find_first(p, end, s[0]);
        return hit != end ? hit : nullptr;
    }
    for (;;) {
        const unsigned char* const at = find_pair(p, end, s[0], s[1]);
        if (static_cast<size_t>(end - at) < m)
            return nullptr;
        if (std::memcmp(at + 2, s + 2, m - 2) == 0)
            return at;
        p = at + 1;
    }
}

}  // namespace

/// What apply_dictionary keeps for the line at hand, in one context: the
/// entries still to apply, lowest first, each listed once (seen[e] == stamp
/// once listed), and where the entry applied last put its destinations. It
/// grows to what the largest line needed and stays, so a line allocates
/// nothing.
struct DictionaryLineStorage {
    std::vector<uint32_t> seen;  ///< per entry
    uint32_t stamp = 0;
    std::vector<uint32_t> pending;
    std::vector<size_t> places;
};

void DictionaryLineStorageDeleter::operator()(DictionaryLineStorage* storage) const { delete storage; }

/// An automaton over Shift-JIS characters (Aho-Corasick) that finds, in one
/// walk over a line from a character start, every entry whose source stands
/// there as whole characters, at a cost per character that does not depend on
/// the number of entries. It is built once for the entries and only read
/// afterwards: what a walk keeps is in the DictionaryLineStorage it is given.
///
/// The states are numbered breadth first, so the children of a state are
/// consecutive, sorted by their character: state s has the children
/// states[s].child_begin .. states[s + 1].child_begin, child c reached by the character
/// label[c]. The root (state 0) finds its child through root_next instead.
struct DictionaryIndex {
    static constexpr uint32_t kNone = 0xffffffffu;
    /// Flags of an entry.
    static constexpr uint8_t kOpenSource = 1;       ///< the source ends on a lead byte standing alone
    static constexpr uint8_t kOpenDestination = 2;  ///< so does the destination

    size_t entry_count = 0;
    size_t longest_source = 0;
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

    uint32_t next_state(uint32_t state, uint32_t character) const
    {
        if (state == 0)
            return root_next[character];
        const uint32_t begin = states[state].child_begin;
        const uint32_t n = states[state + 1].child_begin - begin;
        const uint16_t* base = label.data() + begin;
#if VELM_X86_VECTORS
        if (n <= 16) {
            // The sixteen labels from the first child on, compared at once;
            // those past the last child are masked off.
            const __m128i wanted = _mm_set1_epi16(static_cast<short>(character));
            const unsigned low = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base)), wanted)));
            const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 8)), wanted)));
            const uint32_t mask = (low | high << 16) & static_cast<uint32_t>((uint64_t{1} << (2 * n)) - 1);
            return mask != 0 ? begin + static_cast<uint32_t>(__builtin_ctz(mask)) / 2 : 0;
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

    /// The first place in [p, to) where some source's first two bytes (or its
    /// only byte) stand, the second byte read up to end; or to.
    const unsigned char* skip_to_source(const unsigned char* p, const unsigned char* to,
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

    /// Lists in line every entry numbered first or more whose source ends
    /// where the walk has just reached state.
    void report_entries(uint32_t state, uint32_t first, DictionaryLineStorage& line) const
    {
        for (uint32_t t = states[state].report; t != kNone; t = states[states[t].fail].report) {
            for (uint32_t e = first_entry[t]; e != kNone; e = next_same[e]) {
                if (e >= first && line.seen[e] != line.stamp) {
                    line.seen[e] = line.stamp;
                    line.pending.push_back(e);
                    std::push_heap(line.pending.begin(), line.pending.end(), std::greater<uint32_t>());
                }
            }
        }
    }

    /// Walks the characters of a line that ends at end from p (a character
    /// start) on, while they start before to, from state; lists the entries
    /// numbered first or more that end on the way in line. p and state are
    /// left where the walk stopped.
    void walk(const unsigned char*& p, const unsigned char* to, const unsigned char* end, uint32_t& state,
              uint32_t first, DictionaryLineStorage& line) const
    {
        uint32_t s = state;
        const unsigned char* at = p;
        size_t width = 0;
        while (at < to) {
            const uint32_t character = character_at(at, end, width);
            at += width;
            for (;;) {
                const uint32_t t = next_state(s, character);
                if (t != 0) {
                    s = t;
                    break;
                }
                if (s == 0)
                    break;
                s = states[s].fail;
            }
            if (states[s].report != kNone)
                report_entries(s, first, line);
        }
        p = at;
        state = s;
    }

    /// walk, from p to the end of the line, stopping as soon as every
    /// occurrence still to be found would begin at limit or behind it.
    void walk_until_past(const unsigned char*& p, const unsigned char* end, const unsigned char* limit,
                         uint32_t& state, uint32_t first, DictionaryLineStorage& line) const
    {
        while (p < end) {
            walk(p, p + 1, end, state, first, line);
            if (p >= limit && static_cast<size_t>(p - limit) >= states[state].depth)
                break;
        }
    }

    void build(const std::vector<ReplacementPair>& entries);
};

namespace {

/// Applies one entry to the line: its occurrences that begin and end at
/// character boundaries, from the left, never overlapping. Each candidate is
/// judged by the run of lead-range bytes before it, back to the last place
/// known to start a character, which only moves forward. Returns true when the
/// line changed; places receives where each destination was put.
bool replace_entry(LineBuffer& line, FilterContext& context, const ReplacementPair& pair, bool open_source,
                   std::vector<size_t>& places)
{
    const unsigned char* const start = line.data();
    const unsigned char* const end = start + line.size();
    const unsigned char* const source = bytes(pair.source);
    const size_t m = pair.source.size();
    const unsigned char* in = start;
    const unsigned char* known = start;  // starts a character; at or before every candidate
    const unsigned char* hit = find_source(in, end, source, m);
    if (hit == nullptr)
        return false;
    ScratchWriter out(context.scratch, context.line_was_cut);
    bool changed = false;
    while (hit != nullptr) {
        const bool starts = is_char_boundary(known, hit);
        // When hit is a second byte, the character after it starts behind it.
        known = starts ? hit : hit + 1;
        if (starts && (!open_source || hit + m == end)) {
            out.append(in, static_cast<size_t>(hit - in));
            places.push_back(out.size());
            out.append(bytes(pair.destination), pair.destination.size());
            in = hit + m;
            known = in;
            changed = true;
            hit = find_source(in, end, source, m);
        } else {
            hit = find_source(hit + 1, end, source, m);
        }
    }
    if (!changed)
        return false;
    out.append(in, static_cast<size_t>(end - in));
    out.swap_into(line);
    return true;
}

}  // namespace

void DictionaryIndex::build(const std::vector<ReplacementPair>& entries)
{
    entry_count = entries.size();
    next_same.assign(entry_count, kNone);
    flags.assign(entry_count, 0);
    first_pairs.assign(65536 / 64, 0);
    std::vector<std::pair<uint64_t, uint32_t>> keyed;
    keyed.reserve(entry_count);
    for (size_t e = 0; e < entry_count; ++e) {
        const std::string& source = entries[e].source;
        if (ends_on_lone_lead(entries[e].destination)) {
            flags[e] |= kOpenDestination;
            any_open_destination = true;
        }
        if (source.empty())
            continue;  // only ever put in by hand; it replaces nothing
        if (ends_on_lone_lead(source))
            flags[e] |= kOpenSource;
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

void load_dictionary(FilterSettings& settings, Reporter& reporter)
{
    Dictionary& dictionary = settings.dictionary;
    dictionary.clear();
    const char* name = settings.dictionary_path.c_str();
    int error = 0;
    const platform::FileHandle file = platform::open_for_reading(name, error);
    if (file == platform::kNoFile) {
        reporter.error("cannot open dictionary: %s: %s", name, platform::error_text(error).c_str());
        return;
    }

    // The lines first, all of them: then the entries are made at the size
    // their lines allow, instead of a vector that doubles on the way and
    // copies every entry, each time into fresh memory.
    DosTextReader reader(file);
    std::string content;
    {
        std::string text;
        while (reader.next_line(text))
            content += text;
    }
    if (reader.error() != 0)
        reporter.error("read error: %s: %s", name, platform::error_text(reader.error()).c_str());
    platform::close_file(file, error);
    unsigned char* const first = reinterpret_cast<unsigned char*>(&content[0]);
    unsigned char* const last = first + content.size();
    // The lines up to the first without two tokens as written: about as
    // many as there are entries (escapes may split a token, or end a line).
    size_t lines = 0;
    for (const unsigned char* p = first; p != last; ++lines) {
        const void* const lf = std::memchr(p, LF, static_cast<size_t>(last - p));
        const unsigned char* const next = lf != nullptr ? static_cast<const unsigned char*>(lf) + 1 : last;
        size_t pos = 0, start = 0, end = 0;
        const size_t n = static_cast<size_t>(next - p);
        if (!next_token(p, n, pos, start, end) || !next_token(p, n, pos, start, end))
            break;
        p = next;
    }
    dictionary.entries.reserve(lines);

    for (unsigned char* next = first; next != last;) {
        unsigned char* const line = next;
        const void* const lf = std::memchr(line, LF, static_cast<size_t>(last - line));
        next = lf != nullptr ? static_cast<unsigned char*>(const_cast<void*>(lf)) + 1 : last;
        // Escapes first: one that gives a blank or a line end splits tokens
        // like a typed one, and one that gives 0x00 ends the line.
        const size_t length = expand_escapes(line, static_cast<size_t>(next - line));
        size_t pos = 0;
        size_t source_start = 0, source_end = 0, destination_start = 0, destination_end = 0;
        if (!next_token(line, length, pos, source_start, source_end)
            || !next_token(line, length, pos, destination_start, destination_end))
            break;
        dictionary.entries.emplace_back();
        ReplacementPair& pair = dictionary.entries.back();
        pair.source.assign(reinterpret_cast<const char*>(line) + source_start, source_end - source_start);
        pair.destination.assign(reinterpret_cast<const char*>(line) + destination_start,
                                destination_end - destination_start);
    }
    // Lines after the end of the dictionary may have been many.
    if (dictionary.entries.capacity() - dictionary.entries.size() > dictionary.entries.size() / 8)
        dictionary.entries.shrink_to_fit();
    std::string().swap(content);
    index_dictionary(dictionary);
}

void index_dictionary(Dictionary& dictionary)
{
    dictionary.index.reset();
    if (dictionary.entries.empty())
        return;
    std::shared_ptr<DictionaryIndex> index = std::make_shared<DictionaryIndex>();
    index->build(dictionary.entries);
    dictionary.index = std::move(index);
}

void apply_dictionary(LineBuffer& line, FilterContext& context)
{
    const Dictionary& dictionary = context.settings.dictionary;
    if (dictionary.entries.empty() || line.empty())
        return;
    const DictionaryIndex* const indexed = dictionary.index.get();
    if (indexed == nullptr || indexed->entry_count != dictionary.entries.size()) {
        // Entries set by hand and not indexed: each one searched in the
        // whole line, which gives the same result.
        for (const ReplacementPair& pair : dictionary.entries)
            replace_pair(line, context, pair.source, pair.destination);
        return;
    }
    const DictionaryIndex& index = *indexed;
    if (!context.dictionary_storage)
        context.dictionary_storage.reset(new DictionaryLineStorage);
    DictionaryLineStorage& storage = *context.dictionary_storage;
    if (storage.seen.size() != index.entry_count) {
        // Another dictionary since the last line: no entry is listed.
        storage.seen.assign(index.entry_count, 0);
        storage.stamp = 0;
    }
    if (++storage.stamp == 0) {
        // After 2^32 lines the marks of old lines could pass for this one's.
        std::fill(storage.seen.begin(), storage.seen.end(), 0);
        storage.stamp = 1;
    }
    storage.pending.clear();

    // The entries whose sources stand in the line; then each in file order.
    // A change can bring in an occurrence of a later entry only where it
    // overlaps a destination or spans the place a source left, so only the
    // characters around each destination are walked again, for the entries
    // behind the one applied. A destination that ends on a lead byte standing
    // alone changes the characters behind it too: the rest of the line is
    // walked again.
    {
        const unsigned char* p = line.data();
        uint32_t state = 0;
        index.walk(p, line.end(), line.end(), state, 0, storage);
    }
    const size_t reach = index.longest_source - 1;
    std::vector<uint32_t>& pending = storage.pending;
    std::vector<size_t>& places = storage.places;
    while (!pending.empty()) {
        std::pop_heap(pending.begin(), pending.end(), std::greater<uint32_t>());
        const uint32_t e = pending.back();
        pending.pop_back();
        const ReplacementPair& pair = dictionary.entries[e];
        places.clear();
        if (!replace_entry(line, context, pair, (index.flags[e] & DictionaryIndex::kOpenSource) != 0, places))
            continue;
        const bool open_destination = (index.flags[e] & DictionaryIndex::kOpenDestination) != 0;
        const unsigned char* const start = line.data();
        const unsigned char* const end = line.end();
        const unsigned char* at = start;  // where the walk stands: a character start
        const unsigned char* previous = start;  // the destination before: a character start
        uint32_t state = 0;
        for (size_t place : places) {
            const unsigned char* const destination = start + place;
            const unsigned char* const from = destination - (place < reach ? place : reach);
            if (from >= at) {
                // A new walk, from the character start at or just before from,
                // found from the nearest place known to start one.
                const unsigned char* const base = previous > at && previous <= from ? previous : at;
                at = is_char_boundary(base, from) ? from : from - 1;
                state = 0;
            }
            // The walk goes on until the occurrences it may still find
            // begin behind the destination (or the place the source left).
            if (open_destination)
                index.walk(at, end, end, state, e + 1, storage);
            else
                index.walk_until_past(at, end, destination + pair.destination.size(), state, e + 1, storage);
            previous = destination;
        }
    }
}

const unsigned char* find_dictionary_source(const unsigned char* from, const unsigned char* stop,
                                            const FilterSettings& settings)
{
    const DictionaryIndex* index = settings.dictionary.index.get();
    return index == nullptr ? stop : index->skip_to_source(from, stop, stop);
}

TriggerFinder dictionary_trigger(const FilterSettings& settings)
{
    const Dictionary& dictionary = settings.dictionary;
    if (dictionary.entries.empty())
        return find_dictionary_source;
    const DictionaryIndex* index = dictionary.index.get();
    if (index == nullptr || index->entry_count != dictionary.entries.size() || !index->has_trigger)
        return nullptr;
    return find_dictionary_source;
}

}  // namespace velm

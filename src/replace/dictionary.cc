#include "replace/dictionary.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/byte_classes.h"
#include "common/messages.h"
#include "common/portable.h"
#include "platform/file_io.h"
#include "replace/escapes.h"
#include "replace/string_change.h"

namespace velm {

namespace {

const unsigned char* bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

uint32_t byte_key(unsigned char c) { return Dictionary::kByteKeys + c; }
uint32_t pair_key(unsigned char a, unsigned char b)
{
    return Dictionary::kPairKeys + (static_cast<uint32_t>(a) << 8 | b);
}
/// Three bytes hashed to kTripleHashBits bits (multiplicative hashing, top bits).
uint32_t triple_key(unsigned char a, unsigned char b, unsigned char c)
{
    const uint32_t v = static_cast<uint32_t>(a) << 16 | static_cast<uint32_t>(b) << 8 | c;
    return Dictionary::kTripleKeys + ((v * 2654435761u) >> (32 - Dictionary::kTripleHashBits));
}

/// The key of the source's run of bytes at s: its byte, pair or triple.
uint32_t key_at(const unsigned char* s, size_t width)
{
    if (width == 1)
        return byte_key(s[0]);
    return width == 2 ? pair_key(s[0], s[1]) : triple_key(s[0], s[1], s[2]);
}

uint32_t ones(uint64_t word) { return static_cast<uint32_t>(std::bitset<64>(word).count()); }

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
            const unsigned char c = *next_++;
            if (c == CR)
                continue;
            if (c == CTRL_Z) {
                ended_ = true;
                next_ = stop_;
                return !line.empty();
            }
            line.push_back(static_cast<char>(c));
            if (c == LF)
                return true;
        }
    }

    int error() const { return error_; }

private:
    static constexpr size_t kBlockSize = 16 * 1024;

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
    unsigned char* next_ = nullptr;
    unsigned char* stop_ = nullptr;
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

/// What apply_dictionary knows about the current line: which keys (bytes,
/// byte pairs, hashed runs of three) may stand in it, and, merged in file
/// order, the entries of those keys still to visit. The key set only ever
/// over-states the line (a pair that a replacement removed stays in it), which
/// can cost a search, never a missed occurrence. The storage is kept from line
/// to line, so nothing is allocated once it has grown; the key set is all
/// clear between lines.
class LineKeys {
public:
    LineKeys() : bits_(Dictionary::kKeyCount / 64, 0) {}

    /// Adds the keys of the line that are not in the set yet, and for each the
    /// entries of its group numbered from first on.
    void add(const Dictionary& dictionary, const LineBuffer& line, uint32_t first)
    {
        add_runs(dictionary, line, 0, line.size(), first);
    }

    /// Adds the keys that a replacement may have brought in: those of the runs
    /// that overlap a destination written at one of the places, or that span
    /// the place where a source was removed.
    void add_around(const Dictionary& dictionary, const LineBuffer& line, size_t length,
                    const std::vector<size_t>& places, uint32_t first)
    {
        for (size_t place : places) {
            const size_t from = place < 2 ? 0 : place - 2;
            add_runs(dictionary, line, from, place + length, first);
        }
    }

    /// True when every byte pair and every run of three bytes of the source
    /// (its byte, if it has one only) is in the set: a cheap test that most
    /// entries whose key the line holds fail, long before a search would.
    bool may_hold(const std::string& source) const
    {
        const unsigned char* s = bytes(source);
        const size_t m = source.size();
        if (m == 1)
            return has(byte_key(s[0]));
        for (size_t i = 0; i + 1 < m; ++i) {
            if (!has(pair_key(s[i], s[i + 1])))
                return false;
        }
        for (size_t i = 0; i + 2 < m; ++i) {
            if (!has(triple_key(s[i], s[i + 1], s[i + 2])))
                return false;
        }
        return true;
    }

    /// Takes the entry with the lowest number still to visit; false when none
    /// is left.
    bool next_entry(const Dictionary& dictionary, const Dictionary::IndexedEntry*& entry)
    {
        if (heap_.empty())
            return false;
        std::pop_heap(heap_.begin(), heap_.end(), Later());
        Cursor& c = heap_.back();
        entry = &dictionary.by_key[c.pos];
        if (++c.pos < c.end) {
            c.entry = dictionary.by_key[c.pos].entry;
            std::push_heap(heap_.begin(), heap_.end(), Later());
        } else {
            heap_.pop_back();
        }
        return true;
    }

    /// The quick test on what the index holds: the source fits the line and
    /// its first pair is in the set (a one-byte source's key is its byte).
    bool may_start(const Dictionary::IndexedEntry& e, size_t line_length) const
    {
        return e.length <= line_length
               && (e.length < 2 || has(Dictionary::kPairKeys + e.first_pair));
    }

    /// Empties the set and the entries to visit for the next line.
    void clear()
    {
        for (size_t i = 0; i < key_count_; ++i)
            bits_[keys_[i] >> 6] &= ~(uint64_t{1} << (keys_[i] & 63));
        key_count_ = 0;
        heap_.clear();
    }

private:
    /// The entries of one key's group still to visit.
    struct Cursor {
        uint32_t entry;  ///< by_key[pos].entry
        uint32_t pos;
        uint32_t end;
    };

    /// Orders the heap so that the lowest entry number is on top.
    struct Later {
        bool operator()(const Cursor& a, const Cursor& b) const { return a.entry > b.entry; }
    };

    bool has(uint32_t key) const { return (bits_[key >> 6] >> (key & 63)) & 1; }

    /// Adds the keys of the runs of one, two and three bytes that begin at
    /// from up to (not including) to; of the kinds the dictionary has keys of
    /// (a one-byte source is the only use of the byte keys).
    void add_runs(const Dictionary& dictionary, const LineBuffer& line, size_t from, size_t to,
                  uint32_t first)
    {
        const unsigned char* p = line.data();
        const size_t n = line.size();
        if (to > n)
            to = n;
        if (from >= to)
            return;
        // The key list never holds a key twice, so kKeyCount is always room
        // enough. It is left uninitialised: only the part in use is touched.
        if (!keys_)
            keys_.reset(new uint32_t[Dictionary::kKeyCount]);
        if (dictionary.has_byte_keys) {
            for (size_t i = from; i < to; ++i)
                add_key(dictionary, byte_key(p[i]), first);
        }
        const size_t pair_to = to < n - 1 ? to : n - 1;
        for (size_t i = from; i < pair_to; ++i)
            add_key(dictionary, pair_key(p[i], p[i + 1]), first);
        if (dictionary.has_triple_keys && n >= 3) {
            const size_t triple_to = to < n - 2 ? to : n - 2;
            for (size_t i = from; i < triple_to; ++i)
                add_key(dictionary, triple_key(p[i], p[i + 1], p[i + 2]), first);
        }
    }

    void add_key(const Dictionary& dictionary, uint32_t key, uint32_t first)
    {
        uint64_t& word = bits_[key >> 6];
        const uint64_t bit = uint64_t{1} << (key & 63);
        if (word & bit)
            return;
        word |= bit;
        keys_[key_count_++] = key;
        const uint64_t used = dictionary.key_used[key >> 6];
        if (!(used & bit))
            return;
        // The group number: the used keys before this one.
        const uint32_t g = dictionary.key_rank[key >> 6] + ones(used & (bit - 1));
        const Dictionary::IndexedEntry* group = dictionary.by_key.data();
        uint32_t pos = dictionary.group_start[g];
        const uint32_t end = dictionary.group_start[g + 1];
        if (first > 0) {
            pos = static_cast<uint32_t>(
                std::lower_bound(group + pos, group + end, first,
                                 [](const Dictionary::IndexedEntry& e, uint32_t n) { return e.entry < n; })
                - group);
        }
        if (pos < end) {
            heap_.push_back(Cursor{group[pos].entry, pos, end});
            std::push_heap(heap_.begin(), heap_.end(), Later());
        }
    }

    std::vector<uint64_t> bits_;
    std::unique_ptr<uint32_t[]> keys_;  ///< the keys in the set, key_count_ of them
    size_t key_count_ = 0;
    std::vector<Cursor> heap_;
};

}  // namespace

/// The line storage of one context.
struct DictionaryLineStorage {
    LineKeys keys;
    /// Where the entry just applied put its destinations.
    std::vector<size_t> places;
    /// The entries that may stand in the current line, one bit each; all
    /// clear between lines.
    std::vector<uint64_t> found;
};

void DictionaryLineStorageDeleter::operator()(DictionaryLineStorage* storage) const { delete storage; }

namespace {

/// The line storage of the context, made the first time it is needed.
DictionaryLineStorage& line_storage(FilterContext& context)
{
    if (!context.dictionary_storage)
        context.dictionary_storage.reset(new DictionaryLineStorage);
    return *context.dictionary_storage;
}

/// Dictionaries of at most this many entries are applied without the index.
constexpr size_t kInOrderLimit = 24;

/// Applies the entries one after another, each searched in the whole line.
void apply_in_order(const Dictionary& dictionary, LineBuffer& line, FilterContext& context)
{
    for (const ReplacementPair& pair : dictionary.entries)
        replace_pair(line, context, pair.source, pair.destination);
}

/// Sets the bit of each entry numbered first or more whose source stands in
/// the line at a place from from up to (not including) to.
void mark_starts(const Dictionary& dictionary, const LineBuffer& line, size_t from, size_t to,
                 uint32_t first, uint64_t* found)
{
    const unsigned char* p = line.data();
    const size_t n = line.size();
    if (to > n)
        to = n;
    const uint32_t* start_first = dictionary.start_first.data();
    const uint32_t* start_next = dictionary.start_next.data();
    const auto mark = [found](uint32_t e) { found[e >> 6] |= uint64_t{1} << (e & 63); };
    if (dictionary.has_byte_sources) {
        for (size_t i = from; i < to; ++i) {
            for (uint32_t e = start_first[65536 + p[i]]; e != Dictionary::kNoEntry; e = start_next[e]) {
                if (e >= first)
                    mark(e);
            }
        }
    }
    const size_t pair_to = n == 0 ? 0 : (to < n - 1 ? to : n - 1);
    for (size_t i = from; i < pair_to; ++i) {
        uint32_t e = start_first[static_cast<uint32_t>(p[i]) << 8 | p[i + 1]];
        if (e == Dictionary::kNoEntry)
            continue;
        const size_t room = n - i;
        do {
            const std::string& source = dictionary.entries[e].source;
            if (e >= first && source.size() <= room
                && std::memcmp(source.data() + 2, p + i + 2, source.size() - 2) == 0)
                mark(e);
            e = start_next[e];
        } while (e != Dictionary::kNoEntry);
    }
}

/// Applies the entries in file order, visiting only those found standing in
/// the line. A change can bring in an occurrence only where it overlaps a
/// destination or spans the place a source left, so only there is the line
/// looked at again, for the entries behind the one applied.
void apply_by_starts(const Dictionary& dictionary, LineBuffer& line, FilterContext& context)
{
    DictionaryLineStorage& storage = line_storage(context);
    std::vector<uint64_t>& found = storage.found;
    const size_t words = (dictionary.count() + 63) / 64;
    if (found.size() < words)
        found.resize(words, 0);
    std::vector<size_t>& places = storage.places;
    mark_starts(dictionary, line, 0, line.size(), 0, found.data());
    const size_t reach = dictionary.longest_source > 0 ? dictionary.longest_source - 1 : 0;
    for (size_t w = 0; w < words; ++w) {
        while (found[w] != 0) {
            const uint32_t bit = static_cast<uint32_t>(lowest_set_bit(found[w]));
            found[w] &= found[w] - 1;
            const uint32_t entry = static_cast<uint32_t>(w * 64 + bit);
            const ReplacementPair& pair = dictionary.entries[entry];
            places.clear();
            if (!replace_occurrences(line, context, bytes(pair.source), pair.source.size(), bytes(pair.destination),
                                     pair.destination.size(), &places))
                continue;
            for (size_t place : places) {
                const size_t from = place > reach ? place - reach : 0;
                mark_starts(dictionary, line, from, place + pair.destination.size() + 1, entry + 1,
                            found.data());
            }
        }
    }
}

}  // namespace

void load_dictionary(FilterSettings& settings)
{
    Dictionary& dictionary = settings.dictionary;
    dictionary.clear();
    const char* name = settings.dictionary_path.c_str();
    int error = 0;
    const platform::FileHandle file = platform::open_for_reading(name, error);
    if (file == platform::kNoFile) {
        report_error("cannot open dictionary: %s: %s", name, platform::error_text(error).c_str());
        return;
    }

    DosTextReader reader(file);
    std::string text;
    while (reader.next_line(text)) {
        // Escapes first: one that gives a blank or a line end splits tokens
        // like a typed one, and one that gives 0x00 ends the line.
        unsigned char* const line = reinterpret_cast<unsigned char*>(&text[0]);
        const size_t length = expand_escapes(line, text.size());
        size_t pos = 0;
        size_t source_start = 0, source_end = 0, destination_start = 0, destination_end = 0;
        if (!next_token(line, length, pos, source_start, source_end)
            || !next_token(line, length, pos, destination_start, destination_end))
            break;
        dictionary.entries.push_back(ReplacementPair{
            std::string(reinterpret_cast<const char*>(line) + source_start, source_end - source_start),
            std::string(reinterpret_cast<const char*>(line) + destination_start,
                        destination_end - destination_start)});
    }
    if (reader.error() != 0)
        report_error("read error: %s: %s", name, platform::error_text(reader.error()).c_str());
    platform::close_file(file, error);
    dictionary.entries.shrink_to_fit();
    index_dictionary(dictionary);
}

void index_dictionary(Dictionary& dictionary)
{
    const size_t count = dictionary.entries.size();
    dictionary.release_index();
    if (count == 0)
        return;

    // A source longer than two bytes is keyed by the run of three that the
    // fewest sources of the dictionary hold: an entry is then visited only on
    // lines that hold its least common run, and the groups stay short when
    // many sources share a first character.
    std::vector<uint32_t> keys(count);
    {
        // How many runs of the sources have each triple key (saturated).
        std::vector<uint16_t> run_count(Dictionary::kKeyCount - Dictionary::kTripleKeys, 0);
        const auto count_of = [&run_count](uint32_t key) -> uint16_t& {
            return run_count[key - Dictionary::kTripleKeys];
        };
        for (const ReplacementPair& pair : dictionary.entries) {
            const unsigned char* s = bytes(pair.source);
            for (size_t i = 0; i + 3 <= pair.source.size(); ++i) {
                uint16_t& n = count_of(key_at(s + i, 3));
                if (n < 65535)
                    ++n;
            }
        }
        for (size_t e = 0; e < count; ++e) {
            const std::string& source = dictionary.entries[e].source;
            const unsigned char* s = bytes(source);
            if (source.empty()) {
                // Only ever put in by hand; it replaces nothing, any key does.
                keys[e] = byte_key(NUL);
                continue;
            }
            if (source.size() < 3) {
                keys[e] = key_at(s, source.size());
                continue;
            }
            uint32_t best = key_at(s, 3);
            for (size_t i = 1; i + 3 <= source.size(); ++i) {
                const uint32_t key = key_at(s + i, 3);
                if (count_of(key) < count_of(best))
                    best = key;
            }
            keys[e] = best;
        }
    }

    // Counting sort by key keeps file order inside each group.
    const uint32_t words = Dictionary::kKeyCount / 64;
    dictionary.key_used.assign(words, 0);
    for (uint32_t key : keys) {
        dictionary.key_used[key >> 6] |= uint64_t{1} << (key & 63);
        if (key < Dictionary::kPairKeys)
            dictionary.has_byte_keys = true;
        if (key >= Dictionary::kTripleKeys)
            dictionary.has_triple_keys = true;
    }
    dictionary.key_rank.assign(words, 0);
    uint32_t groups = 0;
    for (uint32_t w = 0; w < words; ++w) {
        dictionary.key_rank[w] = groups;
        groups += ones(dictionary.key_used[w]);
    }
    const auto group_of = [&dictionary](uint32_t key) {
        const uint64_t bit = uint64_t{1} << (key & 63);
        return dictionary.key_rank[key >> 6] + ones(dictionary.key_used[key >> 6] & (bit - 1));
    };
    dictionary.group_start.assign(groups + 1, 0);
    for (uint32_t key : keys)
        ++dictionary.group_start[group_of(key) + 1];
    for (uint32_t g = 0; g < groups; ++g)
        dictionary.group_start[g + 1] += dictionary.group_start[g];
    std::vector<uint32_t> fill(dictionary.group_start.begin(), dictionary.group_start.end() - 1);
    dictionary.by_key.resize(count);
    for (size_t e = 0; e < count; ++e) {
        const std::string& source = dictionary.entries[e].source;
        Dictionary::IndexedEntry& listed = dictionary.by_key[fill[group_of(keys[e])]++];
        listed.entry = static_cast<uint32_t>(e);
        listed.length = static_cast<uint16_t>(source.size() < 65535 ? source.size() : 65535);
        const unsigned char* s = bytes(source);
        listed.first_pair = static_cast<uint16_t>(source.size() >= 2 ? (s[0] << 8 | s[1]) : 0);
    }

    if (count <= kDictionaryByStartsLimit) {
        // Linked from the last entry back, so that each list is in file order.
        dictionary.start_first.assign(Dictionary::kStartKeys, Dictionary::kNoEntry);
        dictionary.start_next.assign(count, Dictionary::kNoEntry);
        for (size_t e = count; e-- > 0;) {
            const std::string& source = dictionary.entries[e].source;
            if (source.empty())
                continue;  // it replaces nothing
            const unsigned char* s = bytes(source);
            const uint32_t start = source.size() == 1 ? 65536 + s[0] : (uint32_t{s[0]} << 8 | s[1]);
            if (source.size() == 1)
                dictionary.has_byte_sources = true;
            dictionary.start_next[e] = dictionary.start_first[start];
            dictionary.start_first[start] = static_cast<uint32_t>(e);
            dictionary.longest_source = std::max(dictionary.longest_source, source.size());
        }
    }
}

void apply_dictionary(LineBuffer& line, FilterContext& context)
{
    const Dictionary& dictionary = context.settings.dictionary;
    if (dictionary.entries.empty() || line.empty())
        return;
    // Finding the keys of a line costs about as much as a couple of dozen
    // plain searches; a dictionary that small is applied entry by entry.
    if (!dictionary.indexed() || dictionary.count() <= kInOrderLimit) {
        apply_in_order(dictionary, line, context);
        return;
    }
    if (!dictionary.start_first.empty()) {
        apply_by_starts(dictionary, line, context);
        return;
    }

    // The entries are visited in file order, but only those whose key the line
    // may hold. When an entry changes the line, the keys that the change
    // brought in are added, with the entries behind it; the entries before it
    // have had their turn.
    DictionaryLineStorage& storage = line_storage(context);
    LineKeys& keys = storage.keys;
    std::vector<size_t>& places = storage.places;
    keys.add(dictionary, line, 0);
    const Dictionary::IndexedEntry* listed = nullptr;
    while (keys.next_entry(dictionary, listed)) {
        if (!keys.may_start(*listed, line.size()))
            continue;
        const uint32_t entry = listed->entry;
        const ReplacementPair& pair = dictionary.entries[entry];
        if (pair.source.size() > line.size() || !keys.may_hold(pair.source))
            continue;
        places.clear();
        if (replace_occurrences(line, context, bytes(pair.source), pair.source.size(), bytes(pair.destination),
                                pair.destination.size(), &places))
            keys.add_around(dictionary, line, pair.destination.size(), places, entry + 1);
    }
    keys.clear();
}

}  // namespace velm

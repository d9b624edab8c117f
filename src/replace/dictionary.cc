#include "replace/dictionary.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/byte_classes.h"
#include "common/messages.h"
#include "platform/file_io.h"
#include "replace/escapes.h"
#include "replace/string_change.h"

namespace velm {

namespace {

const unsigned char* bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

uint32_t pair_key(unsigned char a, unsigned char b) { return static_cast<uint32_t>(a) << 8 | b; }
uint32_t byte_key(unsigned char c) { return 65536u + c; }

bool is_delimiter(unsigned char c) { return c == SP || c == TAB || c == LF || c == CR; }

/// Reads a file as DOS text: CR bytes are dropped, and the first Ctrl-Z ends
/// the content. Lines are cut after their LF or after a piece limit, which
/// counts the bytes that remain once the CR bytes are gone.
class DosTextReader {
public:
    explicit DosTextReader(platform::FileHandle file) : file_(file), block_(new unsigned char[kBlockSize]) {}

    /// Gives the next line, at most limit bytes, into line. False at the end of
    /// the content and after a read error; a line that a read error
    /// interrupted is not given.
    bool next_line(unsigned char* line, size_t limit, size_t& length)
    {
        length = 0;
        while (length < limit) {
            if (next_ == stop_ && !refill())
                return error_ == 0 && length > 0;
            const unsigned char c = *next_++;
            if (c == CR)
                continue;
            if (c == CTRL_Z) {
                ended_ = true;
                next_ = stop_;
                return length > 0;
            }
            line[length++] = c;
            if (c == LF)
                break;
        }
        return true;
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

/// What apply_dictionary knows about the current line: which keys (byte pairs
/// and bytes) may stand in it, and, merged in file order, the entries of those
/// keys still to visit. The key set only ever over-states the line (a pair
/// that a replacement removed stays in it), which can cost a search, never a
/// missed occurrence. The storage is kept from line to line, so nothing is
/// allocated once it has grown; the key set is all clear between lines.
class LineKeys {
public:
    LineKeys() : bits_(Dictionary::kKeyCount / 64, 0) {}

    /// Adds the keys of the line that are not in the set yet, and for each the
    /// entries of its group numbered from first on.
    void add(const Dictionary& dictionary, const LineBuffer& line, uint32_t first)
    {
        const unsigned char* p = line.data();
        const size_t n = line.size();
        for (size_t i = 0; i < n; ++i) {
            add_key(dictionary, byte_key(p[i]), first);
            if (i + 1 < n)
                add_key(dictionary, pair_key(p[i], p[i + 1]), first);
        }
    }

    /// True when every byte pair of the source (its byte, if it has one
    /// only) is in the set.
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
        return true;
    }

    /// Takes the lowest entry number still to visit; false when none is left.
    bool next_entry(const Dictionary& dictionary, uint32_t& entry)
    {
        if (heap_.empty())
            return false;
        std::pop_heap(heap_.begin(), heap_.end(), later);
        Cursor& c = heap_.back();
        entry = c.entry;
        if (++c.pos < c.end) {
            c.entry = dictionary.by_key[c.pos];
            std::push_heap(heap_.begin(), heap_.end(), later);
        } else {
            heap_.pop_back();
        }
        return true;
    }

    /// Empties the set and the entries to visit for the next line.
    void clear()
    {
        for (uint32_t key : keys_)
            bits_[key >> 6] &= ~(uint64_t{1} << (key & 63));
        keys_.clear();
        heap_.clear();
    }

private:
    /// The entries of one key's group still to visit.
    struct Cursor {
        uint32_t entry;  ///< by_key[pos]
        uint32_t pos;
        uint32_t end;
    };

    static bool later(const Cursor& a, const Cursor& b) { return a.entry > b.entry; }

    bool has(uint32_t key) const { return (bits_[key >> 6] >> (key & 63)) & 1; }

    void add_key(const Dictionary& dictionary, uint32_t key, uint32_t first)
    {
        uint64_t& word = bits_[key >> 6];
        const uint64_t bit = uint64_t{1} << (key & 63);
        if (word & bit)
            return;
        word |= bit;
        keys_.push_back(key);
        const uint32_t* group = dictionary.by_key.data();
        uint32_t pos = dictionary.key_start[key];
        const uint32_t end = dictionary.key_start[key + 1];
        if (pos == end)
            return;
        if (first > 0)
            pos = static_cast<uint32_t>(std::lower_bound(group + pos, group + end, first) - group);
        if (pos < end) {
            heap_.push_back(Cursor{group[pos], pos, end});
            std::push_heap(heap_.begin(), heap_.end(), later);
        }
    }

    std::vector<uint64_t> bits_;
    std::vector<uint32_t> keys_;
    std::vector<Cursor> heap_;
};

LineKeys& line_keys()
{
    static LineKeys keys;
    return keys;
}

/// Applies the entries one after another, each searched in the whole line.
void apply_in_order(const Dictionary& dictionary, LineBuffer& line)
{
    for (const ReplacementPair& pair : dictionary.entries)
        replace_pair(line, pair.source, pair.destination);
}

}  // namespace

void load_dictionary()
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
    unsigned char line[kDictionaryPieceLimit + 1];
    size_t length = 0;
    while (reader.next_line(line, kDictionaryPieceLimit, length)) {
        // Escapes first: one that gives a blank or a line end splits tokens
        // like a typed one, and one that gives 0x00 ends the line.
        length = expand_escapes(line, length);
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
    std::vector<uint32_t>().swap(dictionary.key_start);
    std::vector<uint32_t>().swap(dictionary.by_key);
    if (count == 0)
        return;

    // Of its byte pairs, an entry is keyed by the one that the fewest sources
    // of the dictionary hold: an entry is then visited only on lines holding
    // its least common pair, and the groups stay short when many sources
    // share a first character.
    std::vector<uint32_t> keys(count);
    {
        std::vector<uint32_t> pair_count(65536, 0);
        for (const ReplacementPair& pair : dictionary.entries) {
            const unsigned char* s = bytes(pair.source);
            for (size_t i = 0; i + 1 < pair.source.size(); ++i)
                ++pair_count[pair_key(s[i], s[i + 1])];
        }
        for (size_t e = 0; e < count; ++e) {
            const std::string& source = dictionary.entries[e].source;
            const unsigned char* s = bytes(source);
            if (source.size() <= 1) {
                // An empty source (only ever put in by hand) replaces nothing;
                // its key does not matter.
                keys[e] = byte_key(source.empty() ? NUL : s[0]);
                continue;
            }
            uint32_t best = pair_key(s[0], s[1]);
            for (size_t i = 1; i + 1 < source.size(); ++i) {
                const uint32_t key = pair_key(s[i], s[i + 1]);
                if (pair_count[key] < pair_count[best])
                    best = key;
            }
            keys[e] = best;
        }
    }

    // Counting sort by key keeps file order inside each group.
    dictionary.key_start.assign(Dictionary::kKeyCount + 1, 0);
    for (uint32_t key : keys)
        ++dictionary.key_start[key + 1];
    for (uint32_t k = 0; k < Dictionary::kKeyCount; ++k)
        dictionary.key_start[k + 1] += dictionary.key_start[k];
    dictionary.by_key.resize(count);
    std::vector<uint32_t> fill(dictionary.key_start.begin(), dictionary.key_start.end() - 1);
    for (size_t e = 0; e < count; ++e)
        dictionary.by_key[fill[keys[e]]++] = static_cast<uint32_t>(e);
}

void apply_dictionary(LineBuffer& line)
{
    const Dictionary& dictionary = settings.dictionary;
    if (dictionary.entries.empty() || line.empty())
        return;
    if (!dictionary.indexed()) {
        apply_in_order(dictionary, line);
        return;
    }

    // The entries are visited in file order, but only those whose key the line
    // may hold. When an entry changes the line, the keys that the change
    // brought in are added, with the entries behind it; the entries before it
    // have had their turn.
    LineKeys& keys = line_keys();
    keys.add(dictionary, line, 0);
    uint32_t entry = 0;
    while (keys.next_entry(dictionary, entry)) {
        const ReplacementPair& pair = dictionary.entries[entry];
        if (pair.source.size() > line.size() || !keys.may_hold(pair.source))
            continue;
        if (replace_occurrences(line, bytes(pair.source), pair.source.size(), bytes(pair.destination),
                                pair.destination.size()))
            keys.add(dictionary, line, entry + 1);
    }
    keys.clear();
}

}  // namespace velm

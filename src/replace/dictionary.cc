#include "replace/dictionary.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_classes.h"
#include "common/messages.h"
#include "common/text_guess.h"
#include "platform/command_line_text.h"
#include "platform/file_io.h"
#include "replace/dictionary_file.h"
#include "replace/dictionary_index.h"
#include "replace/string_change.h"
#include "replace/whole_character_finder.h"

namespace velm {

void DictionaryLineStorageDeleter::operator()(DictionaryLineStorage* storage) const { delete storage; }

namespace {

const unsigned char* bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

/// The start of a dictionary file, read whole up to kTextGuessBlock bytes so
/// that it can be looked at before its lines are read from it.
struct DictionaryStart {
    std::string bytes;
    bool at_end = false;  ///< the file ended within it
    int error = 0;        ///< the system error of a read that failed, or 0
};

DictionaryStart read_dictionary_start(platform::FileHandle file)
{
    DictionaryStart start;
    start.bytes.resize(kTextGuessBlock);
    size_t have = 0;
    while (have < start.bytes.size()) {
        const long got = platform::read_bytes(file, &start.bytes[have], start.bytes.size() - have, start.error);
        if (got <= 0) {
            start.at_end = got == 0;
            break;
        }
        have += static_cast<size_t>(got);
    }
    start.bytes.resize(have);
    return start;
}

/// Says once that a dictionary looks like text in another encoding than the
/// run's, by the test an input's first block gets; its lines would match
/// nothing. The status stays as it is, as for an input.
void report_other_encoding(const std::string& start, const char* name, Reporter& reporter)
{
    const TextEncoding encoding = TextEncoding::kShiftJis;
    const BlockGuess guess =
        guess_text(reinterpret_cast<const unsigned char*>(start.data()), start.size(), encoding);
    switch (guess.kind) {
    case TextGuess::kText:
    case TextGuess::kBinaryNul:
    case TextGuess::kBinaryControls:
        return;
    case TextGuess::kUtf8:
        reporter.warning("dictionary %s looks like UTF-8 text, not %s; use --encoding=utf-8", name,
                         encoding_name(encoding));
        return;
    case TextGuess::kEucJp:
        reporter.warning("dictionary %s looks like EUC-JP text, not %s; use --encoding=euc-jp", name,
                         encoding_name(encoding));
        return;
    case TextGuess::kUtf16:
        // No encoding of a run reads UTF-16.
        reporter.warning("dictionary %s looks like UTF-16 text, not %s; convert it first: iconv -f UTF-16 -t CP932",
                         name, encoding_name(encoding));
        return;
    }
}

}  // namespace

DictionaryEnd load_dictionary(FilterSettings& settings, Reporter& reporter)
{
    Dictionary& dictionary = settings.dictionary;
    dictionary.clear();
    const char* name = settings.dictionary_path.c_str();
    // The name is read by a pattern's rules (C: is the root on POSIX).
    int error = ENOENT;
    std::string path;
    const platform::FileHandle file = platform::system_path(settings.dictionary_path, path)
                                          ? platform::open_for_reading(path.c_str(), error)
                                          : platform::kNoFile;
    if (file == platform::kNoFile) {
        reporter.error("cannot open dictionary: %s: %s", name, platform::error_text(error).c_str());
        return {};
    }
    // The start is looked at first, then read as the first bytes of the
    // file: the message comes before any other of the load.
    DictionaryStart start = read_dictionary_start(file);
    report_other_encoding(start.bytes, name, reporter);
    size_t given = 0;
    DictionaryFile read = read_dictionary_file([&](unsigned char* to, size_t most, int& read_error) -> long {
        if (given < start.bytes.size()) {
            const size_t n = std::min(most, start.bytes.size() - given);
            std::memcpy(to, start.bytes.data() + given, n);
            given += n;
            return static_cast<long>(n);
        }
        if (start.error != 0) {
            read_error = start.error;
            return -1;
        }
        if (start.at_end)
            return 0;
        return platform::read_bytes(file, to, most, read_error);
    });
    if (read.read_error != 0)
        reporter.error("read error: %s: %s", name, platform::error_text(read.read_error).c_str());
    platform::close_file(file, error);
    dictionary.entries = std::move(read.entries);
    index_dictionary(dictionary);
    return {read.early_end_line, read.early_end_empty};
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

namespace {

/// Marks every entry of the storage as not listed, for a new line.
void begin_line(DictionaryLineStorage& storage)
{
    if (++storage.stamp == 0) {
        // After 2^32 lines the marks of old lines could pass for this one's.
        std::fill(storage.seen.begin(), storage.seen.end(), 0);
        std::fill(storage.state_seen.begin(), storage.state_seen.end(), 0);
        storage.stamp = 1;
    }
    storage.pending.clear();
}

/// The walks after an entry was applied to a whole line, for what the
/// entries behind it may find there now. A change can bring in an occurrence
/// of a later entry only where it overlaps a destination or spans the place a
/// source left, so only the characters around each destination are walked
/// again; a destination that ends on a lead byte standing alone changes the
/// characters behind it too, and the rest of the line is walked from the
/// first one. The destinations are given as the entry puts them, while its
/// result is still being written, and each is walked as soon as the bytes
/// its walk may reach are written: only the last few wait, so what is held
/// stays small however many destinations a line takes.
class Rewalk {
public:
    Rewalk(const DictionaryIndex& index, DictionaryLineStorage& storage, uint32_t first, size_t destination_size,
           bool open_destination)
        : index_(index),
          storage_(storage),
          first_(first),
          destination_size_(destination_size),
          open_destination_(open_destination),
          reach_(index.longest_source - 1)
    {
        storage_.places.clear();
    }

    /// A destination put at place of text, of which written bytes are
    /// written so far.
    void add(size_t place, const unsigned char* text, size_t written)
    {
        std::vector<size_t>& places = storage_.places;
        if (open_destination_) {
            // The walk from the first goes to the end of the line.
            if (places.empty())
                places.push_back(place);
            return;
        }
        places.push_back(place);
        if (places.size() - done_ >= walk_at_) {
            walk(text, written, false);
            // What still waits is near the end of what is written; if that
            // is many, they are walked once as many more have come.
            walk_at_ = std::max(kWalkAt, 2 * (places.size() - done_));
        }
    }

    /// The line is whole, size bytes at text: the walks of every destination
    /// still waiting.
    void finish(const unsigned char* text, size_t size) { walk(text, size, true); }

private:
    static constexpr size_t kWalkAt = 1024;

    void walk(const unsigned char* text, size_t written, bool whole)
    {
        std::vector<size_t>& places = storage_.places;
        const unsigned char* const end = text + written;
        for (; done_ < places.size(); ++done_) {
            const size_t place = places[done_];
            // Before the line is whole, a walk is begun only when the bytes
            // it may read are all written: it stops at the latest one
            // longest source past the destination's end, reading one byte
            // beyond to tell a lead byte from a character of its own.
            if (!whole && place + destination_size_ + index_.longest_source + 2 > written)
                break;
            const size_t from = place - std::min(place, reach_);
            if (!walking_ || from >= at_) {
                // A new walk, from the character start at or just before
                // from, found from the nearest place known to start one.
                const size_t base = walking_ && previous_ > at_ && previous_ <= from ? previous_
                                    : walking_                                       ? at_
                                                                                     : 0;
                at_ = is_char_boundary(text + base, text + from) ? from : from - 1;
                state_ = 0;
                walking_ = true;
            }
            // The walk goes on until the occurrences it may still find
            // begin behind the destination (or the place the source left).
            const unsigned char* p = text + at_;
            if (open_destination_)
                index_.walk(p, end, state_, first_, storage_);
            else
                index_.walk_until_past(p, end, text + place + destination_size_, state_, first_, storage_);
            at_ = static_cast<size_t>(p - text);
            previous_ = place;
        }
        if (done_ == places.size()) {
            places.clear();
            done_ = 0;
        } else if (done_ >= kWalkAt) {
            places.erase(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(done_));
            done_ = 0;
        }
    }

    const DictionaryIndex& index_;
    DictionaryLineStorage& storage_;
    const uint32_t first_;
    const size_t destination_size_;
    const bool open_destination_;
    const size_t reach_;
    size_t done_ = 0;  ///< the places walked already
    size_t walk_at_ = kWalkAt;
    bool walking_ = false;
    size_t at_ = 0;        ///< where the walk stands: a character start
    size_t previous_ = 0;  ///< the destination before: a character start
    uint32_t state_ = 0;
};

/// Applies one entry to the line: its occurrences that begin and end at
/// character boundaries, from the left, never overlapping. Returns true when
/// the line changed; rewalk (when given) is told where each destination was
/// put.
bool replace_entry(LineBuffer& line, FilterContext& context, const ReplacementPair& pair, bool open_source,
                   Rewalk* rewalk, uint64_t& work)
{
    const unsigned char* const start = line.data();
    const unsigned char* const end = start + line.size();
    const size_t m = pair.source.size();
    WholeCharacterFinder finder(start, end, bytes(pair.source), m, open_source);
    const unsigned char* in = start;
    const unsigned char* hit = finder.next(in);
    if (hit == nullptr) {
        work += finder.work();
        return false;
    }
    ScratchWriter out(context.scratch, context.line_was_cut);
    do {
        const size_t place = out.size() + static_cast<size_t>(hit - in);
        out.append(in, static_cast<size_t>(hit - in));
        out.append(bytes(pair.destination), pair.destination.size());
        if (out.size() != place + pair.destination.size())
            break;  // cut: nothing more is written
        if (rewalk != nullptr)
            rewalk->add(place, context.scratch.data(), out.size());
        in = hit + m;
        hit = finder.next(in);
    } while (hit != nullptr);
    out.append(in, static_cast<size_t>(end - in));
    work += finder.work() + out.size();
    out.swap_into(line);
    if (rewalk != nullptr)
        rewalk->finish(line.data(), line.size());
    return true;
}

/// Applies the entries numbered first or more to the line as a whole: those
/// whose sources stand in the line (unless listed already, in
/// storage.pending), then each in file order.
void apply_whole(LineBuffer& line, FilterContext& context, const Dictionary& dictionary,
                 const DictionaryIndex& index, DictionaryLineStorage& storage, uint32_t first, bool listed)
{
    if (!listed) {
        begin_line(storage);
        const unsigned char* p = line.data();
        uint32_t state = 0;
        index.walk(p, line.end(), state, first, storage);
    }
    std::vector<uint32_t>& pending = storage.pending;
    while (!pending.empty()) {
        std::pop_heap(pending.begin(), pending.end(), std::greater<uint32_t>());
        const uint32_t e = pending.back();
        pending.pop_back();
        const ReplacementPair& pair = dictionary.entries[e];
        const bool open_source = (index.flags[e] & DictionaryIndex::kOpenSource) != 0;
        const bool open_destination = (index.flags[e] & DictionaryIndex::kOpenDestination) != 0;
        // Every entry listed is still pending, so when these are all that
        // are looked for behind this one, walking again would list nothing.
        const bool all_listed = pending.size() == index.looked_for_after[e];
        Rewalk rewalk(index, storage, e + 1, pair.destination.size(), open_destination);
        replace_entry(line, context, pair, open_source, all_listed ? nullptr : &rewalk, storage.work);
    }
}

/// A line at least this long is applied in blocks when at least
/// kBlocksWorth entries stand in it: with fewer, searching each across the
/// line costs less.
constexpr size_t kBlocksFrom = 2048;
constexpr size_t kBlocksWorth = 16;
/// The least length of a block: a few words of text, so that an entry found
/// in a block costs about what it costs in a short line.
constexpr size_t kBlockLeast = 64;

/// Begins a phase of the walks over the blocks: the first walk, or the walks
/// after one entry.
void begin_phase(DictionaryLineStorage& storage)
{
    if (++storage.block_phase == 0) {
        // After 2^32 phases the marks of old ones could pass for this one's.
        std::fill(storage.block_state_phase.begin(), storage.block_state_phase.end(), 0);
        storage.block_phase = 1;
    }
}

/// A place in the blocks of a line: a block, and an offset in it.
struct BlockPlace {
    size_t block = 0;
    size_t offset = 0;
    bool operator<(const BlockPlace& other) const
    {
        return block != other.block ? block < other.block : offset < other.offset;
    }
};

/// The character start at or just before the place n bytes before at (or
/// the line's start).
BlockPlace character_before(const std::vector<std::string>& blocks, BlockPlace at, size_t n)
{
    while (n > at.offset && at.block > 0) {
        n -= at.offset;
        at.offset = blocks[--at.block].size();
    }
    at.offset -= std::min(n, at.offset);
    const unsigned char* const text = bytes(blocks[at.block]);
    if (!is_char_boundary(text, text + at.offset))
        --at.offset;  // inside a character of two bytes
    return at;
}

/// Whether the need bytes before block b begin in block hi or before it
/// (hi < b): looks only at the blocks between.
bool reaches_back_to(const std::vector<std::string>& blocks, size_t b, size_t need, size_t hi)
{
    size_t bytes_before = 0;
    for (size_t x = b; x > hi + 1;) {
        bytes_before += blocks[--x].size();
        if (bytes_before >= need)
            return false;
    }
    return need > bytes_before;
}

/// walk_until_past over the blocks, from at (a character start) in state, for
/// the entries numbered first or more, each listed by the block it ends in
/// when it ends past listed_after (what ends before it stood there before
/// and is listed already); at and state are left where the walk stopped.
void walk_blocks(const DictionaryIndex& index, DictionaryLineStorage& storage, BlockPlace& at, BlockPlace limit,
                 BlockPlace listed_after, uint32_t& state, uint32_t first)
{
    const std::vector<std::string>& blocks = storage.blocks;
    // The bytes from limit to the start of the block at hand, once past
    // limit's block.
    int64_t after_limit = 0;
    if (limit.block < at.block) {
        after_limit = static_cast<int64_t>(blocks[limit.block].size() - limit.offset);
        for (size_t x = limit.block + 1; x < at.block; ++x)
            after_limit += static_cast<int64_t>(blocks[x].size());
    }
    for (;;) {
        const std::string& block = blocks[at.block];
        const unsigned char* const text = bytes(block);
        const int64_t limit_offset = at.block < limit.block    ? DictionaryIndex::kNoLimit
                                     : at.block == limit.block ? static_cast<int64_t>(limit.offset)
                                                                     - static_cast<int64_t>(at.offset)
                                                               : -(after_limit + static_cast<int64_t>(at.offset));
        // Done already, before blocks that may hold nothing to walk.
        if (limit_offset <= 0 && static_cast<uint64_t>(-limit_offset) >= index.states[state].depth)
            return;
        const int64_t listed_offset = at.block < listed_after.block    ? DictionaryIndex::kNoLimit
                                      : at.block == listed_after.block ? static_cast<int64_t>(listed_after.offset)
                                                                             - static_cast<int64_t>(at.offset)
                                                                       : -1;
        const unsigned char* p = text + at.offset;
        const bool stopped = index.walk_block(p, text + block.size(), limit_offset, listed_offset, state, first,
                                              static_cast<uint32_t>(at.block), storage);
        at.offset = static_cast<size_t>(p - text);
        if (stopped || at.block + 1 == storage.block_count)
            return;
        if (at.block == limit.block)
            after_limit = static_cast<int64_t>(block.size() - limit.offset);
        else if (at.block > limit.block)
            after_limit += static_cast<int64_t>(block.size());
        ++at.block;
        at.offset = 0;
    }
}

/// Applies one entry to the blocks from `from` to the end of block hi, which
/// hold every occurrence of its source that ends in them: those that begin
/// and end at character boundaries, from the left, never overlapping. Each
/// destination goes into the block where its occurrence ended, and is noted
/// in storage.destinations; the bytes no occurrence took stay in their
/// blocks. length follows the line's length; false when it would pass the
/// ceiling (nothing is changed then).
bool apply_to_blocks(const ReplacementPair& pair, DictionaryLineStorage& storage, BlockPlace from, size_t hi,
                     int64_t& length)
{
    std::vector<std::string>& blocks = storage.blocks;
    std::vector<unsigned char>& region = storage.region;
    std::vector<size_t>& starts = storage.region_starts;
    storage.destinations.clear();
    region.clear();
    starts.clear();
    for (size_t x = from.block; x <= hi; ++x) {
        starts.push_back(region.size());
        const std::string& block = blocks[x];
        region.insert(region.end(), block.begin() + static_cast<std::ptrdiff_t>(x == from.block ? from.offset : 0),
                      block.end());
    }
    starts.push_back(region.size());
    const unsigned char* const text = region.data();
    const size_t m = pair.source.size();
    WholeCharacterFinder finder(text, text + region.size(), bytes(pair.source), m, false);
    std::vector<size_t>& hits = storage.hits;
    hits.clear();
    for (const unsigned char* hit = finder.next(text); hit != nullptr; hit = finder.next(hit + m))
        hits.push_back(static_cast<size_t>(hit - text));
    storage.work += region.size() + finder.work();
    if (hits.empty())
        return true;
    const int64_t grown = static_cast<int64_t>(hits.size())
                          * (static_cast<int64_t>(pair.destination.size()) - static_cast<int64_t>(m));
    if (length + grown > static_cast<int64_t>(kLineCeiling))
        return false;
    length += grown;

    const size_t count = hi - from.block + 1;
    std::vector<std::string>& fresh = storage.fresh;
    if (fresh.size() < count)
        fresh.resize(count);
    fresh[0].assign(blocks[from.block], 0, from.offset);
    for (size_t j = 1; j < count; ++j)
        fresh[j].clear();
    size_t x = 0;  // the block the copy stands in
    const auto copy = [&](size_t begin, size_t end) {
        while (begin < end) {
            while (starts[x + 1] <= begin)
                ++x;
            const size_t upto = std::min(end, starts[x + 1]);
            fresh[x].append(reinterpret_cast<const char*>(text) + begin, upto - begin);
            begin = upto;
        }
    };
    size_t done = 0;
    for (size_t hit : hits) {
        copy(done, hit);
        while (starts[x + 1] <= hit + m - 1)
            ++x;
        storage.destinations.push_back({from.block + x, fresh[x].size()});
        fresh[x] += pair.destination;
        done = hit + m;
    }
    copy(done, region.size());
    for (size_t j = 0; j < count; ++j) {
        storage.work += fresh[j].size();
        blocks[from.block + j].swap(fresh[j]);
    }
    return true;
}

/// Sorts the listings of the first walk by entry, keeping each entry's in
/// the order of their blocks, as the walk gave them: by counting, a pass for
/// each 16 bits the entries' numbers need, so that the sort costs what the
/// listings do.
void sort_by_entry(DictionaryLineStorage& storage, size_t entry_count)
{
    std::vector<uint64_t>& keys = storage.first_listings;
    if (keys.size() < 4096) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    std::vector<uint64_t>& sorted = storage.sorting;
    std::vector<uint32_t>& counts = storage.digit_counts;
    sorted.resize(keys.size());
    for (unsigned shift = 32; shift < 64 && ((entry_count - 1) >> (shift - 32)) != 0; shift += 16) {
        counts.assign(65537, 0);
        for (uint64_t key : keys)
            ++counts[((key >> shift) & 0xffff) + 1];
        for (size_t d = 1; d < counts.size(); ++d)
            counts[d] += counts[d - 1];
        for (uint64_t key : keys)
            sorted[counts[(key >> shift) & 0xffff]++] = key;
        keys.swap(sorted);
    }
}

/// What apply_in_blocks did.
enum class BlocksResult {
    kApplied,  ///< every entry is applied
    kListed,   ///< the entries from `first` on are listed for apply_whole: they cost less applied whole
    kWhole,    ///< the entries from `first` on are to be applied to the line whole
};

/// The most listings the walks over a line's blocks may hold: the first walk
/// lists what each block holds, each entry once a block, which for a line of
/// words is a listing every few bytes. More than about one a byte comes only
/// from entries that stand all over the line, which cost less applied whole.
/// Bounded too for the longest lines, so that the listings stay within a few
/// times the ceiling.
size_t listings_most(size_t n) { return std::min(n, size_t{1} << 23) + 65536; }

/// An entry found in more than one block in kDenseShare is applied to the
/// line whole, after which the line is walked afresh: its destinations would
/// be walked again all over the line, listing every entry behind it in each
/// block once more.
constexpr size_t kDenseShare = 8;

/// The end of the block of the line that begins at `at`: block_size bytes
/// on, or one more, so that it ends between characters.
size_t block_end(const LineBuffer& line, size_t at, size_t block_size)
{
    const size_t n = line.size();
    size_t to = std::min(n, at + block_size);
    if (to < n && !is_char_boundary(line.data() + at, line.data() + to))
        ++to;  // behind the character that would have been split
    return to;
}

/// Cuts the line into the blocks of block_end.
void cut_into_blocks(const LineBuffer& line, size_t block_size, DictionaryLineStorage& storage)
{
    std::vector<std::string>& blocks = storage.blocks;
    size_t count = 0;
    for (size_t at = 0; at < line.size(); ++count) {
        const size_t to = block_end(line, at, block_size);
        if (count == blocks.size())
            blocks.emplace_back();
        blocks[count].assign(reinterpret_cast<const char*>(line.data()) + at, to - at);
        at = to;
    }
    storage.block_count = count;  // the blocks behind it, of a longer line before, keep their memory
}

/// Puts the blocks back into the line; without room for them, it stays as it
/// was and false is returned.
bool join_blocks(LineBuffer& line, const DictionaryLineStorage& storage)
{
    const std::vector<std::string>& blocks = storage.blocks;
    size_t result_size = 0;
    for (size_t x = 0; x < storage.block_count; ++x)
        result_size += blocks[x].size();
    if (!line.reserve(result_size))
        return false;
    size_t at = 0;
    for (size_t x = 0; x < storage.block_count; ++x) {
        std::memcpy(line.data() + at, blocks[x].data(), blocks[x].size());
        at += blocks[x].size();
    }
    line.set_size(at);
    return true;
}

/// Applies the dictionary's entries numbered first or more to a long line cut
/// into blocks of whole characters, each entry only to the blocks where it
/// was found, so that an entry costs what its occurrences do, not the length
/// of the line. Every occurrence an entry may find is listed by the block it
/// ends in: the first walk lists what the line holds, and after each entry
/// the characters around its destinations are walked again, as for a whole
/// line, for what the entries behind it may find there now. This holds as
/// long as no source or destination ends on a lone lead byte.
///
/// Where the blocks would cost more than the whole line, the rest goes
/// whole: an entry found all over the line is applied to it whole, and the
/// blocks made afresh behind it; entries that stand so densely that their
/// listings pass listings_most, or too few entries to gain from the blocks,
/// are left to apply_whole; and so is an entry that would grow the line past
/// the ceiling, where apply_whole cuts it. The line holds the result of the
/// entries before first whenever this returns or throws; first tells where
/// the rest begins.
BlocksResult apply_in_blocks(LineBuffer& line, FilterContext& context, const Dictionary& dictionary,
                             const DictionaryIndex& index, DictionaryLineStorage& storage, uint32_t& first)
{
    const size_t block_size = std::max(kBlockLeast, index.longest_source);
    const size_t reach = index.longest_source - 1;
    std::vector<std::string>& blocks = storage.blocks;
    std::vector<uint64_t>& listings = storage.listings;
    for (;;) {
        const size_t n = line.size();
        const size_t most = listings_most(n);
        // What the first walk lists comes in the order of the blocks, and is
        // sorted by entry; what the walks after a change list is kept in a
        // heap. The first walk goes over the line itself, block by block:
        // the blocks are made only once they are to be used.
        listings.clear();
        begin_phase(storage);
        uint32_t state = 0;
        size_t count = 0;
        for (size_t at = 0; at < n; ++count) {
            const size_t to = block_end(line, at, block_size);
            const unsigned char* p = line.data() + at;
            index.walk_block(p, line.data() + to, DictionaryIndex::kNoLimit, -1, state, first,
                             static_cast<uint32_t>(count), storage);
            if (listings.size() > most)
                return BlocksResult::kWhole;
            at = to;
        }
        storage.first_listings.swap(listings);
        listings.clear();
        sort_by_entry(storage, index.entry_count);
        const std::vector<uint64_t>& found = storage.first_listings;
        uint64_t entries_found = 0;
        for (size_t i = 0; i < found.size(); ++i)
            entries_found += i == 0 || found[i] >> 32 != found[i - 1] >> 32;
        // Whole, each entry found costs about the line; in blocks, about the
        // blocks it was found in.
        if (entries_found < kBlocksWorth || entries_found * n <= 2 * uint64_t{found.size()} * block_size) {
            // Listed as apply_whole lists them, lowest first.
            begin_line(storage);
            for (uint64_t listing : found) {
                const uint32_t e = static_cast<uint32_t>(listing >> 32);
                if (storage.seen[e] != storage.stamp) {
                    storage.seen[e] = storage.stamp;
                    storage.pending.push_back(e);
                }
            }
            return BlocksResult::kListed;
        }
        cut_into_blocks(line, block_size, storage);
        size_t next_first = 0;
        const auto lowest = [&]() {
            if (next_first == found.size())
                return listings.front();
            return listings.empty() || found[next_first] < listings.front() ? found[next_first] : listings.front();
        };
        const auto take_lowest = [&]() {
            if (next_first != found.size() && (listings.empty() || found[next_first] < listings.front()))
                return found[next_first++];
            std::pop_heap(listings.begin(), listings.end(), std::greater<uint64_t>());
            const uint64_t taken = listings.back();
            listings.pop_back();
            return taken;
        };

        // Each entry in file order, to the blocks it was found in, in order;
        // those close enough that an occurrence may reach from one into the
        // next are taken together, with the bytes before the first that an
        // occurrence ending in it may begin in.
        int64_t length = static_cast<int64_t>(n);
        std::vector<uint32_t>& listed = storage.listed;
        bool afresh = false;
        while (!afresh && (next_first != found.size() || !listings.empty())) {
            const uint32_t e = static_cast<uint32_t>(lowest() >> 32);
            listed.clear();
            while ((next_first != found.size() || !listings.empty()) && static_cast<uint32_t>(lowest() >> 32) == e) {
                const uint32_t block = static_cast<uint32_t>(take_lowest());
                ++storage.work;
                if (listed.empty() || listed.back() != block)
                    listed.push_back(block);
            }
            const ReplacementPair& pair = dictionary.entries[e];
            if (listed.size() * kDenseShare > count) {
                if (!join_blocks(line, storage))
                    return BlocksResult::kWhole;
                first = e;
                replace_entry(line, context, pair, false, nullptr, storage.work);
                first = e + 1;
                afresh = true;
                break;
            }
            const size_t need = pair.source.size() - 1;
            const size_t listed_before = listings.size();
            begin_phase(storage);
            for (size_t i = 0; i < listed.size();) {
                const BlockPlace from = character_before(blocks, {listed[i], 0}, need);
                size_t hi = listed[i++];
                while (i < listed.size() && reaches_back_to(blocks, listed[i], need, hi))
                    hi = listed[i++];
                if (!apply_to_blocks(pair, storage, from, hi, length)) {
                    // It would grow the line past the ceiling, and changed
                    // nothing: the blocks hold what the entries before it
                    // made, and this one and those behind it go whole, which
                    // cuts the line at the ceiling as any line is cut.
                    if (!join_blocks(line, storage))
                        return BlocksResult::kWhole;
                    first = e;
                    return BlocksResult::kWhole;
                }
                // What the entries behind may find now: around each
                // destination, as for a whole line.
                BlockPlace at;
                bool walking = false;
                for (const std::pair<size_t, size_t>& destination : storage.destinations) {
                    const BlockPlace place{destination.first, destination.second};
                    // A walk that stands at the place or beyond it goes on.
                    if (!walking || at < place) {
                        const BlockPlace walk_from = character_before(blocks, place, reach);
                        if (!walking || !(walk_from < at)) {
                            at = walk_from;
                            state = 0;
                            walking = true;
                        }
                    }
                    walk_blocks(index, storage, at, {place.block, place.offset + pair.destination.size()}, place,
                                state, e + 1);
                }
            }
            for (size_t i = listed_before; i < listings.size(); ++i)
                std::push_heap(listings.begin(), listings.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                               std::greater<uint64_t>());
            if (listings.size() > most) {
                // Listed again and again: the blocks are made afresh after
                // this entry, and walked once.
                if (!join_blocks(line, storage))
                    return BlocksResult::kWhole;
                first = e + 1;
                afresh = true;
            }
        }
        if (!afresh) {
            if (!join_blocks(line, storage))
                return BlocksResult::kWhole;
            first = static_cast<uint32_t>(index.entry_count);
            return BlocksResult::kApplied;
        }
    }
}

/// Gives back what a long line's blocks took, beyond what lines of a few
/// MiB take, so that one long line does not hold its memory for the rest
/// of the run.
void release_long_line_storage(DictionaryLineStorage& storage)
{
    constexpr size_t kKeptBlocks = 65536;
    if (storage.blocks.size() <= kKeptBlocks && storage.first_listings.capacity() <= kKeptBlocks * 4
        && storage.sorting.capacity() <= kKeptBlocks * 4 && storage.listings.capacity() <= kKeptBlocks * 4)
        return;
    std::vector<std::string>().swap(storage.blocks);
    storage.block_count = 0;
    std::vector<uint64_t>().swap(storage.listings);
    std::vector<uint64_t>().swap(storage.first_listings);
    std::vector<uint64_t>().swap(storage.sorting);
    std::vector<unsigned char>().swap(storage.region);
    std::vector<size_t>().swap(storage.region_starts);
    std::vector<size_t>().swap(storage.hits);
    std::vector<std::string>().swap(storage.fresh);
    std::vector<std::pair<size_t, size_t>>().swap(storage.destinations);
    std::vector<uint32_t>().swap(storage.listed);
}

}  // namespace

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
    if (storage.seen.size() != index.entry_count || storage.state_seen.size() != index.states.size()) {
        // Another dictionary since the last line: nothing is listed.
        storage.seen.assign(index.entry_count, 0);
        storage.state_seen.assign(index.states.size(), 0);
        storage.stamp = 0;
    }
    if (storage.block_state_seen.size() != index.states.size()) {
        storage.block_state_seen.assign(index.states.size(), 0);
        storage.block_state_phase.assign(index.states.size(), 0);
        storage.block_phase = 0;
    }
    uint32_t first = 0;
    bool listed = false;
    if (line.size() >= kBlocksFrom && !index.any_open_source && !index.any_open_destination) {
        BlocksResult result = BlocksResult::kWhole;
        try {
            result = apply_in_blocks(line, context, dictionary, index, storage, first);
        } catch (const std::bad_alloc&) {
            // Too little memory for the blocks: the rest on the line as a
            // whole, which cuts it where memory runs out.
        }
        release_long_line_storage(storage);
        if (result == BlocksResult::kApplied)
            return;
        listed = result == BlocksResult::kListed;
    }
    apply_whole(line, context, dictionary, index, storage, first, listed);
}

namespace {

template <typename T>
size_t held(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

}  // namespace

size_t dictionary_storage_size(const FilterContext& context)
{
    if (!context.dictionary_storage)
        return 0;
    const DictionaryLineStorage& s = *context.dictionary_storage;
    return held(s.seen) + held(s.state_seen) + held(s.block_state_seen) + held(s.block_state_phase);
}

uint64_t dictionary_work(const FilterContext& context)
{
    return context.dictionary_storage ? context.dictionary_storage->work : 0;
}

size_t dictionary_storage_bytes(const FilterContext& context)
{
    if (!context.dictionary_storage)
        return 0;
    // The tables kept from line to line, and what the lines so far needed.
    const DictionaryLineStorage& s = *context.dictionary_storage;
    size_t bytes = dictionary_storage_size(context) + held(s.pending) + held(s.places) + held(s.blocks)
                   + held(s.listings) + held(s.first_listings) + held(s.sorting) + held(s.digit_counts)
                   + held(s.listed) + held(s.region) + held(s.region_starts) + held(s.hits) + held(s.fresh)
                   + held(s.destinations);
    for (const std::string& block : s.blocks)
        bytes += block.capacity();
    for (const std::string& block : s.fresh)
        bytes += block.capacity();
    return bytes;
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

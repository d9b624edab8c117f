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

/// Applies one entry to the line: its occurrences that begin and end at
/// character boundaries, from the left, never overlapping. Returns true when
/// the line changed; places receives where each destination was put.
bool replace_entry(LineBuffer& line, FilterContext& context, const ReplacementPair& pair, bool open_source,
                   std::vector<size_t>& places, uint64_t& work)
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
        out.append(in, static_cast<size_t>(hit - in));
        places.push_back(out.size());
        out.append(bytes(pair.destination), pair.destination.size());
        in = hit + m;
        hit = finder.next(in);
    } while (hit != nullptr);
    out.append(in, static_cast<size_t>(end - in));
    work += finder.work() + out.size();
    out.swap_into(line);
    return true;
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

/// Applies the dictionary to the line as a whole.
void apply_whole(LineBuffer& line, FilterContext& context, const Dictionary& dictionary,
                 const DictionaryIndex& index, DictionaryLineStorage& storage, bool listed = false)
{
    // The entries whose sources stand in the line (unless listed already);
    // then each in file order.
    // A change can bring in an occurrence of a later entry only where it
    // overlaps a destination or spans the place a source left, so only the
    // characters around each destination are walked again, for the entries
    // behind the one applied. A destination that ends on a lead byte standing
    // alone changes the characters behind it too: the rest of the line is
    // walked again.
    if (!listed) {
        begin_line(storage);
        const unsigned char* p = line.data();
        uint32_t state = 0;
        index.walk(p, line.end(), state, 0, storage);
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
        const bool open_source = (index.flags[e] & DictionaryIndex::kOpenSource) != 0;
        if (!replace_entry(line, context, pair, open_source, places, storage.work))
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
                index.walk(at, end, state, e + 1, storage);
            else
                index.walk_until_past(at, end, destination + pair.destination.size(), state, e + 1, storage);
            previous = destination;
        }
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
    kApplied,
    kFewEntries,  ///< too few entries stand in the line: they are listed for apply_whole
    kWhole,       ///< the line is to be applied whole
};

/// Applies the dictionary to a long line cut into blocks of whole
/// characters, each entry only to the blocks where it was found, so that an
/// entry costs what its occurrences do, not the length of the line. Every
/// occurrence an entry may find is listed by the block it ends in: the first
/// walk lists what the line holds, and after each entry the characters
/// around its destinations are walked again, as for a whole line, for what
/// the entries behind it may find there now. This holds as long as no
/// source or destination ends on a lone lead byte. Leaves the line as it
/// was when too few entries stand in it, or when it would grow past the
/// ceiling; the caller then applies it whole.
BlocksResult apply_in_blocks(LineBuffer& line, const Dictionary& dictionary, const DictionaryIndex& index,
                             DictionaryLineStorage& storage)
{
    const size_t n = line.size();
    const unsigned char* const data = line.data();
    const size_t block_size = std::max(kBlockLeast, index.longest_source);
    std::vector<std::string>& blocks = storage.blocks;
    size_t count = 0;
    for (size_t at = 0; at < n; ++count) {
        size_t to = std::min(n, at + block_size);
        if (to < n && !is_char_boundary(data + at, data + to))
            ++to;  // behind the character that would have been split
        if (count == blocks.size())
            blocks.emplace_back();
        blocks[count].assign(reinterpret_cast<const char*>(data) + at, to - at);
        at = to;
    }
    storage.block_count = count;  // the blocks behind it, of a longer line before, keep their memory
    // What the first walk lists comes in the order of the blocks, and is
    // sorted by entry; what the walks after a change list is kept in a heap.
    std::vector<uint64_t>& listings = storage.listings;
    listings.clear();
    begin_phase(storage);
    uint32_t state = 0;
    for (size_t x = 0; x < count; ++x) {
        const unsigned char* p = bytes(blocks[x]);
        index.walk_block(p, p + blocks[x].size(), DictionaryIndex::kNoLimit, -1, state, 0, static_cast<uint32_t>(x),
                         storage);
    }
    storage.first_listings.swap(listings);
    listings.clear();
    sort_by_entry(storage, index.entry_count);
    const std::vector<uint64_t>& first = storage.first_listings;
    size_t entries_found = 0;
    for (size_t i = 0; i < first.size() && entries_found < kBlocksWorth; ++i)
        entries_found += i == 0 || first[i] >> 32 != first[i - 1] >> 32;
    if (entries_found < kBlocksWorth) {
        // Searched across the whole line, each costs less than the blocks
        // would: listed as apply_whole lists them, lowest first.
        begin_line(storage);
        for (uint64_t listing : first) {
            const uint32_t e = static_cast<uint32_t>(listing >> 32);
            if (storage.seen[e] != storage.stamp) {
                storage.seen[e] = storage.stamp;
                storage.pending.push_back(e);
            }
        }
        return BlocksResult::kFewEntries;
    }
    size_t next_first = 0;
    const auto lowest = [&]() {
        if (next_first == first.size())
            return listings.front();
        return listings.empty() || first[next_first] < listings.front() ? first[next_first] : listings.front();
    };
    const auto take_lowest = [&]() {
        if (next_first != first.size() && (listings.empty() || first[next_first] < listings.front()))
            return first[next_first++];
        std::pop_heap(listings.begin(), listings.end(), std::greater<uint64_t>());
        const uint64_t taken = listings.back();
        listings.pop_back();
        return taken;
    };

    // Each entry in file order, to the blocks it was found in, in order; those
    // close enough that an occurrence may reach from one into the next are
    // taken together, with the bytes before the first that an occurrence
    // ending in it may begin in.
    const size_t reach = index.longest_source - 1;
    int64_t length = static_cast<int64_t>(n);
    std::vector<uint32_t>& listed = storage.listed;
    while (next_first != first.size() || !listings.empty()) {
        const uint32_t e = static_cast<uint32_t>(lowest() >> 32);
        listed.clear();
        while ((next_first != first.size() || !listings.empty()) && static_cast<uint32_t>(lowest() >> 32) == e) {
            const uint32_t block = static_cast<uint32_t>(take_lowest());
            ++storage.work;
            if (listed.empty() || listed.back() != block)
                listed.push_back(block);
        }
        const ReplacementPair& pair = dictionary.entries[e];
        const size_t need = pair.source.size() - 1;
        const size_t listed_before = listings.size();
        begin_phase(storage);
        for (size_t i = 0; i < listed.size();) {
            const BlockPlace from = character_before(blocks, {listed[i], 0}, need);
            size_t hi = listed[i++];
            while (i < listed.size() && reaches_back_to(blocks, listed[i], need, hi))
                hi = listed[i++];
            if (!apply_to_blocks(pair, storage, from, hi, length))
                return BlocksResult::kWhole;
            // What the entries behind may find now: around each destination,
            // as for a whole line.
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
                walk_blocks(index, storage, at, {place.block, place.offset + pair.destination.size()}, place, state,
                            e + 1);
            }
        }
        for (size_t i = listed_before; i < listings.size(); ++i)
            std::push_heap(listings.begin(), listings.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                           std::greater<uint64_t>());
    }
    // The blocks go into the line; without room for them, it stays as it came.
    size_t result_size = 0;
    for (size_t x = 0; x < count; ++x)
        result_size += blocks[x].size();
    if (!line.reserve(result_size))
        return BlocksResult::kWhole;
    size_t at = 0;
    for (size_t x = 0; x < count; ++x) {
        std::memcpy(line.data() + at, blocks[x].data(), blocks[x].size());
        at += blocks[x].size();
    }
    line.set_size(at);
    return BlocksResult::kApplied;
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
    if (line.size() < kBlocksFrom || index.any_open_source || index.any_open_destination) {
        apply_whole(line, context, dictionary, index, storage);
        return;
    }
    BlocksResult result = BlocksResult::kWhole;
    try {
        result = apply_in_blocks(line, dictionary, index, storage);
    } catch (const std::bad_alloc&) {
        // Too little memory for the blocks: the line as a whole, which cuts
        // it where memory runs out.
    }
    if (result != BlocksResult::kApplied)
        apply_whole(line, context, dictionary, index, storage, result == BlocksResult::kFewEntries);
}

size_t dictionary_storage_size(const FilterContext& context)
{
    if (!context.dictionary_storage)
        return 0;
    const DictionaryLineStorage& storage = *context.dictionary_storage;
    return (storage.seen.capacity() + storage.state_seen.capacity() + storage.block_state_seen.capacity() +
            storage.block_state_phase.capacity()) *
           sizeof(uint32_t);
}

uint64_t dictionary_work(const FilterContext& context)
{
    return context.dictionary_storage ? context.dictionary_storage->work : 0;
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

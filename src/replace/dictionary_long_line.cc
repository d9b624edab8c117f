#include "replace/dictionary_long_line.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "common/byte_classes.h"
#include "replace/dictionary.h"
#include "replace/dictionary_index.h"
#include "replace/whole_character_finder.h"

namespace velm {

namespace {

/// The least length of a block: a few words of text, so that an entry found
/// in a block costs about what it costs in a short line.
constexpr size_t kBlockLeast = 64;

const unsigned char* bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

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

}  // namespace

void LineBlocks::cut(const LineBuffer& line, size_t block_size)
{
    bytes_.assign(line.data(), line.data() + line.size());
    size_t count = 0;
    for (size_t at = 0; at < line.size(); ++count) {
        const size_t to = block_end(line, at, block_size);
        if (count == table_.size())
            table_.push_back({0, 0});
        table_[count] = {at, to - at};
        at = to;
    }
    count_ = count;  // the entries behind it, of a longer line before, keep their memory
    live_ = line.size();
}

void LineBlocks::begin_rewrite(size_t first)
{
    writing_ = first;
    live_ -= table_[first].size;
    table_[first].start = bytes_.size();
}

void LineBlocks::close_block()
{
    Block& block = table_[writing_];
    block.size = bytes_.size() - block.start;
    live_ += block.size;
}

void LineBlocks::next_block()
{
    close_block();
    ++writing_;
    live_ -= table_[writing_].size;
    table_[writing_].start = bytes_.size();
}

void LineBlocks::end_rewrite(size_t last)
{
    while (writing_ < last)
        next_block();
    close_block();
    // The bytes of the blocks written over stay behind until they outweigh
    // the line, so that packing costs no more than the rewrites did.
    if (bytes_.size() - live_ > std::max(live_, size_t{4096}))
        pack();
}

void LineBlocks::pack()
{
    packed_.resize(live_);
    size_t at = 0;
    for (size_t b = 0; b < count_; ++b) {
        std::memcpy(packed_.data() + at, bytes_.data() + table_[b].start, table_[b].size);
        table_[b].start = at;
        at += table_[b].size;
    }
    bytes_.swap(packed_);
}

bool LineBlocks::join_into(LineBuffer& line) const
{
    if (!line.reserve(live_))
        return false;
    size_t at = 0;
    for (size_t b = 0; b < count_; ++b) {
        std::memcpy(line.data() + at, bytes_.data() + table_[b].start, table_[b].size);
        at += table_[b].size;
    }
    line.set_size(at);
    return true;
}

size_t LineBlocks::held() const
{
    return bytes_.capacity() + packed_.capacity() + table_.capacity() * sizeof(Block);
}

void LineBlocks::release()
{
    std::vector<unsigned char>().swap(bytes_);
    std::vector<unsigned char>().swap(packed_);
    std::vector<Block>().swap(table_);
    count_ = 0;
    live_ = 0;
}

namespace {

template <typename T>
size_t bytes_held(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

}  // namespace

void LongLineStorage::fit(size_t state_count)
{
    if (state_block.size() != state_count) {
        state_block.assign(state_count, 0);
        state_phase.assign(state_count, 0);
        phase = 0;
    }
}

size_t LongLineStorage::table_bytes() const { return bytes_held(state_block) + bytes_held(state_phase); }

size_t LongLineStorage::held() const
{
    return blocks.held() + bytes_held(listings) + bytes_held(found) + bytes_held(sorting)
           + bytes_held(digit_counts) + bytes_held(listed) + bytes_held(region) + bytes_held(region_starts)
           + bytes_held(hits) + bytes_held(destinations);
}

void LongLineStorage::release_after_long_line()
{
    // Kept: what lines of a few MiB take (65,536 blocks of their least
    // length, with the bytes that rewrites left behind); more goes back.
    constexpr size_t kKeptBlocks = 65536;
    if (blocks.table_size() <= kKeptBlocks && blocks.held() <= kKeptBlocks * 4 * kBlockLeast
        && found.capacity() <= kKeptBlocks * 4 && sorting.capacity() <= kKeptBlocks * 4
        && listings.capacity() <= kKeptBlocks * 4)
        return;
    blocks.release();
    std::vector<uint64_t>().swap(listings);
    std::vector<uint64_t>().swap(found);
    std::vector<uint64_t>().swap(sorting);
    std::vector<unsigned char>().swap(region);
    std::vector<size_t>().swap(region_starts);
    std::vector<size_t>().swap(hits);
    std::vector<std::pair<size_t, size_t>>().swap(destinations);
    std::vector<uint32_t>().swap(listed);
}

namespace {

/// kBlocksFrom long lines are applied in blocks when at least this many
/// entries stand in them.
constexpr size_t kBlocksWorth = 16;

inline uint64_t block_listing(uint32_t entry, uint32_t block) { return uint64_t{entry} << 32 | block; }

/// A place in the blocks of a line: a block, and an offset in it.
struct BlockPlace {
    size_t block = 0;
    size_t offset = 0;
    bool operator<(const BlockPlace& other) const
    {
        return block != other.block ? block < other.block : offset < other.offset;
    }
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

/// Sorts the listings of the first walk by entry, keeping each entry's in
/// the order of their blocks, as the walk gave them: by counting, a pass for
/// each 16 bits the entries' numbers need, so that the sort costs what the
/// listings do. It pays on lines with many entries found all over them
/// (a sixth of the time on one of 100,000 sources back to back); below a few
/// thousand listings a comparison sort costs less.
void sort_by_entry(LongLineStorage& storage, size_t entry_count)
{
    std::vector<uint64_t>& keys = storage.found;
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

/// The walk over the blocks of one line, and the entries applied to them.
class BlockPass {
public:
    BlockPass(LineBuffer& line, FilterContext& context, const Dictionary& dictionary, LongLineStorage& storage,
              uint64_t& work)
        : line_(line),
          context_(context),
          dictionary_(dictionary),
          index_(dictionary.index()),
          storage_(storage),
          blocks_(storage.blocks),
          work_(work),
          block_size_(std::max(kBlockLeast, index_.longest_source)),
          reach_(index_.longest_source - 1)
    {
    }

    BlocksResult apply(uint32_t& first);

private:
    /// Lists each entry numbered first_ or more that a search finds as
    /// ending in block_, when it ends past listed_after_ bytes from where the
    /// search began, each report chain once a block in a phase (the walks of
    /// a phase go from block to block forward).
    struct Listing {
        BlockPass& pass;
        uint32_t block;
        int64_t listed_after;
        bool found(uint32_t source, size_t end)
        {
            if (static_cast<int64_t>(end) <= listed_after)
                return false;  // stood there before, and is listed already
            LongLineStorage& s = pass.storage_;
            ++pass.work_;
            if (s.state_block[source] == block && s.state_phase[source] == s.phase)
                return false;
            s.state_block[source] = block;
            s.state_phase[source] = s.phase;
            const DictionaryIndex& index = pass.index_;
            for (uint32_t e = index.first_entry[source]; e != DictionaryIndex::kNone; e = index.next_same[e]) {
                if (e >= pass.first_)
                    s.listings.push_back(block_listing(e, block));
            }
            return true;
        }
    };

    void begin_phase();
    BlockPlace character_before(BlockPlace at, size_t n) const;
    bool reaches_back_to(size_t b, size_t need, size_t hi) const;
    void walk_blocks(BlockPlace& at, BlockPlace limit, BlockPlace listed_after, uint32_t& state);
    bool apply_to_blocks(const ReplacementPair& pair, BlockPlace from, size_t hi, int64_t& length);

    LineBuffer& line_;
    FilterContext& context_;
    const Dictionary& dictionary_;
    const DictionaryIndex& index_;
    LongLineStorage& storage_;
    LineBlocks& blocks_;
    uint64_t& work_;
    const size_t block_size_;
    const size_t reach_;
    uint32_t first_ = 0;  ///< the entries listed are this one and those after it
};

/// Begins a phase of the walks over the blocks: the first walk, or the walks
/// after one entry.
void BlockPass::begin_phase()
{
    if (++storage_.phase == 0) {
        // After 2^32 phases the marks of old ones could pass for this one's.
        std::fill(storage_.state_phase.begin(), storage_.state_phase.end(), 0);
        storage_.phase = 1;
    }
}

/// The character start at or just before the place n bytes before at (or
/// the line's start).
BlockPlace BlockPass::character_before(BlockPlace at, size_t n) const
{
    while (n > at.offset && at.block > 0) {
        n -= at.offset;
        at.offset = blocks_.size(--at.block);
    }
    at.offset -= std::min(n, at.offset);
    const unsigned char* const text = blocks_.data(at.block);
    if (!is_char_boundary(text, text + at.offset))
        --at.offset;  // inside a character of two bytes
    return at;
}

/// Whether the need bytes before block b begin in block hi or before it
/// (hi < b): looks only at the blocks between.
bool BlockPass::reaches_back_to(size_t b, size_t need, size_t hi) const
{
    size_t bytes_before = 0;
    for (size_t x = b; x > hi + 1;) {
        bytes_before += blocks_.size(--x);
        if (bytes_before >= need)
            return false;
    }
    return need > bytes_before;
}

/// A search over the blocks, from at (a character start) in state, that
/// stops as soon as every occurrence still to be found would begin at limit
/// or behind it, for the entries numbered first_ or more, each listed by the
/// block it ends in when it ends past listed_after (what ends before it
/// stood there before and is listed already); at and state are left where
/// the walk stopped.
void BlockPass::walk_blocks(BlockPlace& at, BlockPlace limit, BlockPlace listed_after, uint32_t& state)
{
    // The bytes from limit to the start of the block at hand, once past
    // limit's block.
    int64_t after_limit = 0;
    if (limit.block < at.block) {
        after_limit = static_cast<int64_t>(blocks_.size(limit.block) - limit.offset);
        for (size_t x = limit.block + 1; x < at.block; ++x)
            after_limit += static_cast<int64_t>(blocks_.size(x));
    }
    for (;;) {
        const size_t block_size = blocks_.size(at.block);
        const unsigned char* const text = blocks_.data(at.block);
        const int64_t limit_offset = at.block < limit.block    ? DictionaryIndex::kNoLimit
                                     : at.block == limit.block ? static_cast<int64_t>(limit.offset)
                                                                     - static_cast<int64_t>(at.offset)
                                                               : -(after_limit + static_cast<int64_t>(at.offset));
        // Done already, before blocks that may hold nothing to walk.
        if (limit_offset <= 0 && static_cast<uint64_t>(-limit_offset) >= index_.states[state].depth)
            return;
        const int64_t listed_offset = at.block < listed_after.block    ? DictionaryIndex::kNoLimit
                                      : at.block == listed_after.block ? static_cast<int64_t>(listed_after.offset)
                                                                             - static_cast<int64_t>(at.offset)
                                                                       : -1;
        Listing listing{*this, static_cast<uint32_t>(at.block), listed_offset};
        const DictionaryIndex::Searched searched =
            index_.search(text + at.offset, text + block_size, limit_offset, state, listing);
        work_ += searched.work;
        at.offset = static_cast<size_t>(searched.at - text);
        if (searched.stopped || at.block + 1 == blocks_.count())
            return;
        if (at.block == limit.block)
            after_limit = static_cast<int64_t>(block_size - limit.offset);
        else if (at.block > limit.block)
            after_limit += static_cast<int64_t>(block_size);
        ++at.block;
        at.offset = 0;
    }
}

/// Applies one entry to the blocks from `from` to the end of block hi, which
/// hold every occurrence of its source that ends in them: those that begin
/// and end at character boundaries, from the left, never overlapping. Each
/// destination goes into the block where its occurrence ended, and is noted
/// in storage_.destinations; the bytes no occurrence took stay in their
/// blocks. length follows the line's length; false when it would pass the
/// ceiling (nothing is changed then).
bool BlockPass::apply_to_blocks(const ReplacementPair& pair, BlockPlace from, size_t hi, int64_t& length)
{
    std::vector<unsigned char>& region = storage_.region;
    std::vector<size_t>& starts = storage_.region_starts;
    storage_.destinations.clear();
    // The blocks whole, the search from `from` on: what stands before it in
    // its block is copied as it is.
    region.clear();
    starts.clear();
    for (size_t x = from.block; x <= hi; ++x) {
        starts.push_back(region.size());
        region.insert(region.end(), blocks_.data(x), blocks_.data(x) + blocks_.size(x));
    }
    starts.push_back(region.size());
    const unsigned char* const text = region.data();
    const size_t m = pair.source.size();
    WholeCharacterFinder finder(text + from.offset, text + region.size(), bytes(pair.source), m, false);
    std::vector<size_t>& hits = storage_.hits;
    hits.clear();
    for (const unsigned char* hit = finder.next(text + from.offset); hit != nullptr; hit = finder.next(hit + m))
        hits.push_back(static_cast<size_t>(hit - text));
    work_ += region.size() - from.offset + finder.work();
    if (hits.empty())
        return true;
    const int64_t grown = static_cast<int64_t>(hits.size())
                          * (static_cast<int64_t>(pair.destination.size()) - static_cast<int64_t>(m));
    if (length + grown > static_cast<int64_t>(kLineCeiling))
        return false;
    length += grown;

    size_t x = 0;  // the block the copy stands in, from from.block
    blocks_.begin_rewrite(from.block);
    const auto copy = [&](size_t begin, size_t end) {
        while (begin < end) {
            while (starts[x + 1] <= begin) {
                ++x;
                blocks_.next_block();
            }
            const size_t upto = std::min(end, starts[x + 1]);
            blocks_.append(text + begin, upto - begin);
            begin = upto;
        }
    };
    size_t done = 0;
    for (size_t hit : hits) {
        copy(done, hit);
        while (starts[x + 1] <= hit + m - 1) {
            ++x;
            blocks_.next_block();
        }
        storage_.destinations.push_back({from.block + x, blocks_.written()});
        blocks_.append(bytes(pair.destination), pair.destination.size());
        done = hit + m;
    }
    copy(done, region.size());
    blocks_.end_rewrite(hi);
    for (size_t b = from.block; b <= hi; ++b)
        work_ += blocks_.size(b);
    return true;
}

}  // namespace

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
/// are left to the whole-line path; and so is an entry that would grow the
/// line past the ceiling, where the whole-line path cuts it.
BlocksResult apply_in_blocks(LineBuffer& line, FilterContext& context, const Dictionary& dictionary,
                             LongLineStorage& storage, uint32_t& first, uint64_t& work)
{
    BlockPass pass(line, context, dictionary, storage, work);
    return pass.apply(first);
}

BlocksResult BlockPass::apply(uint32_t& first)
{
    std::vector<uint64_t>& listings = storage_.listings;
    for (;;) {
        const size_t n = line_.size();
        const size_t most = listings_most(n);
        first_ = first;
        // What the first walk lists comes in the order of the blocks, and is
        // sorted by entry; what the walks after a change list is kept in a
        // heap. The first walk goes over the line itself, block by block:
        // the blocks are made only once they are to be used.
        listings.clear();
        begin_phase();
        uint32_t state = 0;
        size_t count = 0;
        for (size_t at = 0; at < n; ++count) {
            const size_t to = block_end(line_, at, block_size_);
            Listing listing{*this, static_cast<uint32_t>(count), -1};
            work_ += index_.search(line_.data() + at, line_.data() + to, DictionaryIndex::kNoLimit, state, listing)
                         .work;
            if (listings.size() > most)
                return BlocksResult::kWhole;
            at = to;
        }
        storage_.found.swap(listings);
        listings.clear();
        sort_by_entry(storage_, index_.entry_count);
        const std::vector<uint64_t>& found = storage_.found;
        uint64_t entries_found = 0;
        for (size_t i = 0; i < found.size(); ++i)
            entries_found += i == 0 || found[i] >> 32 != found[i - 1] >> 32;
        // Whole, each entry found costs about the line; in blocks, about the
        // blocks it was found in.
        if (entries_found < kBlocksWorth || entries_found * n <= 2 * uint64_t{found.size()} * block_size_)
            return BlocksResult::kListed;
        blocks_.cut(line_, block_size_);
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
        std::vector<uint32_t>& listed = storage_.listed;
        bool afresh = false;
        while (!afresh && (next_first != found.size() || !listings.empty())) {
            const uint32_t e = static_cast<uint32_t>(lowest() >> 32);
            listed.clear();
            while ((next_first != found.size() || !listings.empty()) && static_cast<uint32_t>(lowest() >> 32) == e) {
                const uint32_t block = static_cast<uint32_t>(take_lowest());
                ++work_;
                if (listed.empty() || listed.back() != block)
                    listed.push_back(block);
            }
            const ReplacementPair& pair = dictionary_.entries()[e];
            if (listed.size() * kDenseShare > count) {
                if (!blocks_.join_into(line_))
                    return BlocksResult::kWhole;
                first = e;
                apply_entry_whole(line_, context_, pair, work_);
                first = e + 1;
                afresh = true;
                break;
            }
            const size_t need = pair.source.size() - 1;
            const size_t listed_before = listings.size();
            first_ = e + 1;
            begin_phase();
            for (size_t i = 0; i < listed.size();) {
                const BlockPlace from = character_before({listed[i], 0}, need);
                size_t hi = listed[i++];
                while (i < listed.size() && reaches_back_to(listed[i], need, hi))
                    hi = listed[i++];
                if (!apply_to_blocks(pair, from, hi, length)) {
                    // It would grow the line past the ceiling, and changed
                    // nothing: the blocks hold what the entries before it
                    // made, and this one and those behind it go whole, which
                    // cuts the line at the ceiling as any line is cut.
                    if (!blocks_.join_into(line_))
                        return BlocksResult::kWhole;
                    first = e;
                    return BlocksResult::kWhole;
                }
                // What the entries behind may find now: around each
                // destination, as for a whole line.
                BlockPlace at;
                bool walking = false;
                for (const std::pair<size_t, size_t>& destination : storage_.destinations) {
                    const BlockPlace place{destination.first, destination.second};
                    // A walk that stands at the place or beyond it goes on.
                    if (!walking || at < place) {
                        const BlockPlace walk_from = character_before(place, reach_);
                        if (!walking || !(walk_from < at)) {
                            at = walk_from;
                            state = 0;
                            walking = true;
                        }
                    }
                    walk_blocks(at, {place.block, place.offset + pair.destination.size()}, place, state);
                }
            }
            for (size_t i = listed_before; i < listings.size(); ++i)
                std::push_heap(listings.begin(), listings.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                               std::greater<uint64_t>());
            if (listings.size() > most) {
                // Listed again and again: the blocks are made afresh after
                // this entry, and walked once.
                if (!blocks_.join_into(line_))
                    return BlocksResult::kWhole;
                first = e + 1;
                afresh = true;
            }
        }
        if (!afresh) {
            if (!blocks_.join_into(line_))
                return BlocksResult::kWhole;
            first = static_cast<uint32_t>(index_.entry_count);
            return BlocksResult::kApplied;
        }
    }
}

}  // namespace velm

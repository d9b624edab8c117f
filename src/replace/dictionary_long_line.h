#ifndef VELM_REPLACE_DICTIONARY_LONG_LINE_H
#define VELM_REPLACE_DICTIONARY_LONG_LINE_H

// D on a long line: the line cut into blocks, each entry applied only to the
// blocks it was found in.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/byte_buffer.h"
#include "filters/filter_context.h"

namespace velm {

class Dictionary;

/// A line cut into blocks of whole characters, all in one byte buffer: block
/// b is the bytes from its start in the offset table, as many as its size
/// there. Blocks written anew go to the end of the buffer, and the buffer is
/// packed again once the bytes no block holds outweigh those the blocks
/// hold, so that rewriting blocks costs what they hold and the buffer stays
/// within about twice the line.
class LineBlocks {
public:
    /// Cuts the line into blocks that end block_size bytes on, or one more
    /// so that a block ends between characters.
    void cut(const LineBuffer& line, size_t block_size);
    size_t count() const { return count_; }
    /// The blocks the offset table has room for: the most a line has had.
    size_t table_size() const { return table_.size(); }
    size_t size(size_t b) const { return table_[b].size; }
    const unsigned char* data(size_t b) const { return bytes_.data() + table_[b].start; }

    /// Writes the blocks from first on anew, in order: the bytes appended go
    /// to the block being written, which is first, then each that
    /// next_block moves to; end_rewrite closes every block up to last.
    void begin_rewrite(size_t first);
    void append(const unsigned char* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
    void next_block();
    /// The bytes written so far to the block being written.
    size_t written() const { return bytes_.size() - table_[writing_].start; }
    size_t writing() const { return writing_; }
    void end_rewrite(size_t last);

    /// Puts the blocks into the line; without room for them it stays as it
    /// was and false is returned.
    bool join_into(LineBuffer& line) const;
    /// The bytes held, memory kept included.
    size_t held() const;
    /// Gives every byte back.
    void release();

private:
    struct Block {
        size_t start;
        size_t size;
    };
    void close_block();
    void pack();

    std::vector<unsigned char> bytes_;
    std::vector<Block> table_;  ///< the first count_ are the line's
    size_t count_ = 0;
    size_t live_ = 0;  ///< the bytes the blocks hold
    size_t writing_ = 0;
    std::vector<unsigned char> packed_;  ///< where pack builds the buffer anew
};

/// What the long-line path of D keeps in a context from line to line: the
/// marks of the dictionary's states, the blocks, the entries found in them
/// and the work areas of a rewrite. It grows to what the largest line needed.
struct LongLineStorage {
    /// Per state: the block its report chain was last listed for, and in
    /// which phase (the first walk, then one for each entry applied).
    std::vector<uint32_t> state_block;
    std::vector<uint32_t> state_phase;
    uint32_t phase = 0;
    LineBlocks blocks;
    /// Entries found: the entry in the high half, the block in the low one,
    /// so that a heap of them gives the lowest entry first and its blocks in
    /// order. Those of the first walk in found, sorted by entry.
    std::vector<uint64_t> listings;
    std::vector<uint64_t> found;
    std::vector<uint64_t> sorting;
    std::vector<uint32_t> digit_counts;
    std::vector<uint32_t> listed;
    std::vector<unsigned char> region;
    std::vector<size_t> region_starts;
    std::vector<size_t> hits;
    std::vector<std::pair<size_t, size_t>> destinations;  ///< block, offset

    /// Makes the state marks fit the dictionary's states.
    void fit(size_t state_count);
    /// The bytes of the state marks, which every line with D keeps.
    size_t table_bytes() const;
    /// Every byte held.
    size_t held() const;
    /// Gives back what a long line's blocks took, beyond what lines of a few
    /// MiB take, so that one long line does not hold its memory for the rest
    /// of the run.
    void release_after_long_line();
};

/// A line at least this long is applied in blocks (when at least
/// kBlocksWorth entries stand in it: with fewer, searching each across the
/// line costs less).
constexpr size_t kBlocksFrom = 2048;

/// What apply_in_blocks did.
enum class BlocksResult {
    kApplied,  ///< every entry is applied
    kListed,   ///< the entries from `first` on stand in storage.found, by entry: they cost less applied whole
    kWhole,    ///< the entries from `first` on are to be applied to the line whole
};

/// Applies the dictionary's entries numbered first or more to a long line in
/// blocks (see the .cc); no source or destination ends on a lone lead byte.
/// The line holds the result of the entries before first whenever this
/// returns or throws; first tells where the rest begins. work counts what it
/// did.
BlocksResult apply_in_blocks(LineBuffer& line, FilterContext& context, const Dictionary& dictionary,
                             LongLineStorage& storage, uint32_t& first, uint64_t& work);

/// Applies one entry to the whole line, from the left, occurrences never
/// overlapping, at character boundaries; the result is cut at the ceiling or
/// where memory runs out. Defined with the whole-line path.
void apply_entry_whole(LineBuffer& line, FilterContext& context, const ReplacementPair& pair, uint64_t& work);

}  // namespace velm

#endif

#include "driver/threads/chunk_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/byte_classes.h"
#include "driver/loop/line_cutter.h"
#include "driver/loop/loop_policy.h"

namespace velm {

namespace {

/// The end of the last LF in p[from, to), or 0 where there is none: searched
/// from the back, eight bytes at a time, as most of a long line's bytes are
/// no LF, and the last LF of ordinary lines is a few steps from the end.
size_t last_line_end(const unsigned char* p, size_t from, size_t to)
{
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    size_t i = to;
    while (i - from >= 8) {
        uint64_t word;
        std::memcpy(&word, p + i - 8, 8);
        const uint64_t x = word ^ (kOnes * LF);
        // Nonzero exactly when some byte of x is zero: an LF among the eight.
        if (((x - kOnes) & ~x & kHighs) != 0)
            break;
        i -= 8;
    }
    for (; i > from; --i) {
        if (p[i - 1] == LF)
            return i;
    }
    return 0;
}

}  // namespace

bool ChunkBytes::grow_to(size_t n)
{
    void* const bigger = std::realloc(data_, n);
    if (bigger == nullptr)
        return false;
    data_ = static_cast<unsigned char*>(bigger);
    capacity_ = n;
    return true;
}

bool ChunkBytes::append(const unsigned char* p, size_t n)
{
    if (n == 0)
        return true;
    const size_t needed = size_ + n;
    if (needed > capacity_) {
        // Twice the room, so that a run of appends moves the bytes a few
        // times only; where memory is short of that, what is needed.
        const size_t doubled = capacity_ * 2;
        if (!(doubled > needed && grow_to(doubled)) && !grow_to(needed))
            return false;
    }
    std::memcpy(data_ + size_, p, n);
    size_ = needed;
    return true;
}

ChunkReader::ChunkReader(platform::FileHandle input, bool regular, size_t chunk_size,
                         platform::Environment& environment)
    : input_(input), regular_(regular), chunk_size_(chunk_size), environment_(environment)
{
}

bool ChunkReader::reserve(ChunkBytes& bytes, size_t n, bool cut_when_short)
{
    if (n <= bytes.capacity())
        return true;
    if (!cut_when_short && !environment_.may_take_memory(n))
        return false;
    return bytes.reserve(n);
}

ChunkReader::Got ChunkReader::read(ChunkBytes& chunk, PieceEnd& end, bool cut_when_short)
{
    end = PieceEnd::kLineEnd;
    // The carried bytes become the chunk's first without a copy, and the
    // chunk's memory takes what is carried behind this chunk.
    chunk.clear();
    chunk.swap(carry_);
    // Gives every byte read back to the carry, so that the next call (in
    // whichever thread) goes on from them.
    const auto short_of_memory = [&] {
        chunk.swap(carry_);
        return kNoMemory;
    };
    if (!reserve(chunk, chunk_size_, cut_when_short) && (!cut_when_short || chunk.capacity() == 0))
        return short_of_memory();

    size_t searched = 0;  // bytes of the chunk searched for the last LF
    size_t line_end = 0;  // the end of the last LF in them, or 0
    // Keeps the bytes from n on for the next chunk. The carry is empty here
    // and gets room for these bytes only, as it is the next chunk's memory.
    const auto keep_from = [&](size_t n) {
        if (!carry_.reserve(chunk.size() - n) || !carry_.append(chunk.data() + n, chunk.size() - n))
            return short_of_memory();
        chunk.set_size(n);
        return kChunk;
    };
    for (;;) {
        const size_t size = chunk.size();
        if (size > searched) {
            const size_t found = last_line_end(chunk.data(), searched, size);
            if (found != 0)
                line_end = found;
            searched = size;
        }
        const bool ended = at_end_ || read_error_ != 0;
        if (size > 0 && (ended || !regular_ || size >= chunk_size_)) {
            if (line_end > 0)
                return keep_from(line_end);
            if (size > kLinePieceSize) {
                // No LF in a whole piece and the byte behind it: the piece
                // ends inside its line, where the sequential loop cuts it.
                bool cut = false;  // always: no LF, so no CR LF across the end
                const unsigned char* const at = piece_end(chunk.data(), kLinePieceSize, cut);
                end = PieceEnd::kPieceSize;
                return keep_from(static_cast<size_t>(at - chunk.data()));
            }
            if (at_end_)
                return kChunk;
            if (read_error_ != 0)
                return kEnd;
        } else if (ended) {
            return kEnd;
        }
        if (size == chunk.capacity()) {
            size_t wanted = chunk.capacity() * 2;
            if (wanted > kLinePieceSize + chunk_size_)
                wanted = kLinePieceSize + chunk_size_;
            if (!reserve(chunk, wanted, cut_when_short)) {
                if (!cut_when_short)
                    return short_of_memory();
                // No room to read the line on: what the chunk holds is a
                // piece.
                end = PieceEnd::kNoMemory;
                return keep_from(static_cast<size_t>(short_piece_end(chunk.data(), chunk.data() + size) - chunk.data()));
            }
        }
        int error = 0;
        // Up to the chunk size, and for a line longer than that twice what
        // is there, whatever memory the chunk has from before.
        size_t room = size < chunk_size_ ? chunk_size_ : 2 * size;
        if (room > chunk.capacity())
            room = chunk.capacity();
        const long got = environment_.read_input(input_, chunk.data() + size, room - size, error);
        if (got < 0)
            read_error_ = error != 0 ? error : EIO;
        else if (got == 0)
            at_end_ = true;
        else
            chunk.set_size(size + static_cast<size_t>(got));
    }
}

}  // namespace velm

#ifndef VELM_DRIVER_THREADS_CHUNK_READER_H
#define VELM_DRIVER_THREADS_CHUNK_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "driver/loop/line_cutter.h"
#include "platform/environment.h"
#include "platform/file_io.h"

// The reading side of the threaded line loop: the input cut into chunks of
// whole lines, which threads filter apart from one another.

namespace velm {

/// A growable run of bytes that tells when memory runs out instead of
/// throwing. Moving and swapping never allocate.
class ChunkBytes {
public:
    ChunkBytes() = default;
    ~ChunkBytes() { std::free(data_); }
    ChunkBytes(ChunkBytes&& other) noexcept { swap(other); }
    ChunkBytes& operator=(ChunkBytes&& other) noexcept
    {
        swap(other);
        return *this;
    }
    ChunkBytes(const ChunkBytes&) = delete;
    ChunkBytes& operator=(const ChunkBytes&) = delete;

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    void set_size(size_t n) { size_ = n; }
    void clear() { size_ = 0; }

    /// Room for n bytes: where the bytes have less, they grow to n exactly,
    /// so that a caller that grows them step by step decides how far.
    /// False when memory ran out (the content stays).
    bool reserve(size_t n) { return n <= capacity_ || grow_to(n); }

    /// Appends the n bytes at p, with room for twice the capacity where it
    /// must grow and memory allows. False when memory ran out (nothing is
    /// appended then).
    bool append(const unsigned char* p, size_t n);

    void swap(ChunkBytes& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    /// Gives the memory back.
    void release()
    {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    bool grow_to(size_t n);

    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

/// Cuts an input into chunks: whole lines up to the last LF once chunk_size
/// bytes are there (for an input that is no regular file, once a read
/// brought any), a piece of a line longer than kLinePieceSize, or the last
/// line. A chunk begins a line or a piece, so filtering the chunks one after
/// the other gives what the sequential loop gives for the whole input. One
/// thread at a time reads.
class ChunkReader {
public:
    /// Reads input through the environment's read_input, and asks it for
    /// each request for chunk memory that a short line can do without.
    ChunkReader(platform::FileHandle input, bool regular, size_t chunk_size, platform::Environment& environment);
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    /// Makes the n bytes at p, read already, the first of the input; false
    /// when memory ran out for them.
    bool put_back(const unsigned char* p, size_t n) { return carry_.append(p, n); }

    enum Got {
        kChunk,     ///< chunk holds the next chunk
        kEnd,       ///< the end of the input, or a read error (see error())
        kNoMemory,  ///< memory ran out; nothing read is lost, the next call goes on
    };

    /// Reads the next chunk into chunk, whose memory it uses and may
    /// exchange with its own. end tells how the chunk's last bytes end: with
    /// their line, or as a piece cut inside it, at the piece size or where
    /// memory ran out for more of it. With cut_when_short set, a line for which
    /// memory runs out is given in pieces as far as memory reaches, as the
    /// sequential loop does; without it the reader gives kNoMemory, so that
    /// how the lines are cut never depends on how much memory was free. A
    /// line that a read error interrupted is not given. The chunk's memory
    /// grows to kLinePieceSize and the chunk size at most, whatever the
    /// lines: room for a whole piece and a read behind it.
    Got read(ChunkBytes& chunk, PieceEnd& end, bool cut_when_short);

    /// The system error code of a read that failed, or 0.
    int error() const { return read_error_; }

private:
    bool reserve(ChunkBytes& bytes, size_t n, bool cut_when_short);

    const platform::FileHandle input_;
    const bool regular_;
    const size_t chunk_size_;
    platform::Environment& environment_;
    ChunkBytes carry_;  ///< what was read behind the last chunk: a line or piece begins there
    bool at_end_ = false;
    int read_error_ = 0;
};

}  // namespace velm

#endif

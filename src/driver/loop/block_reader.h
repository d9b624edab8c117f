#ifndef VELM_DRIVER_LOOP_BLOCK_READER_H
#define VELM_DRIVER_LOOP_BLOCK_READER_H

#include <cstddef>

#include "platform/file_io.h"

namespace velm {

/// Told around each read the block reader makes of its input.
class ReadWatcher {
public:
    /// Just before a read, which may wait for more input.
    virtual void before_read() = 0;
    /// After a read that asked for asked bytes and brought got (0 at the
    /// end of the input, negative on an error).
    virtual void after_read(size_t asked, long got) = 0;

protected:
    ~ReadWatcher() = default;
};

/// Reads an input into one block: the bytes not yet taken lie in
/// [start(), stop()). A read keeps them, moved to the front of the block, and
/// reads more behind; the block grows when they fill it, up to a largest
/// size. Given bytes are served in place, as a whole input already read.
class BlockReader {
public:
    /// Reads input in blocks of first_size bytes, growing up to
    /// largest_size. Throws std::bad_alloc when the first block cannot be had.
    BlockReader(platform::FileHandle input, size_t first_size, size_t largest_size);
    /// Serves the n bytes at data, which stay valid and unchanged while the
    /// reader lives; nothing is read.
    BlockReader(const unsigned char* data, size_t n);
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    const unsigned char* start() const { return start_; }
    const unsigned char* stop() const { return stop_; }
    size_t available() const { return static_cast<size_t>(stop_ - start_); }
    /// Takes the bytes before p (start() <= p <= stop()).
    void take_to(const unsigned char* p) { start_ = p; }

    enum class Fill {
        read,   ///< more bytes came, or the end was found; the block may have moved
        full,   ///< the bytes not taken fill the largest block: nothing was read
        ended,  ///< at the end already, or after a read error
    };
    /// Reads more behind the bytes not taken.
    Fill fill();

    /// True once a read found the end of the input (always for given bytes).
    bool at_end() const { return at_end_; }
    /// The system error code of a read that failed, or 0.
    int error() const { return error_; }
    /// The block's size now.
    size_t capacity() const { return capacity_; }

    void watch_reads(ReadWatcher* watcher) { watcher_ = watcher; }

    /// Before the first fill: makes the n bytes at data, read from the input
    /// already, the first bytes of the block; at_end and error tell what that
    /// reading found. False when memory ran out for them.
    bool begin_with(const unsigned char* data, size_t n, bool at_end, int error);

private:
    bool make_room();

    platform::FileHandle input_;
    bool owned_;
    size_t largest_;
    unsigned char* block_;
    size_t capacity_;
    const unsigned char* start_;
    unsigned char* stop_;
    bool at_end_;
    int error_ = 0;
    ReadWatcher* watcher_ = nullptr;
};

}  // namespace velm

#endif

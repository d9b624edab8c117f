#ifndef VELM_COMMON_BYTE_BUFFER_H
#define VELM_COMMON_BYTE_BUFFER_H

#include <cstddef>
#include <cstring>

namespace velm {

/// Room the line and scratch buffers start with: 1035 bytes of text and a NUL.
constexpr size_t kInitialBufferSize = 1036;

/// The longest a line may grow to in the filter chain. A result that would pass
/// it is cut there and the cut is reported; no single filter applied to one
/// input line can reach it.
constexpr size_t kLineCeiling = 67108864;

/// Why a buffer could not hold what it was asked to, and so why a line was
/// cut: the buffer that refused says it where it refuses.
enum class CutReason : unsigned char {
    kNone,        ///< not cut
    kCeiling,     ///< the line would pass kLineCeiling
    kNoMemory,    ///< memory ran out, short of the ceiling
    kOverBudget,  ///< the buffer would pass the share of memory its thread may fill
};

/// A growable byte string that always keeps a NUL behind its last byte. The
/// line of the line loop (LineBuffer) and the work area of the filters
/// (ScratchBuffer) are both of this kind, so a filter's result can change places
/// with the line instead of being copied back; they are distinct types, so
/// that one is never handed where the other is meant.
class ByteBuffer {
public:
    explicit ByteBuffer(size_t initial_room = kInitialBufferSize);
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    /// False when the first allocation failed; such a buffer must not be used.
    bool ok() const { return data_ != nullptr; }

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    /// Bytes of text the buffer holds without growing (its NUL not counted).
    size_t room() const { return capacity_ - 1; }

    const unsigned char* begin() const { return data_; }
    const unsigned char* end() const { return data_ + size_; }

    /// Sets the length to n (n <= room()) and writes the NUL behind it.
    void set_size(size_t n)
    {
        size_ = n;
        data_[n] = NUL_BYTE;
    }

    /// Makes room for at least n bytes of text, keeping the content. Never grows
    /// past kLineCeiling; returns false when n is beyond it or memory ran out.
    bool reserve(size_t n) { return room_for(n) == CutReason::kNone; }

    /// Makes room for at least n bytes of text as reserve does, and tells
    /// why it could not: kNone when the buffer holds n bytes now.
    CutReason room_for(size_t n) { return n <= room() ? CutReason::kNone : grow(n); }

    /// Replaces the content by n bytes from src, cut where the buffer could
    /// grow no further. Returns why it had to cut (kNone: all of it is there).
    CutReason assign(const unsigned char* src, size_t n);

    /// Makes the buffer refuse to grow past n bytes, its NUL counted, as if
    /// memory had run out there (kOverBudget): the threads of the threaded
    /// line loop keep to their share of the run's memory by it.
    void limit_growth(size_t n) { growth_limit_ = n; }

protected:
    /// Exchanges the storage of two buffers; only ScratchWriter does it,
    /// between the line and the scratch buffer.
    void swap(ByteBuffer& other);
    friend class ScratchWriter;

private:
    static constexpr unsigned char NUL_BYTE = 0;
    CutReason grow(size_t n);

    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    /// Stays with the buffer when its storage is swapped.
    size_t growth_limit_ = static_cast<size_t>(-1);
};

/// The line that the line loop hands to each filter of the chain.
class LineBuffer : public ByteBuffer {
public:
    using ByteBuffer::ByteBuffer;
};

/// The work area in which a filter builds its result (see ScratchWriter).
class ScratchBuffer : public ByteBuffer {
public:
    using ByteBuffer::ByteBuffer;
};

/// Whether a line was cut, and why: at kLineCeiling, or shorter, where
/// memory ran out or its thread's share of memory would be passed. Of the
/// cuts made to one line, one short of the ceiling outweighs one at it, and
/// a cut over the share outweighs one where memory ran out.
struct LineCut {
    CutReason reason = CutReason::kNone;
    size_t at = 0;  ///< the length the line was cut to, for a cut short of the ceiling

    operator bool() const { return reason != CutReason::kNone; }

    /// True for a cut short of the ceiling, for want of memory.
    bool short_of_ceiling() const { return reason == CutReason::kNoMemory || reason == CutReason::kOverBudget; }

    /// The line is cut to length bytes for why (kNone changes nothing); of
    /// two cuts short of the ceiling the shorter is where the line ends.
    void cut(CutReason why, size_t length)
    {
        if (why == CutReason::kNone || (why == CutReason::kCeiling && reason != CutReason::kNone))
            return;
        if (why == CutReason::kCeiling) {
            reason = why;
            at = length;
            return;
        }
        if (!short_of_ceiling() || length < at)
            at = length;
        if (reason != CutReason::kOverBudget)
            reason = why;
    }

    void clear()
    {
        reason = CutReason::kNone;
        at = 0;
    }
};

/// Builds a filter's result in the scratch buffer: bytes are appended at the
/// end, the buffer grows as needed (up to the ceiling, or as far as memory
/// allows, where further bytes are dropped and the line's cut is set with
/// its reason), and swap_into() hands the result to the line. The common
/// case, a byte appended to a buffer with room, is a compare and a store.
class ScratchWriter {
public:
    /// Writes into scratch; line_was_cut is set when the result is cut.
    ScratchWriter(ScratchBuffer& scratch, LineCut& line_was_cut)
        : buffer_(scratch), cut_(line_was_cut), out_(scratch.data()), limit_(scratch.data() + scratch.room())
    {
    }

    void push(unsigned char c)
    {
        if (out_ == limit_ && !make_room(1))
            return;
        *out_++ = c;
    }

    void append(const unsigned char* src, size_t n)
    {
        if (static_cast<size_t>(limit_ - out_) < n)
            n = make_room(n);
        std::memcpy(out_, src, n);
        out_ += n;
    }

    /// Appends n copies of c.
    void fill(unsigned char c, size_t n)
    {
        if (static_cast<size_t>(limit_ - out_) < n)
            n = make_room(n);
        std::memset(out_, c, n);
        out_ += n;
    }

    /// Bytes written so far.
    size_t size() const { return static_cast<size_t>(out_ - buffer_.data()); }

    /// Drops the last byte written (nothing when none was).
    void pop()
    {
        if (out_ != buffer_.data())
            --out_;
    }

    /// Ends the result with its NUL and swaps it into the line: the scratch
    /// buffer takes the line's old storage, whose content has no meaning
    /// afterwards. Nothing is copied.
    void swap_into(LineBuffer& line)
    {
        buffer_.set_size(size());
        line.swap(buffer_);
    }

private:
    /// Grows the buffer so that n more bytes fit; returns how many of them do
    /// (fewer than n only at the ceiling, or when memory ran out).
    size_t make_room(size_t n);

    ScratchBuffer& buffer_;
    LineCut& cut_;
    /// Why the buffer could not grow, once it could not.
    CutReason refused_ = CutReason::kNone;
    unsigned char* out_;
    unsigned char* limit_;
    /// Set once the buffer could not grow: every later byte that does not fit
    /// is dropped at once, instead of asking for memory again for each one.
    bool full_ = false;
};

}  // namespace velm

#endif

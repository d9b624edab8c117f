#include "common/byte_buffer.h"

#include <cstdlib>
#include <utility>

namespace velm {

ByteBuffer::ByteBuffer(size_t initial_room)
{
    if (initial_room < 1)
        initial_room = 1;
    data_ = static_cast<unsigned char*>(std::malloc(initial_room));
    if (data_ != nullptr) {
        capacity_ = initial_room;
        data_[0] = NUL_BYTE;
    }
}

ByteBuffer::~ByteBuffer() { std::free(data_); }

CutReason ByteBuffer::grow(size_t n)
{
    if (n > kLineCeiling)
        return CutReason::kCeiling;
    size_t wanted = capacity_ * 2;
    if (wanted < n + 1)
        wanted = n + 1;
    if (wanted > kLineCeiling + 1)
        wanted = kLineCeiling + 1;
    if (wanted > growth_limit_) {
        if (n + 1 > growth_limit_)
            return CutReason::kOverBudget;
        wanted = growth_limit_;
    }
    void* bigger = std::realloc(data_, wanted);
    if (bigger == nullptr)
        return CutReason::kNoMemory;
    data_ = static_cast<unsigned char*>(bigger);
    capacity_ = wanted;
    return CutReason::kNone;
}

CutReason ByteBuffer::assign(const unsigned char* src, size_t n)
{
    const CutReason why = room_for(n);
    if (why != CutReason::kNone)
        n = room();
    std::memcpy(data_, src, n);
    set_size(n);
    return why;
}

void ByteBuffer::swap(ByteBuffer& other)
{
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

size_t ScratchWriter::make_room(size_t n)
{
    if (!full_) {
        const size_t used = size();
        refused_ = buffer_.room_for(used + n);
        if (refused_ != CutReason::kNone) {
            // At the ceiling, or out of memory: keep what fits and mark the
            // line cut. A filter goes on walking its line after the cut, so
            // from here on nothing more is asked for: a failing allocation for
            // every byte would make a line that ran out of memory take hours.
            // Past the ceiling, the result is kept up to it, where memory
            // allows that.
            if (refused_ == CutReason::kCeiling) {
                const CutReason short_of_it = buffer_.room_for(kLineCeiling);
                if (short_of_it != CutReason::kNone)
                    refused_ = short_of_it;
            }
            full_ = true;
        }
        out_ = buffer_.data() + used;
        limit_ = buffer_.data() + buffer_.room();
    }
    const size_t free_bytes = static_cast<size_t>(limit_ - out_);
    if (free_bytes < n)
        cut_.cut(refused_, buffer_.room());
    return n < free_bytes ? n : free_bytes;
}

}  // namespace velm

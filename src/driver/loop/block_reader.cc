/*
 * Keeps input bytes in one heap block, or serves given bytes in place, as a window from start_ to
 * stop_. Each fill first has make_room move the window to the front and, if it fills the block,
 * enlarge the block; then it reads behind the window. Pointers into the window must therefore be
 * fetched anew after a fill. Once the end or a read error is recorded, later fills return at once.
 */
#include "driver/loop/block_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace velm {

BlockReader::BlockReader(platform::FileHandle input, size_t first_size, size_t largest_size)
    : input_(input),
      owned_(true),
      largest_(largest_size),
      block_(static_cast<unsigned char*>(std::malloc(first_size))),
      capacity_(first_size),
      start_(block_),
      stop_(block_),
      at_end_(false)
{
    if (block_ == nullptr)
        throw std::bad_alloc();
}

BlockReader::BlockReader(const unsigned char* data, size_t n)
    : input_(platform::kNoFile),
      owned_(false),
      largest_(n),
      // Only read: nothing is written into given bytes, as nothing is read.
      block_(const_cast<unsigned char*>(data)),
      capacity_(n),
      start_(block_),
      stop_(block_ + n),
      at_end_(true)
{
}

BlockReader::~BlockReader()
{
    if (owned_)
        std::free(block_);
}

bool BlockReader::make_room()
{
    const size_t kept = available();
    if (start_ != block_)
        std::memmove(block_, start_, kept);
    start_ = block_;
    stop_ = block_ + kept;
    if (kept < capacity_)
        return true;
    // With a first size of 64 and a largest of 256, the capacity goes 64, 128, 256; after that
    // wanted is cut back to 256 and nothing grows.
    size_t wanted = capacity_ * 2;
    if (wanted > largest_)
        wanted = largest_;
    if (wanted <= capacity_)
        return false;
    void* const bigger = std::realloc(block_, wanted);
    // A failed realloc leaves the old block valid, so the bytes kept can still be taken.
    if (bigger == nullptr)
        return false;
    block_ = static_cast<unsigned char*>(bigger);
    capacity_ = wanted;
    start_ = block_;
    stop_ = block_ + kept;
    return true;
}

bool BlockReader::begin_with(const unsigned char* data, size_t n, bool at_end, int error)
{
    if (n > capacity_) {
        void* const bigger = std::realloc(block_, n);
        if (bigger == nullptr)
            return false;
        block_ = static_cast<unsigned char*>(bigger);
        capacity_ = n;
    }
    if (n != 0)
        std::memcpy(block_, data, n);
    start_ = block_;
    stop_ = block_ + n;
    at_end_ = at_end;
    error_ = error;
    return true;
}

BlockReader::Fill BlockReader::fill()
{
    if (at_end_ || error_ != 0)
        return Fill::ended;
    if (!make_room())
        return Fill::full;
    if (watcher_ != nullptr)
        watcher_->before_read();
    // At least one byte is free here, so a read of 0 means the end, not an empty request.
    const size_t asked = capacity_ - available();
    const long got = platform::read_bytes(input_, stop_, asked, error_);
    if (watcher_ != nullptr)
        watcher_->after_read(asked, got);
    if (got < 0)
        return Fill::ended;
    if (got == 0)
        at_end_ = true;
    stop_ += got;
    return Fill::read;
}

}  // namespace velm

#include "driver/piece_reader.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "common/byte_classes.h"
#include "common/byte_scan.h"
#include "common/portable.h"
#include "driver/output_stream.h"

namespace velm {

namespace {

/// True when normalize_line_end leaves the n bytes at p (n > 0) as they are:
/// they end in CR LF or in neither CR nor LF.
inline bool ends_normally(const unsigned char* p, size_t n)
{
    const unsigned char last = p[n - 1];
    if (last == LF)
        return n >= 2 && p[n - 2] == CR;
    return last != CR;
}

}  // namespace

PieceReader::PieceReader(platform::FileHandle input, const FilterSettings& settings)
    : input_(input),
      settings_(settings),
      block_(static_cast<unsigned char*>(std::malloc(policy::kReadBlock))),
      capacity_(block_ != nullptr ? policy::kReadBlock : 0),
      start_(block_),
      stop_(block_),
      first_find_(stop_)
{
    if (block_ == nullptr)
        throw std::bad_alloc();
}

PieceReader::PieceReader(const unsigned char* data, size_t n, bool ends_inside_line, const FilterSettings& settings)
    : input_(platform::kNoFile),
      settings_(settings),
      owned_(false),
      ends_inside_line_(ends_inside_line),
      // The block is only read: next() never writes into it once at_end_ is
      // set, as nothing more is read.
      block_(const_cast<unsigned char*>(data)),
      capacity_(n),
      start_(block_),
      stop_(block_ + n),
      first_find_(stop_),
      finds_stale_(true),
      at_end_(true)
{
}

PieceReader::~PieceReader()
{
    if (owned_)
        std::free(block_);
}

unsigned PieceReader::watch(TriggerFinder finder)
{
    for (int i = 0; i < finder_count_; ++i) {
        if (finders_[i] == finder)
            return 1u << i;
    }
    if (finder_count_ == kMaxFinders)
        return 0;
    finders_[finder_count_] = finder;
    next_find_[finder_count_] = finds_stale_ ? stop_ : finder(start_, stop_, settings_);
    if (next_find_[finder_count_] < first_find_)
        first_find_ = next_find_[finder_count_];
    return 1u << finder_count_++;
}

void PieceReader::search_finders(bool all)
{
    first_find_ = stop_;
    for (int i = 0; i < finder_count_; ++i) {
        if (all || next_find_[i] < start_)
            next_find_[i] = finders_[i](start_, stop_, settings_);
        if (next_find_[i] < first_find_)
            first_find_ = next_find_[i];
    }
}

const unsigned char* PieceReader::piece_end(bool& cut)
{
    cut = false;
    const size_t available = static_cast<size_t>(stop_ - start_);
    const size_t window = available < kLinePieceSize ? available : kLinePieceSize;
    if (no_lf_before_ < window) {
        const unsigned char* const window_end = start_ + window;
        const unsigned char* const lf = find_first(start_ + no_lf_before_, window_end, LF);
        if (lf != window_end)
            return lf + 1;
        no_lf_before_ = window;
    }
    if (available > kLinePieceSize) {
        // A line longer than a piece; the byte behind the piece tells whether
        // the piece is all of it but its LF.
        const unsigned char* const end = start_ + kLinePieceSize;
        if (end[-1] == CR && end[0] == LF)
            return end + 1;
        cut = true;
        return end;
    }
    if (available > 0 && out_of_room_) {
        // The block could not grow: what it holds is a piece, cut before a
        // last CR so that a CR LF is never parted.
        out_of_room_ = false;
        cut = true;
        return available > 1 && stop_[-1] == CR ? stop_ - 1 : stop_;
    }
    if (at_end_ && available > 0) {
        cut = ends_inside_line_;
        return stop_;
    }
    return nullptr;
}

bool PieceReader::make_room()
{
    const size_t available = static_cast<size_t>(stop_ - start_);
    if (start_ != block_)
        std::memmove(block_, start_, available);
    start_ = block_;
    stop_ = block_ + available;
    if (available < capacity_)
        return true;
    size_t wanted = capacity_ * 2;
    if (wanted > policy::kLargestReadBlock)
        wanted = policy::kLargestReadBlock;
    void* const bigger = std::realloc(block_, wanted);
    if (bigger == nullptr)
        return false;
    block_ = static_cast<unsigned char*>(bigger);
    capacity_ = wanted;
    start_ = block_;
    stop_ = block_ + available;
    return true;
}

void PieceReader::skip_crlf_pieces()
{
#if VELM_X86_VECTORS
    // The LFs of 64 bytes at a time, taken one by one from a bit mask, each
    // ending a line that is quiet when it ends in CR LF and is no longer
    // than a piece; every byte loaded lies before first_find_.
    const unsigned char* piece = start_;
    for (const unsigned char* p = start_; first_find_ - p >= 64; p += 64) {
        uint64_t mask = byte_bits_64(p, LF);
        while (mask != 0) {
            const unsigned char* const at = p + lowest_set_bit(mask);
            if (at - piece >= static_cast<ptrdiff_t>(kLinePieceSize) || at == piece || at[-1] != CR) {
                pass(piece);
                return;
            }
            piece = at + 1;
            mask &= mask - 1;
        }
        if (p + 64 - piece >= static_cast<ptrdiff_t>(kLinePieceSize))
            break;  // a longer line: next() cuts it
    }
    pass(piece);
#endif
}

bool PieceReader::next(const unsigned char*& piece, size_t& length)
{
    for (;;) {
        bool cut = false;
        const unsigned char* end = piece_end(cut);
        if (end != nullptr) {
            if (finds_stale_) {
                search_finders(true);
                finds_stale_ = false;
            }
            piece = start_;
            cut_ = cut;
            // A quiet run goes on while its lines end before the first find
            // and end normally; the finds all lie behind it, so none needs a
            // new search. A piece of a longer line is always given alone.
            run_ = gather_ && !cut && end <= first_find_ && ends_normally(start_, static_cast<size_t>(end - start_));
            if (run_) {
                do {
                    pass(end);
                    skip_crlf_pieces();
                } while ((end = piece_end(cut)) != nullptr && !cut && end <= first_find_ &&
                         ends_normally(start_, static_cast<size_t>(end - start_)));
                length = static_cast<size_t>(start_ - piece);
                hits_ = 0;
                return true;
            }
            length = static_cast<size_t>(end - start_);
            pass(end);
            // Every find lies at or after the line's start; those before its
            // end are in it.
            hits_ = 0;
            if (first_find_ < start_) {
                for (int i = 0; i < finder_count_; ++i) {
                    if (next_find_[i] < start_)
                        hits_ |= 1u << i;
                }
                search_finders(false);
            }
            return true;
        }
        if (!refill())
            return false;
    }
}

bool PieceReader::refill()
{
    if (at_end_ || error_ != 0)
        return false;
    // No whole line left: keep the start of one at the front of the block
    // and read more behind it.
    if (!make_room()) {
        out_of_room_ = true;
        return true;
    }
    if (flush_ != nullptr)
        flush_->flush();
    const long got = platform::read_bytes(input_, stop_, capacity_ - static_cast<size_t>(stop_ - block_), error_);
    if (got < 0)
        return false;
    if (got == 0)
        at_end_ = true;
    if (enough_waiting_ != 0) {
        const size_t asked = capacity_ - static_cast<size_t>(stop_ - block_);
        if (got > 0 && (static_cast<size_t>(got) == asked || static_cast<size_t>(got) >= policy::kBusyRead))
            waiting_bytes_ += static_cast<size_t>(got);
        else
            waiting_bytes_ = 0;
        waiting_ = waiting_bytes_ >= enough_waiting_;
    }
    stop_ += got;
    finds_stale_ = true;
    return true;
}

}  // namespace velm

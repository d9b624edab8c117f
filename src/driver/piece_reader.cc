#include "driver/piece_reader.h"

#include <cstdint>
#include <cstring>

#include "common/byte_classes.h"
#include "common/vector_unit.h"

#if VELM_X86_VECTORS
#include <emmintrin.h>
#endif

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
      block_(new unsigned char[kBlockSize]),
      start_(block_.get()),
      stop_(block_.get()),
      first_find_(stop_)
{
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
    next_find_[finder_count_] = finder(start_, stop_, settings_);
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

const unsigned char* PieceReader::piece_end() const
{
    const size_t available = static_cast<size_t>(stop_ - start_);
    const size_t window = available < kPieceLimit ? available : kPieceLimit;
    if (const void* lf = std::memchr(start_, LF, window))
        return static_cast<const unsigned char*>(lf) + 1;
    if (available >= kPieceLimit || (at_end_ && available > 0))
        return start_ + window;
    return nullptr;
}

#if VELM_X86_VECTORS

namespace {

/// One bit per byte of the sixteen at p, set where it is an LF.
inline uint64_t lf_bits(const unsigned char* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(LF)))));
}

}  // namespace

#endif

void PieceReader::skip_crlf_pieces()
{
#if VELM_X86_VECTORS
    // The LFs of 64 bytes at a time, taken one by one from a bit mask, each
    // ending a piece that is quiet when it ends in CR LF and is no longer
    // than a piece can be; every byte loaded lies before first_find_.
    const unsigned char* piece = start_;
    for (const unsigned char* p = start_; first_find_ - p >= 64; p += 64) {
        uint64_t mask = lf_bits(p) | lf_bits(p + 16) << 16 | lf_bits(p + 32) << 32 | lf_bits(p + 48) << 48;
        while (mask != 0) {
            const unsigned char* const at = p + __builtin_ctzll(mask);
            if (at - piece >= static_cast<ptrdiff_t>(kPieceLimit) || at == piece || at[-1] != CR) {
                start_ = piece;
                return;
            }
            piece = at + 1;
            mask &= mask - 1;
        }
        if (p + 64 - piece >= static_cast<ptrdiff_t>(kPieceLimit))
            break;  // a longer line: next() cuts it
    }
    start_ = piece;
#endif
}

bool PieceReader::next(const unsigned char*& piece, size_t& length)
{
    for (;;) {
        const unsigned char* end = piece_end();
        if (end != nullptr) {
            piece = start_;
            // A quiet run goes on while its pieces end before the first find
            // and end normally; the finds all lie behind it, so none needs a
            // new search.
            run_ = gather_ && end <= first_find_ && ends_normally(start_, static_cast<size_t>(end - start_));
            if (run_) {
                do {
                    start_ = end;
                    skip_crlf_pieces();
                } while ((end = piece_end()) != nullptr && end <= first_find_ &&
                         ends_normally(start_, static_cast<size_t>(end - start_)));
                length = static_cast<size_t>(start_ - piece);
                hits_ = 0;
                return true;
            }
            length = static_cast<size_t>(end - start_);
            start_ = end;
            // Every find lies at or after the piece's start; those before its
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
        if (at_end_ || error_ != 0)
            return false;
        // Not a whole piece left: keep the partial one at the front of the
        // block and read more behind it.
        const size_t available = static_cast<size_t>(stop_ - start_);
        std::memmove(block_.get(), start_, available);
        start_ = block_.get();
        stop_ = block_.get() + available;
        const long got = platform::read_bytes(input_, stop_, kBlockSize - available, error_);
        if (got < 0)
            return false;
        if (got == 0)
            at_end_ = true;
        stop_ += got;
        search_finders(true);
    }
}

}  // namespace velm

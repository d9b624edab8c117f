#ifndef VELM_REPLACE_BYTE_SEARCH_H
#define VELM_REPLACE_BYTE_SEARCH_H

// The one substring search of the program, the two-way algorithm: linear
// time whatever the bytes are, constant space, no allocation.

#include <cstddef>
#include <cstdint>

namespace velm {

/// A needle prepared for the two-way search: its critical factorization and
/// the period that goes with it. Preparing looks at no more than 5 m bytes of
/// a needle of m bytes (work() counts them) and allocates nothing; the object
/// holds a pointer to the needle, which must not change while it is used.
///
/// Worst case of find over a text of n bytes: it compares no more than 2 n
/// bytes of the text with the needle, overlapping occurrences and the ones
/// the caller turns down included, and never looks at a byte before text.
class TwoWayNeedle {
public:
    TwoWayNeedle() = default;
    /// needle has m >= 1 bytes.
    TwoWayNeedle(const unsigned char* needle, size_t m);

    /// Offers the occurrences in text[0, n), left to right, overlapping ones
    /// included, to accept(position) until it returns true; returns the
    /// position it took, or null. Adds the bytes compared to work.
    template <typename Accept>
    const unsigned char* find(const unsigned char* text, size_t n, Accept&& accept, uint64_t& work) const;

    /// The bytes of the needle looked at in preparing it.
    uint64_t work() const { return work_; }

private:
    const unsigned char* x_ = nullptr;
    std::ptrdiff_t m_ = 0;
    /// The critical position: the needle splits behind x_[ell_].
    std::ptrdiff_t ell_ = -1;
    /// The shift after a match of the right half.
    std::ptrdiff_t shift_ = 1;
    /// The left half recurs one period on: after a shift the bytes already
    /// matched are remembered, which keeps a periodic needle linear.
    bool periodic_ = false;
    uint64_t work_ = 0;
};

/// The first place in text[0, n) where all m bytes of needle stand in order,
/// or null. m must be at least 1. A quick scan for the first and the last
/// byte, which hands the rest of the text to the two-way search once its
/// compares pass four bytes per byte scanned: linear in n + m whatever the
/// bytes are, and nothing allocated.
const unsigned char* find_bytes(const unsigned char* text, size_t n, const unsigned char* needle,
                                size_t m);

/// The same search done by the two-way algorithm alone.
const unsigned char* find_bytes_two_way(const unsigned char* text, size_t n,
                                        const unsigned char* needle, size_t m);

template <typename Accept>
const unsigned char* TwoWayNeedle::find(const unsigned char* y, size_t n_bytes, Accept&& accept,
                                        uint64_t& work) const
{
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(n_bytes);
    const std::ptrdiff_t m = m_;
    const std::ptrdiff_t ell = ell_;
    const unsigned char* const x = x_;
    // j: where the window starts; memory: the bytes of the needle known to
    // match from the window's start (-1: none), kept over a periodic shift.
    std::ptrdiff_t j = 0;
    std::ptrdiff_t memory = -1;
    while (j <= n - m) {
        // The right half, left to right.
        std::ptrdiff_t i = (ell > memory ? ell : memory) + 1;
        const std::ptrdiff_t right_from = i;
        while (i < m && x[i] == y[i + j])
            ++i;
        work += static_cast<uint64_t>(i - right_from + (i < m ? 1 : 0));
        if (i < m) {
            j += i - ell;
            memory = -1;
            continue;
        }
        // The left half, right to left, down to what is remembered.
        i = ell;
        while (i > memory && x[i] == y[i + j])
            --i;
        work += static_cast<uint64_t>(ell - i + (i > memory ? 1 : 0));
        if (i <= memory && accept(y + j))
            return y + j;
        j += shift_;
        memory = periodic_ ? m - shift_ - 1 : -1;
    }
    return nullptr;
}

}  // namespace velm

#endif

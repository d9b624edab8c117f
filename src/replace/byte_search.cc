#include "replace/byte_search.h"

#include <cstring>

namespace velm {

namespace {

/// The maximal suffix of needle under the byte order (or under its reverse)
/// and the period of that suffix: the critical factorization of the two-way
/// algorithm is the later of the two. Returns the position before the suffix
/// (-1 for the whole needle); adds the bytes compared to work, fewer than 2 m.
std::ptrdiff_t maximal_suffix(const unsigned char* x, std::ptrdiff_t m, bool reversed,
                              std::ptrdiff_t& period, uint64_t& work)
{
    std::ptrdiff_t ms = -1;  // the suffix begins behind ms
    std::ptrdiff_t j = 0;    // the candidate suffix begins behind j
    std::ptrdiff_t k = 1;
    std::ptrdiff_t p = 1;
    while (j + k < m) {
        const unsigned char a = x[j + k];
        const unsigned char b = x[ms + k];
        ++work;
        if (reversed ? a > b : a < b) {
            j += k;
            k = 1;
            p = j - ms;
        } else if (a == b) {
            if (k != p) {
                ++k;
            } else {
                j += p;
                k = 1;
            }
        } else {
            ms = j;
            j = ms + 1;
            k = p = 1;
        }
    }
    period = p;
    return ms;
}

}  // namespace

TwoWayNeedle::TwoWayNeedle(const unsigned char* needle, size_t m)
    : x_(needle), m_(static_cast<std::ptrdiff_t>(m))
{
    std::ptrdiff_t p = 0;
    std::ptrdiff_t q = 0;
    const std::ptrdiff_t i_normal = maximal_suffix(x_, m_, false, p, work_);
    const std::ptrdiff_t i_reversed = maximal_suffix(x_, m_, true, q, work_);
    ell_ = i_normal;
    shift_ = p;
    if (i_reversed > i_normal) {
        ell_ = i_reversed;
        shift_ = q;
    }
    // Periodic when the left half recurs one period on; otherwise no
    // occurrence starts closer than the longer half plus one.
    work_ += static_cast<uint64_t>(ell_ + 1);
    periodic_ = std::memcmp(x_, x_ + shift_, static_cast<size_t>(ell_ + 1)) == 0;
    if (!periodic_) {
        const std::ptrdiff_t left = ell_ + 1;
        const std::ptrdiff_t right = m_ - ell_ - 1;
        shift_ = (left > right ? left : right) + 1;
    }
}

const unsigned char* find_bytes_two_way(const unsigned char* text, size_t n, const unsigned char* needle,
                                        size_t m)
{
    if (m == 0 || m > n)
        return m == 0 ? text : nullptr;
    uint64_t work = 0;
    return TwoWayNeedle(needle, m).find(text, n, [](const unsigned char*) { return true; }, work);
}

const unsigned char* find_bytes(const unsigned char* text, size_t n, const unsigned char* needle,
                                size_t m)
{
    if (m == 0)
        return text;
    if (m > n)
        return nullptr;
    if (m == 1)
        return static_cast<const unsigned char*>(std::memchr(text, needle[0], n));

    // Quick scan: memchr to the next first byte, then the last byte, then the
    // rest. A needle whose first bytes recur in the text (a run of one byte,
    // say) could make this quadratic, so the compare work is counted: once it
    // passes a few bytes per byte scanned, the rest of the text is left to the
    // two-way search, which is linear.
    const unsigned char first = needle[0];
    const unsigned char last = needle[m - 1];
    const unsigned char* p = text;
    const unsigned char* const stop = text + (n - m) + 1;  // last start + 1
    size_t work = 0;
    while (p < stop) {
        p = static_cast<const unsigned char*>(std::memchr(p, first, static_cast<size_t>(stop - p)));
        if (p == nullptr)
            return nullptr;
        if (p[m - 1] == last) {
            if (std::memcmp(p + 1, needle + 1, m - 2) == 0)
                return p;
            work += m;
        } else {
            ++work;
        }
        ++p;
        if (work > 256 + 4 * static_cast<size_t>(p - text))
            return find_bytes_two_way(p, n - static_cast<size_t>(p - text), needle, m);
    }
    return nullptr;
}

}  // namespace velm

#include "replace/byte_search.h"

#include <cstring>


namespace velm {

namespace {

/// The maximal suffix of needle under the byte order (or under its reverse)
/// and the period of that suffix: the critical factorization of the two-way
/// algorithm is the later of the two. Returns the position before the suffix
/// (-1 for the whole needle).
std::ptrdiff_t maximal_suffix(const unsigned char* x, std::ptrdiff_t m, bool reversed,
                              std::ptrdiff_t& period)
{
    std::ptrdiff_t ms = -1;  // the suffix begins behind ms
    std::ptrdiff_t j = 0;    // the candidate suffix begins behind j
    std::ptrdiff_t k = 1;
    std::ptrdiff_t p = 1;
    while (j + k < m) {
        const unsigned char a = x[j + k];
        const unsigned char b = x[ms + k];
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

const unsigned char* find_bytes_two_way(const unsigned char* y, size_t n_bytes,
                                        const unsigned char* x, size_t m_bytes)
{
    if (m_bytes == 0 || m_bytes > n_bytes)
        return m_bytes == 0 ? y : nullptr;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(n_bytes);
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(m_bytes);

    std::ptrdiff_t p = 0;
    std::ptrdiff_t q = 0;
    const std::ptrdiff_t i_normal = maximal_suffix(x, m, false, p);
    const std::ptrdiff_t i_reversed = maximal_suffix(x, m, true, q);
    std::ptrdiff_t ell = i_normal;
    std::ptrdiff_t per = p;
    if (i_reversed > i_normal) {
        ell = i_reversed;
        per = q;
    }

    if (std::memcmp(x, x + per, static_cast<size_t>(ell + 1)) == 0) {
        // The needle is periodic: after a partial match of the right half the
        // shift is the period, and the bytes already matched are remembered.
        std::ptrdiff_t j = 0;
        std::ptrdiff_t memory = -1;
        while (j <= n - m) {
            std::ptrdiff_t i = (ell > memory ? ell : memory) + 1;
            while (i < m && x[i] == y[i + j])
                ++i;
            if (i >= m) {
                i = ell;
                while (i > memory && x[i] == y[i + j])
                    --i;
                if (i <= memory)
                    return y + j;
                j += per;
                memory = m - per - 1;
            } else {
                j += i - ell;
                memory = -1;
            }
        }
    } else {
        const std::ptrdiff_t left = ell + 1;
        const std::ptrdiff_t right = m - ell - 1;
        per = (left > right ? left : right) + 1;
        std::ptrdiff_t j = 0;
        while (j <= n - m) {
            std::ptrdiff_t i = ell + 1;
            while (i < m && x[i] == y[i + j])
                ++i;
            if (i >= m) {
                i = ell;
                while (i >= 0 && x[i] == y[i + j])
                    --i;
                if (i < 0)
                    return y + j;
                j += per;
            } else {
                j += i - ell;
            }
        }
    }
    return nullptr;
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

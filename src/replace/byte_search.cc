#include "replace/byte_search.h"

#include <cstring>

#include "common/byte_classes.h"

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

bool ends_inside_character(const unsigned char* source, size_t n)
{
    size_t i = 0;
    while (i < n)
        i += is_sjis_lead(source[i]) ? 2 : 1;
    return i > n;
}

WholeCharacterFinder::WholeCharacterFinder(const unsigned char* line, const unsigned char* end,
                                           const unsigned char* source, size_t n)
    : line_(line), end_(end), source_(source), n_(n), ends_inside_(ends_inside_character(source, n)),
      boundary_(line)
{
}

bool WholeCharacterFinder::starts_character(const unsigned char* c)
{
    if (is_char_boundary(boundary_, c)) {
        boundary_ = c;
        return true;
    }
    // c is the second byte of the character that begins right before it, so
    // that character ends behind c.
    boundary_ = c + 1;
    return false;
}

const unsigned char* WholeCharacterFinder::next(const unsigned char* from)
{
    if (static_cast<size_t>(end_ - from) < n_)
        return nullptr;
    boundary_ = from;
    if (ends_inside_) {
        // The source's last character is a lead byte without its partner: in
        // the line that byte takes the next one along, unless it is the
        // line's last byte. So the one place left is the end of the line.
        const unsigned char* const c = end_ - n_;
        if (std::memcmp(c, source_, n_) == 0 && starts_character(c))
            return c;
        return nullptr;
    }
    // A source whose walk ends on its last byte ends at a boundary wherever
    // it starts at one: only the start needs judging.
    if (scanning_)
        return next_by_scan(from);
    const unsigned char* p = from;
    while (const unsigned char* c = find_bytes(p, static_cast<size_t>(end_ - p), source_, n_)) {
        if (starts_character(c))
            return c;
        // Rejected candidates may overlap (a periodic source in a run of
        // lead bytes), and each costs a compare of the whole source: once
        // that work passes a few bytes per byte of the line, the scan takes
        // over for good.
        rejected_work_ += n_;
        p = c + 1;
        if (rejected_work_ > 256 + 4 * static_cast<size_t>(p - line_)) {
            scanning_ = true;
            return next_by_scan(p);
        }
        if (static_cast<size_t>(end_ - p) < n_)
            break;
    }
    return nullptr;
}

const unsigned char* WholeCharacterFinder::next_by_scan(const unsigned char* from)
{
    if (failure_.empty()) {
        // failure_[i]: the length of the longest proper prefix of the first
        // i + 1 bytes of the source that is also a suffix of them.
        failure_.assign(n_, 0);
        size_t k = 0;
        for (size_t i = 1; i < n_; ++i) {
            while (k > 0 && source_[i] != source_[k])
                k = failure_[k - 1];
            if (source_[i] == source_[k])
                ++k;
            failure_[i] = k;
        }
    }
    size_t matched = 0;
    for (const unsigned char* p = from; p != end_; ++p) {
        while (matched > 0 && *p != source_[matched])
            matched = failure_[matched - 1];
        if (*p == source_[matched])
            ++matched;
        if (matched == n_) {
            const unsigned char* const c = p + 1 - n_;
            if (starts_character(c))
                return c;
            matched = failure_[matched - 1];
        }
    }
    return nullptr;
}

}  // namespace velm

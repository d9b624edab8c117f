#include "replace/whole_character_finder.h"

#include <cstring>

#include "common/byte_classes.h"
#include "common/byte_scan.h"

namespace velm {

bool ends_inside_character(const unsigned char* source, size_t n)
{
    size_t i = 0;
    while (i < n)
        i += is_sjis_lead(source[i]) ? 2 : 1;
    return i > n;
}

WholeCharacterFinder::WholeCharacterFinder(const unsigned char* line, const unsigned char* end,
                                           const unsigned char* source, size_t n)
    : WholeCharacterFinder(line, end, source, n, ends_inside_character(source, n))
{
}

WholeCharacterFinder::WholeCharacterFinder(const unsigned char* line, const unsigned char* end,
                                           const unsigned char* source, size_t n, bool ends_inside)
    : line_(line), end_(end), source_(source), n_(n), ends_inside_(ends_inside), boundary_(line)
{
}

bool WholeCharacterFinder::starts_character(const unsigned char* c)
{
    work_ += static_cast<uint64_t>(c - boundary_);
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
        work_ += n_;
        if (std::memcmp(c, source_, n_) == 0 && starts_character(c))
            return c;
        return nullptr;
    }
    // A source whose walk ends on its last byte ends at a boundary wherever
    // it starts at one: only the start needs judging.
    return scanning_ ? next_by_scan(from) : next_by_candidates(from);
}

const unsigned char* WholeCharacterFinder::next_by_candidates(const unsigned char* from)
{
    const unsigned char* p = from;
    const unsigned char* const last = end_ - n_;  // the last place an occurrence can start
    while (p <= last) {
        const unsigned char* const c =
            n_ == 1 ? find_first(p, last + 1, source_[0]) : find_pair(p, last + 2, source_[0], source_[1]);
        work_ += static_cast<uint64_t>(c - p);
        if (c > last)
            return nullptr;
        work_ += n_;
        if (std::memcmp(c, source_, n_) == 0 && starts_character(c))
            return c;
        // Rejected candidates may overlap (a periodic source in a run of
        // lead bytes): once their compares pass a few bytes per byte of the
        // line, the scan takes over for good.
        rejected_work_ += n_;
        p = c + 1;
        if (rejected_work_ > 256 + 4 * static_cast<uint64_t>(p - line_)) {
            scanning_ = true;
            needle_ = TwoWayNeedle(source_, n_);
            work_ += needle_.work();
            return next_by_scan(p);
        }
    }
    return nullptr;
}

const unsigned char* WholeCharacterFinder::next_by_scan(const unsigned char* from)
{
    // Every occurrence the search meets is offered in turn, overlapping ones
    // too, so one that starts inside a character never hides the next.
    return needle_.find(
        from, static_cast<size_t>(end_ - from), [this](const unsigned char* c) { return starts_character(c); },
        work_);
}

}  // namespace velm

#ifndef VELM_REPLACE_WHOLE_CHARACTER_FINDER_H
#define VELM_REPLACE_WHOLE_CHARACTER_FINDER_H

// The search of x and D for a source that stands in a line as whole
// characters, and the test of a source that ends on a lone lead byte.

#include <cstddef>
#include <cstdint>

#include "replace/byte_search.h"

namespace velm {

/// True when the Shift-JIS walk over the n bytes of source, from its first
/// byte, ends on a lead byte standing alone: such a source, put into a line,
/// ends at a character boundary only where it ends the line.
bool ends_inside_character(const unsigned char* source, size_t n);

/// Finds, left to right and without overlap, the occurrences of a source in
/// one line that begin and end at character boundaries of the line (the
/// Shift-JIS walk from the line's first byte: a lead byte 0x81-0x9F or
/// 0xE0-0xFC and the byte after it are one character, a lead byte that is the
/// line's last byte is one of its own, every other byte is one).
///
/// Worst case, over all the calls of one finder: it looks at no more than
/// 8 n + 3 m + 256 bytes of a line of n bytes and a source of m (work()
/// counts them), whatever the bytes are. Candidates come from a vector scan
/// for the source's first two bytes and are compared whole; once the compares
/// of rejected candidates pass four bytes per byte of the line, the two-way
/// search (byte_search.h) takes over for the rest of the line. A candidate is
/// judged by the run of lead-range bytes right before it, back to the last
/// known boundary, so no byte is looked back at twice. Nothing is allocated.
///
/// The finder holds pointers into the line and the source, which must not
/// change while it is used.
class WholeCharacterFinder {
public:
    /// The line is [line, end); the source (n >= 1 bytes) is not copied.
    WholeCharacterFinder(const unsigned char* line, const unsigned char* end, const unsigned char* source,
                         size_t n);
    /// The same for a source whose ends_inside_character is known already.
    WholeCharacterFinder(const unsigned char* line, const unsigned char* end, const unsigned char* source,
                         size_t n, bool ends_inside);

    /// The first occurrence that starts at or after from, or null. from must be
    /// a character boundary: the line's start, or the end of an occurrence
    /// this finder gave.
    const unsigned char* next(const unsigned char* from);

    /// The bytes looked at so far, of the line and of the source.
    uint64_t work() const { return work_; }

private:
    /// True when c starts a character; moves the known boundary up to c or,
    /// when c is a second byte, behind it. Candidates come in rising order.
    bool starts_character(const unsigned char* c);
    const unsigned char* next_by_candidates(const unsigned char* from);
    /// The rest of the search by the two-way search.
    const unsigned char* next_by_scan(const unsigned char* from);

    const unsigned char* const line_;
    const unsigned char* const end_;
    const unsigned char* const source_;
    const size_t n_;
    const bool ends_inside_;
    const unsigned char* boundary_;
    uint64_t work_ = 0;
    /// The compares of rejected candidates, which decide the switch to the scan.
    uint64_t rejected_work_ = 0;
    /// Set once the two-way search has taken over, with the source prepared for it.
    bool scanning_ = false;
    TwoWayNeedle needle_;
};

}  // namespace velm

#endif

#ifndef VELM_REPLACE_BYTE_SEARCH_H
#define VELM_REPLACE_BYTE_SEARCH_H

#include <cstddef>
#include <vector>

namespace velm {

/// The first place in text[0, n) where all m bytes of needle stand in order,
/// or null. m must be at least 1. Linear in n + m whatever the bytes are.
const unsigned char* find_bytes(const unsigned char* text, size_t n, const unsigned char* needle,
                                size_t m);

/// The same search done by the two-way algorithm alone: no allocation, linear
/// time. find_bytes falls back on it when its quick scan does too much work.
const unsigned char* find_bytes_two_way(const unsigned char* text, size_t n,
                                        const unsigned char* needle, size_t m);

/// True when the Shift-JIS walk over the n bytes of source, from its first
/// byte, ends on a lead byte standing alone: such a source, put into a line,
/// ends at a character boundary only where it ends the line.
bool ends_inside_character(const unsigned char* source, size_t n);

/// Finds, left to right and without overlap, the occurrences of a source in
/// one line that begin and end at character boundaries of the line (the
/// Shift-JIS walk from the line's first byte: a lead byte 0x81-0x9F or
/// 0xE0-0xFC and the byte after it are one character, a lead byte that is the
/// line's last byte is one of its own, every other byte is one). Each
/// candidate of the byte search is judged by the run of lead-range bytes right
/// before it, back to the last known boundary, so no byte is looked back at
/// twice; a line full of rejected candidates is searched in linear time all
/// the same. The finder holds pointers into the line and the source, which
/// must not change while it is used.
class WholeCharacterFinder {
public:
    /// The line is [line, end); the source (n >= 1 bytes) is not copied.
    WholeCharacterFinder(const unsigned char* line, const unsigned char* end, const unsigned char* source,
                         size_t n);

    /// The first occurrence that starts at or after from, or null. from must be
    /// a character boundary: the line's start, or the end of an occurrence
    /// this finder gave.
    const unsigned char* next(const unsigned char* from);

private:
    /// True when c starts a character; moves the known boundary up to c or,
    /// when c is a second byte, behind it. Candidates come in rising order.
    bool starts_character(const unsigned char* c);
    /// The rest of the search by a scan that never moves back (the failure
    /// table of the source, built on first use).
    const unsigned char* next_by_scan(const unsigned char* from);

    const unsigned char* const line_;
    const unsigned char* const end_;
    const unsigned char* const source_;
    const size_t n_;
    const bool ends_inside_;
    const unsigned char* boundary_;
    size_t rejected_work_ = 0;
    bool scanning_ = false;
    std::vector<size_t> failure_;
};

}  // namespace velm

#endif

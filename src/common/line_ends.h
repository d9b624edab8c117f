#ifndef VELM_COMMON_LINE_ENDS_H
#define VELM_COMMON_LINE_ENDS_H

// The one rule for a line's end, for everything that reads lines: a line's
// last CR LF, LF or CR is its line end, and a CR anywhere else is a byte of
// its text. The line loop gives every line end as CR LF.

#include <cstddef>

#include "common/byte_classes.h"

namespace velm {

/// The line end the line loop writes.
inline constexpr unsigned char kCrLf[2] = {CR, LF};

/// The bytes of the line at p (n bytes) that come before its line end.
inline size_t line_text_size(const unsigned char* p, size_t n)
{
    if (n == 0)
        return 0;
    const unsigned char last = p[n - 1];
    if (last == LF)
        return n >= 2 && p[n - 2] == CR ? n - 2 : n - 1;
    return last == CR ? n - 1 : n;
}

/// True when a line of n bytes, text of them before its line end
/// (line_text_size), ends as the line loop writes it: in CR LF, or without a
/// line end. Such a line is left as it is.
inline bool is_written_form(size_t text, size_t n) { return text == n || n - text == 2; }

/// The same for the line at p (n bytes).
inline bool line_end_is_written_form(const unsigned char* p, size_t n)
{
    return is_written_form(line_text_size(p, n), n);
}

}  // namespace velm

#endif

#ifndef VELM_COMMON_BYTE_CLASSES_H
#define VELM_COMMON_BYTE_CLASSES_H

// Byte names and byte classes. Every test here is on one byte alone and uses no
// locale: text is Shift-JIS, and bytes 0x80-0xFF belong to no ASCII class.

#include <cstddef>
#include <cstring>

namespace velm {

constexpr unsigned char NUL = 0x00;
constexpr unsigned char BEL = 0x07;
constexpr unsigned char BS = 0x08;
constexpr unsigned char TAB = 0x09;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char FF = 0x0C;
constexpr unsigned char CR = 0x0D;
constexpr unsigned char CTRL_Z = 0x1A;
constexpr unsigned char ESC = 0x1B;
constexpr unsigned char SP = 0x20;
constexpr unsigned char DEL = 0x7F;
constexpr unsigned char BACKSLASH = 0x5C;

/// True for a Shift-JIS lead byte (0x81-0x9F, 0xE0-0xFC): it and the byte after
/// it form one double-byte character.
constexpr bool is_sjis_lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

/// True when p starts a character of Shift-JIS text in which `boundary`
/// (at or before p) is known to start one. The position after any byte that
/// is no lead byte is a boundary (that byte ends a character, alone or as a
/// second byte), and the lead-range bytes between such a position and p pair
/// up among themselves, so p starts a character exactly when the run of
/// lead-range bytes right before it, back to `boundary`, is of even length.
/// Looks only at that run, never before `boundary`.
inline bool is_char_boundary(const unsigned char* boundary, const unsigned char* p)
{
    const unsigned char* leads = p;
    while (leads != boundary && is_sjis_lead(leads[-1]))
        --leads;
    return ((p - leads) & 1) == 0;
}

/// The last position at or before p where a character of Shift-JIS text
/// begins, in text in which `boundary` (at or before p) begins one: p, or
/// p - 1 when p is the second byte of a double-byte character. When p starts
/// no character, the run of lead-range bytes right before it is of odd
/// length (see is_char_boundary), so p[-1] belongs to it and the run right
/// before p - 1 is one shorter, of even length: p - 1 starts a character, the
/// lead byte that p is the second byte of. Looks at the same bytes as
/// is_char_boundary, never before `boundary`.
inline const unsigned char* char_start_at_or_before(const unsigned char* boundary, const unsigned char* p)
{
    return is_char_boundary(boundary, p) ? p : p - 1;
}

/// Control codes are 0x00-0x1F and 0x7F.
constexpr bool is_control_code(unsigned char c) { return c < 0x20 || c == DEL; }

/// Letters are A-Z and a-z only.
constexpr bool is_letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

/// A space or a TAB: the white space that the white-space cuts remove.
constexpr bool is_blank(unsigned char c) { return c == SP || c == TAB; }

}  // namespace velm

#endif

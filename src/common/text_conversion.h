#ifndef VELM_COMMON_TEXT_CONVERSION_H
#define VELM_COMMON_TEXT_CONVERSION_H

// Converting text between Shift-JIS, UTF-8 and EUC-JP by velm's own tables
// (conversion_tables.inc), the same on every system.
//
// Shift-JIS is CP932, the NEC and IBM extensions and the user-defined area
// included. EUC-JP's two-byte codes are the rows of JIS X 0208 and NEC's row
// 13, each the character that Shift-JIS has at the same row and cell, so the
// three encodings agree on every character they share; 0x8F and two bytes
// are JIS X 0212, 0x8E and one byte the half-width katakana.
//
// What the target cannot write (an emoji in Shift-JIS, a small Roman
// numeral of CP932's IBM rows in EUC-JP), and a byte that begins no character of the source, is written as
// the replacement mark of the target: the geta mark U+3013 in Shift-JIS
// (0x81 0xAC) and EUC-JP (0xA2 0xAE), U+FFFD in UTF-8, and counted. After a
// byte that begins no character the next byte is read anew, as Python's
// codecs read it, so a broken byte never takes text after it along:
//   - Shift-JIS: a lead byte begins a character only with a second byte
//     (0x40-0x7E, 0x80-0xFC) that makes one with it in CP932: 0x85 0x40 is
//     a mark and @. A byte 0x80-0xFF that is no lead byte is a character
//     alone when CP932 has it (0x80, 0xA0-0xDF, 0xFD-0xFF).
//   - EUC-JP: 0x8E begins a character with a byte of 0xA1-0xDF, 0x8F with
//     two bytes of 0xA1-0xFE that JIS X 0212 has, a byte of 0xA1-0xFE with
//     one that EUC-JP's rows have there; no other byte of 0x80-0xFF begins
//     one.
//   - UTF-8: a valid sequence is shortest, no surrogate, at most U+10FFFF;
//     every byte that begins none, or one cut short, is one mark.
//
// Whole lines: every call starts in the state of a character's start and
// ends with the range, and a character is never carried from one call to
// the next. A caller that gives whole lines (each up to and with its LF, or
// the input's last bytes) never splits a character, since an LF is never
// part of a character in any of the three encodings; so does one that cuts
// a long line only where a character of the source begins. A range that
// ends inside a character converts its bytes as broken ones.
//
// A byte-order mark is the caller's: the converter converts U+FEFF like any
// other character (Shift-JIS and EUC-JP cannot write it). A caller that
// keeps the mark of a UTF-8 input in UTF-8 output and drops it otherwise
// tests the input's first bytes with begins_with_utf8_bom and converts what
// follows it.

#include <cstddef>
#include <string>

#include "common/text_encoding.h"

namespace velm {

/// The UTF-8 byte-order mark, U+FEFF: 0xEF 0xBB 0xBF.
constexpr std::size_t utf8_bom_size = 3;

/// True when [begin, end) begins with the UTF-8 byte-order mark.
bool begins_with_utf8_bom(const unsigned char* begin, const unsigned char* end);

/// The most bytes that converting `size` bytes can give, in any direction:
/// a byte of the source gives at most three (a half-width katakana or a
/// broken byte in UTF-8).
constexpr std::size_t max_converted_size(std::size_t size) { return 3 * size; }

struct ConversionResult {
    unsigned char* end;  ///< one past the last byte written
    std::size_t marks;   ///< characters written as the replacement mark
};

/// Converts [begin, end) from `from` to `to` into `out`, which must have room
/// for max_converted_size(end - begin) bytes. The same encoding on both
/// sides is a conversion too: it writes each character as the tables write
/// it (in Shift-JIS, 0xFB 0xFC becomes 0xEE 0xE0, the code the cp932 codec
/// writes for U+9AD9) and marks what is broken.
ConversionResult convert_text(Encoding from, Encoding to, const unsigned char* begin,
                              const unsigned char* end, unsigned char* out);

/// The same, appended to `out`; returns the number of marks.
std::size_t convert_text(Encoding from, Encoding to, const std::string& text, std::string& out);

/// A single character's code in each encoding, as the tables give it
/// (for the messages and typed strings that convert one character at a time,
/// and for the tests). Return false when the character has none.
bool unicode_of_sjis(unsigned code, char32_t& cp);     ///< code: one byte, or lead << 8 | trail
bool sjis_of_unicode(char32_t cp, unsigned& code);     ///< one byte below 0x100, else two
bool unicode_of_euc_jp(unsigned code, char32_t& cp);   ///< code: 1, 2 or 3 bytes, big-endian
bool euc_jp_of_unicode(char32_t cp, unsigned& code);   ///< as above

}  // namespace velm

#endif

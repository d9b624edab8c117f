#ifndef VELM_FILTERS_HALF_WIDTH_KANA_H
#define VELM_FILTERS_HALF_WIDTH_KANA_H

#include "common/byte_buffer.h"
#include "filters/filter_context.h"

namespace velm {

/// The first half-width katakana (0xA1-0xDF) of [p, end) read as Shift-JIS
/// from p, which starts a character: a byte of the range that is the second
/// byte of a double-byte character is none.
const unsigned char* find_half_width_kana(const unsigned char* p, const unsigned char* end);

/// k: turns every half-width katakana (0xA1-0xDF, punctuation and sound marks
/// included) into its double-byte character. A kana followed by a half-width
/// voiced or semi-voiced sound mark becomes the one character of the two
/// where there is one (ｶﾞ gives ガ); a mark that joins nothing becomes ゛ or
/// ゜. The line is walked in Shift-JIS characters, so the second byte of a
/// double-byte character is never taken for a kana.
void half_width_kana_to_full(LineBuffer& line, FilterContext& context);

}  // namespace velm

#endif

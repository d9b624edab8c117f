#ifndef VELM_FILTERS_JAPANESE_WRAP_H
#define VELM_FILTERS_JAPANESE_WRAP_H

#include "common/byte_buffer.h"
#include "filters/filter_context.h"

namespace velm {

/// The characters that no piece of the Japanese wrap may begin with, as
/// Shift-JIS bytes: the closing brackets and quotes ）］｝」』】〕〉》’” and )]}｣,
/// the punctuation 、。，．・：；？！ and their half-width forms ､｡,.･:;?!,
/// ゛゜ヽヾゝゞ々ー, the small kana ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ and
/// the half-width ｧｨｩｪｫｬｭｮｯｰ.
inline constexpr char kNoLineStart[] =
    "\x81\x6a\x81\x6e\x81\x70\x81\x76\x81\x78\x81\x7a\x81\x6c\x81\x72\x81\x74\x81\x66\x81\x68"
    ")]}\xa3"
    "\x81\x41\x81\x42\x81\x43\x81\x44\x81\x45\x81\x46\x81\x47\x81\x48\x81\x49"
    "\xa4\xa1,.\xa5:;?!"
    "\x81\x4a\x81\x4b\x81\x52\x81\x53\x81\x54\x81\x55\x81\x58\x81\x5b"
    "\x82\x9f\x82\xa1\x82\xa3\x82\xa5\x82\xa7\x82\xc1\x82\xe1\x82\xe3\x82\xe5\x82\xec"
    "\x83\x40\x83\x42\x83\x44\x83\x46\x83\x48\x83\x62\x83\x83\x83\x85\x83\x87\x83\x8e\x83\x95\x83\x96"
    "\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf\xb0";

/// The characters that no piece may end with, as Shift-JIS bytes: the
/// opening brackets and quotes （［｛「『【〔〈《‘“ and ([{｢.
inline constexpr char kNoLineEnd[] =
    "\x81\x69\x81\x6d\x81\x6f\x81\x75\x81\x77\x81\x79\x81\x6b\x81\x71\x81\x73\x81\x65\x81\x67"
    "([{\xa2";

/// W: wraps the text of the line like w (the line end neither counted nor
/// broken, a double-byte character never split), and moves each break so
/// that, where it can, no piece begins with a character of kNoLineStart nor
/// ends with one of kNoLineEnd, and no unit that fits in a piece of its own
/// is split: a run of ASCII characters other than SP and TAB (a name, a
/// path, an address, a number), or a run of one of the leaders ‥ … and the
/// dash —. A longer unit is split where w splits it. One character of
/// kNoLineStart that falls at the start of a piece hangs at the end of the
/// piece before, past the length; blanks at a break stay at the end of the
/// piece before. No byte is dropped, and a piece holds at least one
/// character.
void wrap_japanese_line(LineBuffer& line, FilterContext& context);

}  // namespace velm

#endif

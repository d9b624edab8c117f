#ifndef VELM_FILTERS_CUT_FILTERS_H
#define VELM_FILTERS_CUT_FILTERS_H

#include "common/byte_buffer.h"
#include "filters/filter_context.h"

namespace velm {

/// e: removes escape sequences: ESC [ up to its final byte (0x40-0x7E), ESC ]
/// up to BEL or ESC "\", any other up to a letter, "*", or "=" and two bytes.
void cut_escape_sequences(LineBuffer& line, FilterContext& context);
/// b: carries out backspaces: a BS takes back the character output before it,
/// or one byte when another BS follows it. A run of BS that a space, a TAB or
/// the line's end follows takes nothing back, and the spaces right after it,
/// as many as the columns it went back over, are dropped.
void cut_backspaces(LineBuffer& line, FilterContext& context);
/// c: removes control codes other than TAB, LF, CR and ESC.
void cut_control_codes(LineBuffer& line, FilterContext& context);

}  // namespace velm

#endif

#ifndef VELM_FILTERS_CUT_FILTERS_H
#define VELM_FILTERS_CUT_FILTERS_H

#include "common/byte_buffer.h"

namespace velm {

/// e: removes escape sequences (ESC up to a letter, "*", or "=" and two bytes).
void cut_escape_sequences(LineBuffer& line);
/// b: carries out backspaces, each taking back the byte output before it.
void cut_backspaces(LineBuffer& line);
/// c: removes control codes other than TAB, LF, CR and ESC.
void cut_control_codes(LineBuffer& line);

}  // namespace velm

#endif

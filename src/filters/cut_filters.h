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

/// The first byte in [p, end) that c removes, or end. Reads no byte outside
/// the range; sixteen bytes at a time with SSE2, else as the portable one.
const unsigned char* find_dropped_control(const unsigned char* p, const unsigned char* end);
/// The same search in plain 64-bit words, eight bytes at a time.
const unsigned char* find_dropped_control_portable(const unsigned char* p, const unsigned char* end);

}  // namespace velm

#endif

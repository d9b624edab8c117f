#ifndef VELM_FILTERS_CUT_FILTERS_H
#define VELM_FILTERS_CUT_FILTERS_H

#include "common/byte_buffer.h"
#include "common/vector_unit.h"
#include "filters/filter_context.h"

namespace velm {

/// e: removes escape sequences (ESC up to a letter, "*", or "=" and two bytes).
void cut_escape_sequences(LineBuffer& line, FilterContext& context);
/// b: carries out backspaces, each taking back the byte output before it.
void cut_backspaces(LineBuffer& line, FilterContext& context);
/// c: removes control codes other than TAB, LF, CR and ESC.
void cut_control_codes(LineBuffer& line, FilterContext& context);

/// The first byte in [p, end) that c removes, or end, found with the widest
/// vector unit there is; it reads no byte outside the range.
const unsigned char* find_dropped_control(const unsigned char* p, const unsigned char* end);
/// The same search with the given unit (kNone: 64-bit words), or with plain
/// words where the build has no such unit; the unit must be one the
/// processor has.
const unsigned char* find_dropped_control_using(VectorUnit unit, const unsigned char* p, const unsigned char* end);

}  // namespace velm

#endif

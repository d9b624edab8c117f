#ifndef VELM_FILTERS_WHITE_SPACE_CUT_H
#define VELM_FILTERS_WHITE_SPACE_CUT_H

#include "common/byte_buffer.h"
#include "filters/filter_context.h"

namespace velm {

/// z: removes the spaces and TABs before the line end.
void cut_right_white_space(LineBuffer& line, FilterContext& context);
/// a: removes the spaces and TABs at the start of the line.
void cut_left_white_space(LineBuffer& line, FilterContext& context);

}  // namespace velm

#endif

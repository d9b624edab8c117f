#ifndef VELM_FILTERS_LINE_LAYOUT_H
#define VELM_FILTERS_LINE_LAYOUT_H

#include "common/byte_buffer.h"
#include "filters/filter_context.h"

namespace velm {

/// w: inserts CR LF so that no piece holds more than line_length bytes,
/// never splitting a double-byte character.
void wrap_line(LineBuffer& line, FilterContext& context);
/// C: indents the line to stand in the middle of line_length columns.
void center_line(LineBuffer& line, FilterContext& context);
/// R: indents the line to end at line_length.
void right_align_line(LineBuffer& line, FilterContext& context);

}  // namespace velm

#endif

#ifndef VELM_FILTERS_LINE_LAYOUT_H
#define VELM_FILTERS_LINE_LAYOUT_H

#include "common/byte_buffer.h"
#include "filters/filter_context.h"

namespace velm {

/// w: inserts CR LF into the text of the line so that no piece holds more
/// than line_length bytes, never splitting a double-byte character. The line
/// end (CR LF, or a CR or LF that ends the line) is neither counted nor
/// broken; it follows the last piece. A text that fits is left unchanged.
void wrap_line(LineBuffer& line, FilterContext& context);
/// C: indents the line to stand in the middle of line_length columns; the
/// line end is counted with the text.
void center_line(LineBuffer& line, FilterContext& context);
/// R: indents the line to end at line_length; the line end is counted with
/// the text.
void right_align_line(LineBuffer& line, FilterContext& context);

}  // namespace velm

#endif

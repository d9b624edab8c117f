#include "filters/line_layout.h"

namespace velm {

void wrap_line(LineBuffer&) {}
void center_line(LineBuffer&) {}
void right_align_line(LineBuffer&) {}

}  // namespace velm

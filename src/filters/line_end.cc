#include "filters/line_end.h"

namespace velm {

void cr_to_crlf(LineBuffer&) {}
void lf_to_crlf(LineBuffer&) {}
void zenkaku_space_to_spaces(LineBuffer&) {}

}  // namespace velm

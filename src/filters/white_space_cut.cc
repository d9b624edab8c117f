#include "filters/white_space_cut.h"

namespace velm {

void cut_right_white_space(LineBuffer&) {}
void cut_left_white_space(LineBuffer&) {}

}  // namespace velm

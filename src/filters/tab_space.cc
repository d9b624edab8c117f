#include "filters/tab_space.h"

namespace velm {

void tabs_to_spaces(LineBuffer&) {}
void spaces_to_tabs(LineBuffer&) {}

}  // namespace velm

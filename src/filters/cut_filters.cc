#include "filters/cut_filters.h"

namespace velm {

void cut_escape_sequences(LineBuffer&) {}
void cut_backspaces(LineBuffer&) {}
void cut_control_codes(LineBuffer&) {}

}  // namespace velm

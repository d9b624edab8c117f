#include "replace/escapes.h"

namespace velm {

void expand_escapes(std::string&) {}

}  // namespace velm

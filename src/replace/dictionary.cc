#include "replace/dictionary.h"

#include "common/filter_settings.h"

namespace velm {

void load_dictionary() { settings.dictionary.clear(); }

void apply_dictionary(LineBuffer&) {}

}  // namespace velm

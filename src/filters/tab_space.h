#ifndef VELM_FILTERS_TAB_SPACE_H
#define VELM_FILTERS_TAB_SPACE_H

#include "common/byte_buffer.h"

namespace velm {

/// d: expands every TAB into spaces up to the next tab stop of tab_width.
void tabs_to_spaces(LineBuffer& line);
/// t: replaces runs of spaces that reach a tab stop by TABs.
void spaces_to_tabs(LineBuffer& line);

}  // namespace velm

#endif

#ifndef VELM_FILTERS_LINE_END_H
#define VELM_FILTERS_LINE_END_H

#include "common/byte_buffer.h"

namespace velm {

/// m: writes an LF after every CR.
void cr_to_crlf(LineBuffer& line);
/// l: writes a CR before every LF.
void lf_to_crlf(LineBuffer& line);
/// j: turns every full-width space (0x81 0x40) into two spaces.
void zenkaku_space_to_spaces(LineBuffer& line);

}  // namespace velm

#endif

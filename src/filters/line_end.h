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

/// The first byte pair 0x81 0x40 that starts at or after p and ends by end,
/// taken as raw bytes (it may be the tail of another character), or end.
/// Sixteen bytes at a time with SSE2, else as the portable one.
const unsigned char* find_zenkaku_pair(const unsigned char* p, const unsigned char* end);
/// The same search with memchr for each 0x81.
const unsigned char* find_zenkaku_pair_portable(const unsigned char* p, const unsigned char* end);

}  // namespace velm

#endif

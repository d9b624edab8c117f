#ifndef VELM_FILTERS_LINE_END_H
#define VELM_FILTERS_LINE_END_H

#include "common/byte_buffer.h"
#include "filters/filter_context.h"

namespace velm {

/// m: writes an LF after every CR that no LF follows, so a bare CR becomes
/// CR LF and a CR LF stays as it is.
void cr_to_crlf(LineBuffer& line, FilterContext& context);
/// l: writes a CR before every LF that no CR precedes, so a bare LF becomes
/// CR LF and a CR LF stays as it is.
void lf_to_crlf(LineBuffer& line, FilterContext& context);
/// j: turns every full-width space (0x81 0x40) into two spaces.
void zenkaku_space_to_spaces(LineBuffer& line, FilterContext& context);

/// The first byte pair 0x81 0x40 that starts at or after p and ends by end,
/// taken as raw bytes (it may be the tail of another character), or end;
/// reading nothing outside.
const unsigned char* find_zenkaku_pair(const unsigned char* p, const unsigned char* end);

}  // namespace velm

#endif

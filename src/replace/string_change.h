#ifndef VELM_REPLACE_STRING_CHANGE_H
#define VELM_REPLACE_STRING_CHANGE_H

#include <string>

#include "common/byte_buffer.h"

namespace velm {

/// Stores the pair of an x option as typed and expands its escapes once.
/// Returns false, storing nothing, when the source expands to nothing.
bool set_string_change(const std::string& source, const std::string& destination);

/// x: replaces every occurrence of the expanded source of the string change.
void apply_string_change(LineBuffer& line);

/// Replaces every occurrence of source (not empty) in the line by destination,
/// from the left, never overlapping; a line without one is left untouched.
void replace_pair(LineBuffer& line, const std::string& source, const std::string& destination);

}  // namespace velm

#endif

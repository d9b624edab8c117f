#ifndef VELM_REPLACE_STRING_CHANGE_H
#define VELM_REPLACE_STRING_CHANGE_H

#include <cstddef>
#include <string>
#include <vector>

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

/// replace_pair on byte ranges; returns true when the line changed. An empty
/// source leaves the line as it is. When written is given, it receives the
/// place in the result where each destination was put, from the left.
bool replace_occurrences(LineBuffer& line, const unsigned char* source, size_t source_length,
                         const unsigned char* destination, size_t destination_length,
                         std::vector<size_t>* written = nullptr);

}  // namespace velm

#endif

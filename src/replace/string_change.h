#ifndef VELM_REPLACE_STRING_CHANGE_H
#define VELM_REPLACE_STRING_CHANGE_H

#include <cstddef>
#include <string>

#include "common/byte_buffer.h"
#include "common/filter_settings.h"
#include "filters/filter_context.h"

namespace velm {

/// Stores the pair of an x option in settings as typed and expands its
/// escapes once. Returns false, storing nothing, when the source expands to
/// nothing.
bool set_string_change(FilterSettings& settings, const std::string& source, const std::string& destination);

/// x: replaces every occurrence of the expanded source of the string change.
void apply_string_change(LineBuffer& line, FilterContext& context);

/// The first place at or after from where the bytes of the expanded source
/// of the string change stand, ending by stop, or stop. Character boundaries
/// are not judged, so it may find more than x changes, never less: x changes
/// no line in which it finds nothing.
const unsigned char* find_string_change_source(const unsigned char* from, const unsigned char* stop,
                                               const FilterSettings& settings);

/// The trigger of x with the given settings: find_string_change_source, or
/// null when the expanded source holds a CR or LF, which the line end step
/// could make.
TriggerFinder string_change_trigger(const FilterSettings& settings);

/// Replaces every occurrence of source (not empty) in the line by destination,
/// from the left, never overlapping; a line without one is left untouched.
/// An occurrence counts only where it begins and ends at a character boundary
/// of the line (its Shift-JIS walk from the first byte), so a source never
/// matches from the second byte of a double-byte character, nor ends inside
/// one; a lead byte that is the line's last byte is a character of its own.
void replace_pair(LineBuffer& line, FilterContext& context, const std::string& source,
                  const std::string& destination);

}  // namespace velm

#endif

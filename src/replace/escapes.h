#ifndef VELM_REPLACE_ESCAPES_H
#define VELM_REPLACE_ESCAPES_H

#include <cstddef>
#include <string>

namespace velm {

/// Replaces every backslash escape of the text by the byte it stands for,
/// walking in Shift-JIS characters. An escape that gives 0x00 ends the text,
/// and so does a NUL byte in it.
void expand_escapes(std::string& text);

/// The same on the first length bytes of a byte array, in place; returns the
/// length of the result. Reads nothing at or behind text[length].
size_t expand_escapes(unsigned char* text, size_t length);

}  // namespace velm

#endif

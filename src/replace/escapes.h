#ifndef VELM_REPLACE_ESCAPES_H
#define VELM_REPLACE_ESCAPES_H

#include <string>

namespace velm {

/// Replaces every backslash escape of the text by the byte it stands for,
/// walking in Shift-JIS characters. An escape that gives 0x00 ends the text.
void expand_escapes(std::string& text);

}  // namespace velm

#endif

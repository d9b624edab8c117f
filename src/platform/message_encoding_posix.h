#ifndef VELM_PLATFORM_MESSAGE_ENCODING_POSIX_H
#define VELM_PLATFORM_MESSAGE_ENCODING_POSIX_H

#include <string>

// The pieces of the POSIX message encoding that its tests reach.

namespace velm {
namespace platform {

/// The encoding that the Shift-JIS texts are converted to for a locale whose
/// character set is codeset (as nl_langinfo(CODESET) names it), or "" when
/// they go out as they are: the C and POSIX locales (ASCII) and the Shift-JIS
/// ones take the bytes themselves. The name is compared without regard to
/// case, '-' and '_' ("utf8" is "UTF-8").
std::string conversion_target(const char* codeset);

/// The Shift-JIS text as a reader whose locale has character set codeset sees
/// it: converted from code page 932 when conversion_target names an encoding
/// and every character of the text has a form there, otherwise the bytes as
/// they are.
std::string text_for_codeset(const char* codeset, const std::string& sjis_text);

}  // namespace platform
}  // namespace velm

#endif

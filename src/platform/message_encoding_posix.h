#ifndef VELM_PLATFORM_MESSAGE_ENCODING_POSIX_H
#define VELM_PLATFORM_MESSAGE_ENCODING_POSIX_H

#include <string>

#include "common/texts.h"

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

/// The language of the texts for these locale variables (null when unset):
/// Japanese when the first of them that is set and not empty begins with
/// "ja", English otherwise (the C and POSIX locales included).
Language language_for_locale(const char* lc_all, const char* lc_messages, const char* lang);

/// The character set that a locale's name gives, for a locale that cannot be
/// loaded: what follows its '.' up to an '@' ("ja_JP.UTF-8@x" gives "UTF-8"),
/// kept only when it names UTF-8 or Shift-JIS (SJIS, Shift_JIS, CP932, PCK);
/// "" otherwise, which stands for the C locale.
std::string codeset_of_locale_name(const char* name);

}  // namespace platform
}  // namespace velm

#endif

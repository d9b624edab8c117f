#ifndef VELM_COMMON_TEXTS_H
#define VELM_COMMON_TEXTS_H

#include <cstddef>
#include <vector>

namespace velm {

// The Japanese texts below are Shift-JIS bytes; they are written through
// the reporter, which converts them for the reader's locale. The English ones
// are ASCII.

/// The language of the program's fixed texts: Japanese when the user's locale
/// is a Japanese one, English otherwise.
enum class Language { kEnglish, kJapanese };

/// The usage text, in the order it is written. The first is a format in which
/// the program name stands for %s; the others are written as they stand.
constexpr size_t kUsageTextCount = 21;
extern const char* const kUsageTexts[kUsageTextCount];
extern const char* const kEnglishUsageTexts[kUsageTextCount];

/// The usage lines of the options added to the original set, written after
/// the usage text.
constexpr size_t kAddedUsageTextCount = 12;
extern const char* const kAddedUsageTexts[kAddedUsageTextCount];
extern const char* const kEnglishAddedUsageTexts[kAddedUsageTextCount];

/// Every usage line in the language, in the order they are written.
std::vector<const char*> usage_lines(Language language);

/// Written when the output file of a file argument cannot be opened.
extern const char* const kOutputOpenFailedText;
/// Written when an input file cannot be opened; it begins with a line feed.
extern const char* const kInputOpenFailedText;

/// The open-failure texts in the language, or null where it has none: in
/// English the line that names the file and the reason says it all.
const char* output_open_failed_text(Language language);
const char* input_open_failed_text(Language language);

}  // namespace velm

#endif

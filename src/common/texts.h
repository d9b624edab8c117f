#ifndef VELM_COMMON_TEXTS_H
#define VELM_COMMON_TEXTS_H

#include <cstddef>

namespace velm {

// The Japanese texts below are Shift-JIS bytes; they are written through
// the reporter, which converts them for the reader's locale.

/// The usage text, in the order it is written. The first is a format in which
/// the program name stands for %s; the others are written as they stand.
constexpr size_t kUsageTextCount = 21;
extern const char* const kUsageTexts[kUsageTextCount];

/// Written when the output file of a file argument cannot be opened.
extern const char* const kOutputOpenFailedText;
/// Written when an input file cannot be opened; it begins with a line feed.
extern const char* const kInputOpenFailedText;

}  // namespace velm

#endif

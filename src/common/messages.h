#ifndef VELM_COMMON_MESSAGES_H
#define VELM_COMMON_MESSAGES_H

#include <cstdio>
#include <string>

#include "common/portable.h"

namespace velm {

/// Exit statuses of the program.
constexpr int kExitSuccess = 0;
constexpr int kExitUsage = 1;    ///< usage text written, or an option value refused
constexpr int kExitFailure = 2;  ///< the run ended, but something failed on the way

/// Writes a text to standard error exactly as it stands.
void write_text(const char* text);

/// Writes one of the program's fixed Japanese texts (Shift-JIS bytes) to
/// stream, in the encoding of the reader's locale: converted to UTF-8 under a
/// UTF-8 locale, as it is under C, POSIX or a Shift-JIS locale. Only the fixed
/// texts go through here; a name inside a message is always written as it is.
void write_japanese_text(const char* text, std::FILE* stream = stderr);

/// printf-style write to standard error, for the fixed texts of the trace and
/// the messages whose wording is fixed.
void write_format(const char* format, ...) VELM_PRINTF_FORMAT(1, 2);

/// Writes "velm: " and the formatted message to standard error, ending it with
/// a line feed, and marks the run as failed.
void report_error(const char* format, ...) VELM_PRINTF_FORMAT(1, 2);

/// Marks the run as failed without a message (the caller has written one).
void mark_failed();

/// True when anything was reported as failed since the last reset.
bool run_failed();
void reset_run_status();

}  // namespace velm

#endif

#ifndef VELM_COMMON_MESSAGES_H
#define VELM_COMMON_MESSAGES_H

#include <string>

#include "common/portable.h"

namespace velm {

/// Exit statuses of the program.
constexpr int kExitSuccess = 0;
constexpr int kExitUsage = 1;    ///< usage text written, or an option value refused
constexpr int kExitFailure = 2;  ///< the run ended, but something failed on the way

/// Writes a text to standard error exactly as it stands.
void write_text(const char* text);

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

#ifndef VELM_COMMON_MESSAGES_H
#define VELM_COMMON_MESSAGES_H

// The messages of a run: the fixed texts of the trace, and the reporter that
// writes "velm: ..." lines and remembers whether the run failed.

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/portable.h"

namespace velm {

/// Exit statuses of the program.
constexpr int kExitSuccess = 0;
constexpr int kExitUsage = 1;    ///< usage text written, or an option value refused
constexpr int kExitFailure = 2;  ///< the run ended, but something failed on the way

/// printf into a string, however long the result.
std::string formatted(const char* format, ...) VELM_PRINTF_FORMAT(1, 2);
std::string formatted_list(const char* format, va_list args);

/// Writes the bytes of a message or a trace line to a stream. The program
/// installs one at start-up where names must be converted for the reader (a
/// Windows console shows UTF-16); until then the bytes go out as they are.
using MessageWriter = void (*)(std::FILE* stream, const char* text);
void set_message_writer(MessageWriter writer);

/// Writes a text to standard error exactly as it stands.
void write_text(const char* text);

/// printf-style write to standard error, for the fixed texts of the trace and
/// the messages whose wording is fixed.
void write_format(const char* format, ...) VELM_PRINTF_FORMAT(1, 2);

/// Writes one of the program's fixed Japanese texts (Shift-JIS bytes) to a
/// stream; the platform's writer converts it for the reader's locale.
using JapaneseTextWriter = void (*)(std::FILE* stream, const char* sjis_text);

/// Where a run's messages go, and whether any of them was a failure: handed
/// down to every step that may report, and turned into the exit status at
/// the end. Failures may be reported by the thread whose turn it is to write.
class Reporter {
public:
    /// japanese writes the fixed Japanese texts; null writes their bytes.
    explicit Reporter(JapaneseTextWriter japanese = nullptr) : japanese_(japanese) {}
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    /// "velm: " and the message, with a line feed; the run has failed.
    void error(const char* format, ...) VELM_PRINTF_FORMAT(2, 3);
    /// The same line for something that changes no status.
    void warning(const char* format, ...) VELM_PRINTF_FORMAT(2, 3);
    /// A fixed Japanese text to standard error (the caller reports the
    /// failure it belongs to).
    void japanese(const char* sjis_text) const { japanese_text(stderr, sjis_text); }
    void japanese_text(std::FILE* stream, const char* sjis_text) const;

    /// Marks the run as failed without a message (the caller wrote one).
    void mark_failed() { failed_.store(true, std::memory_order_relaxed); }

    /// A line the run itself writes to standard output (a dry run's names)
    /// could not be written: "velm: write error: stdout: REASON" the first
    /// time in the run; the run has failed each time.
    void standard_output_failed(const char* reason);
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    /// kExitFailure once anything failed, else kExitSuccess.
    int exit_status() const { return failed() ? kExitFailure : kExitSuccess; }

private:
    JapaneseTextWriter japanese_;
    std::atomic<bool> failed_{false};
    bool standard_output_reported_ = false;
};

}  // namespace velm

#endif

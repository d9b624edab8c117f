#include "common/messages.h"

#include <cstdarg>
#include <cstdio>

#include "platform/message_encoding.h"

namespace velm {

namespace {
bool failed = false;
}

void write_text(const char* text) { std::fputs(text, stderr); }

void write_japanese_text(const char* text, std::FILE* stream)
{
    platform::write_message_text(stream, text);
}

void write_format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void report_error(const char* format, ...)
{
    std::fputs("velm: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    failed = true;
}

void mark_failed() { failed = true; }
bool run_failed() { return failed; }
void reset_run_status() { failed = false; }

}  // namespace velm

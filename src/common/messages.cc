/*
 * Formats messages into whole strings and sends them to standard error, through the installed
 * writer or, without one, as plain bytes. Error and warning lines pass through write_line, which
 * adds the prefix and the line feed. Japanese texts take a separate route, through the Reporter's
 * own writer.
 */
#include "common/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace velm {

namespace {

/// The Windows console's state: installed once at start-up, before any
/// message, where the console shows UTF-16; every writer of stderr reads it.
MessageWriter message_writer = nullptr;

void write_message(const char* text)
{
    if (message_writer != nullptr)
        message_writer(stderr, text);
    else
        std::fputs(text, stderr);
}

/// Each message is written in one piece so that a writer can convert it whole.
void write_line(const char* format, va_list args)
{
    write_message(("velm: " + formatted_list(format, args) + "\n").c_str());
}

}  // namespace

std::string formatted_list(const char* format, va_list args)
{
    va_list again;
    // Measuring uses up the list it is given, so it gets a copy and args stays fresh for the
    // second call.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string text;
    // A negative length, which reports a formatting error, gives an empty string too.
    if (length > 0) {
        // One byte more for the closing NUL, cut off again below: "Jobs(12)" is written into 9
        // bytes and ends at 8.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(static_cast<size_t>(length));
    }
    return text;
}

std::string formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatted_list(format, args);
    va_end(args);
    return text;
}

// A null writer brings back the plain byte output.
void set_message_writer(MessageWriter writer) { message_writer = writer; }

void write_text(const char* text) { write_message(text); }

void write_format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = formatted_list(format, args);
    va_end(args);
    write_message(text.c_str());
}

void Reporter::error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_line(format, args);
    va_end(args);
    mark_failed();
}

void Reporter::standard_output_failed(const char* reason)
{
    if (!standard_output_reported_)
        error("write error: stdout: %s", reason);
    standard_output_reported_ = true;
    // Needed for the repeats, which skip error and so its marking.
    mark_failed();
}

void Reporter::warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_line(format, args);
    va_end(args);
}

void Reporter::japanese_text(std::FILE* stream, const char* sjis_text) const
{
    if (japanese_ != nullptr)
        japanese_(stream, sjis_text);
    else
        std::fputs(sjis_text, stream);
}

}  // namespace velm

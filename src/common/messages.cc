#include "common/messages.h"

#include <cstdarg>
#include <cstdio>

namespace velm {

namespace {

void write_line(const char* format, va_list args)
{
    std::fputs("velm: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

}  // namespace

void write_text(const char* text) { std::fputs(text, stderr); }

void write_format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void Reporter::error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_line(format, args);
    va_end(args);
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

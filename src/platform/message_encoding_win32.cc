#include "platform/message_encoding.h"

#include <windows.h>

#include <string>

#include "platform/file_io.h"
#include "platform/win32.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

// On Windows a console shows UTF-16 whatever its code page: a fixed text
// written to a console goes out through the console's wide output, converted
// from code page 932. A stream that is redirected (a file, a pipe) gets the
// Shift-JIS bytes, which is what a program reading it expects.

namespace velm {
namespace platform {

namespace {

/// Whether standard output and standard error were consoles at start-up,
/// and the language of the fixed texts: the Windows console's state, found
/// once before anything is written and read by every writer.
bool output_is_console = false;
bool error_is_console = false;
Language language = Language::kJapanese;

bool is_console(DWORD which)
{
    const HANDLE h = ::GetStdHandle(which);
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

/// Writes the text to the console of the handle; false when any of it could
/// not be written (the caller then writes the bytes).
bool write_console(DWORD which, const std::wstring& text)
{
    const HANDLE h = ::GetStdHandle(which);
    size_t at = 0;
    while (at < text.size()) {
        const DWORD ask = static_cast<DWORD>(text.size() - at > 8192 ? 8192 : text.size() - at);
        DWORD put = 0;
        if (!::WriteConsoleW(h, text.data() + at, ask, &put, nullptr) || put == 0)
            return at != 0;  // once a part is out, the rest is never written as bytes
        at += put;
    }
    return true;
}

}  // namespace

Language message_language() { return language; }

void choose_message_encoding()
{
    // The user's interface language decides, as it does for the system's own
    // programs.
    language = PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE ? Language::kJapanese
                                                                             : Language::kEnglish;
    output_is_console = is_console(STD_OUTPUT_HANDLE);
    error_is_console = is_console(STD_ERROR_HANDLE);
}

void write_message_text(std::FILE* stream, const char* sjis_text)
{
    const bool console = (stream == stderr && error_is_console) || (stream == stdout && output_is_console);
    std::wstring wide;
    if (console && to_wide(sjis_text, wide)) {
        // What the stream holds goes out first, so the order stays.
        std::fflush(stream);
        if (write_console(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, wide))
            return;
    }
    std::fputs(sjis_text, stream);
}

std::string output_text_for_reader(const std::string& sjis_text) { return sjis_text; }

bool write_output_for_reader(const std::string& text, int& error)
{
    std::wstring wide;
    if (output_is_console && to_wide(text, wide) && write_console(STD_OUTPUT_HANDLE, wide))
        return true;
    return write_bytes(standard_output(), text.data(), text.size(), error);
}

bool output_takes_colour()
{
    // A console shows the colour sequences only once it is asked to take
    // them, which consoles before Windows 10 refuse.
    if (!output_is_console)
        return false;
    const HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(h, &mode) == 0)
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool reader_encoding_is_utf8() { return false; }

}  // namespace platform
}  // namespace velm

#include "platform/win32.h"

#include <windows.h>

// Conversions between Shift-JIS and UTF-16, and the split of the command line.
// The code page is 932 whatever the system's own code page is.

namespace velm {
namespace platform {

namespace {

constexpr UINT kShiftJis = 932;

}  // namespace

bool to_wide(const std::string& sjis, std::wstring& wide)
{
    wide.clear();
    if (sjis.empty())
        return true;
    if (sjis.size() > 0x7fffffff)
        return false;
    const int n = ::MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, sjis.data(), static_cast<int>(sjis.size()),
                                        nullptr, 0);
    if (n <= 0)
        return false;
    wide.resize(static_cast<size_t>(n));
    if (::MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, sjis.data(), static_cast<int>(sjis.size()), &wide[0],
                              n) != n) {
        wide.clear();
        return false;
    }
    return true;
}

bool to_wide_path(const std::string& sjis, std::wstring& wide)
{
    if (!to_wide(sjis, wide))
        return false;
    for (wchar_t& c : wide) {
        if (c == L'/')
            c = L'\\';
    }
    return true;
}

bool to_sjis(const std::wstring& wide, std::string& sjis)
{
    sjis.clear();
    if (wide.empty())
        return true;
    if (wide.size() > 0x3fffffff)
        return false;
    BOOL defaulted = FALSE;
    const int n = ::WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, &defaulted);
    if (n <= 0 || defaulted)
        return false;
    sjis.resize(static_cast<size_t>(n));
    if (::WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), &sjis[0],
                              n, nullptr, &defaulted) != n ||
        defaulted) {
        sjis.clear();
        return false;
    }
    // Only an exact way back counts: a conversion that mapped a character to
    // a look-alike (as best fit does, and not every system honours the flag)
    // is no Shift-JIS form of the name.
    std::wstring back;
    if (!to_wide(sjis, back) || back != wide) {
        sjis.clear();
        return false;
    }
    return true;
}

std::vector<std::wstring> split_command_line(const std::wstring& line)
{
    std::vector<std::wstring> args;
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    size_t i = 0;
    const size_t n = line.size();

    // The program: quotes only group, backslashes are plain.
    std::wstring program;
    bool quoted = false;
    for (; i < n && (quoted || !blank(line[i])); ++i) {
        if (line[i] == L'"')
            quoted = !quoted;
        else
            program += line[i];
    }
    args.push_back(program);

    for (;;) {
        while (i < n && blank(line[i]))
            ++i;
        if (i >= n)
            break;
        std::wstring arg;
        quoted = false;
        while (i < n && (quoted || !blank(line[i]))) {
            if (line[i] == L'\\') {
                size_t backslashes = 0;
                while (i < n && line[i] == L'\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < n && line[i] == L'"') {
                    arg.append(backslashes / 2, L'\\');
                    if (backslashes % 2 == 1) {
                        arg += L'"';
                        ++i;
                    }
                    // An even run leaves the quote to the branch below.
                } else {
                    arg.append(backslashes, L'\\');
                }
            } else if (line[i] == L'"') {
                if (quoted && i + 1 < n && line[i + 1] == L'"') {
                    arg += L'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        args.push_back(arg);
    }
    return args;
}

}  // namespace platform
}  // namespace velm

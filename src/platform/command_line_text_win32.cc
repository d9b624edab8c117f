#include "platform/command_line_text.h"

#include <windows.h>

#include "common/byte_classes.h"
#include "platform/win32.h"

// On Windows options begin with "/" as well as "-", a pattern may have blanks
// in front of it, and names go to the system as they are: its calls take
// both separators and every drive.

namespace velm {
namespace platform {

const bool kSlashBeginsOptions = true;
const bool kPatternSkipsLeadingBlanks = true;

bool system_path(const std::string& name, std::string& path)
{
    path = name;
    return true;
}

std::string quoted_argument(const std::string& argument)
{
    // A name holds no double quote on Windows.
    return "\"" + argument + "\"";
}

bool listed_name_to_sjis(const std::string& name, std::string& sjis)
{
    sjis.clear();
    if (name.empty())
        return true;
    if (name.size() > 0x7fffffff)
        return false;
    // The list's bytes are of the system's code page, as a program that
    // writes names through the C runtime writes them; the command line
    // reaches velm as UTF-16 and becomes Shift-JIS the same way.
    const int size = static_cast<int>(name.size());
    const int n = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
    if (n <= 0)
        return false;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, &wide[0], n) != n)
        return false;
    return to_sjis(wide, sjis);
}

void split_named_path(const std::string& path, std::string& directory, std::string& name)
{
    size_t cut = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (is_sjis_lead(c) && i + 1 < path.size()) {
            ++i;  // its second byte is never a separator
            continue;
        }
        if (c == '/' || c == BACKSLASH)
            cut = i + 1;
    }
    directory = path.substr(0, cut);
    name = path.substr(cut);
}

TypedText typed_text_to_sjis(const std::string& typed, std::string& sjis)
{
    sjis = typed;  // the entry point read the command line into Shift-JIS
    return TypedText::kAsTyped;
}

}  // namespace platform
}  // namespace velm

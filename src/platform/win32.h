#ifndef VELM_PLATFORM_WIN32_H
#define VELM_PLATFORM_WIN32_H

#include <string>
#include <vector>

// What the Windows implementation of the platform shares with the Windows
// entry point and the Windows tests: names are Shift-JIS (code page 932)
// inside velm, and UTF-16 wherever they meet the system.

namespace velm {
namespace platform {

/// Converts Shift-JIS bytes to UTF-16; false when they are no valid Shift-JIS
/// (a lone lead byte, a byte that stands for no character), so that a name
/// is never handed to the system garbled.
bool to_wide(const std::string& sjis, std::wstring& wide);

/// Converts a Shift-JIS path to UTF-16 as to_wide does, with every `/` turned
/// into `\`: both separate on Windows, and the system then reads the path by
/// the Windows rules only (a leading `/` is the root of the current drive).
bool to_wide_path(const std::string& sjis, std::wstring& wide);

/// Converts UTF-16 to Shift-JIS without any best-fit mapping: false when a
/// character has no Shift-JIS form of its own (it would come back as another
/// character), so a name that cannot be written exactly is never misnamed.
bool to_sjis(const std::wstring& wide, std::string& sjis);

/// Splits a command line by the rules of the Microsoft C runtime: blanks
/// separate arguments outside double quotes; 2n backslashes before a quote
/// give n backslashes and the quote opens or closes a quoted part, 2n+1 give
/// n and a literal quote; other backslashes are themselves; "" inside a
/// quoted part is a literal quote. The first argument, the program, ends at
/// the first blank outside quotes and knows no backslash rule.
std::vector<std::wstring> split_command_line(const std::wstring& line);

class Directory;

/// The full path, ending in a separator, of a directory that the Windows
/// directory services opened (held open so that it cannot be moved or
/// removed meanwhile); empty for any other.
std::wstring directory_path(const Directory& directory);

}  // namespace platform
}  // namespace velm

#endif

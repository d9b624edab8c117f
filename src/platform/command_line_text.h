#ifndef VELM_PLATFORM_COMMAND_LINE_TEXT_H
#define VELM_PLATFORM_COMMAND_LINE_TEXT_H

#include <string>

// How the system's command line is read: which prefix begins an option, how a
// name given for the output or a dictionary reaches the system, and how a
// string typed in the user's encoding becomes Shift-JIS. The build picks the
// implementation (command_line_text_posix.cc or command_line_text_win32.cc).

namespace velm {
namespace platform {

/// Whether "/" begins an option argument as "-" does: on Windows, as its
/// own programs read one; never on POSIX, where it begins an absolute path.
extern const bool kSlashBeginsOptions;

/// Whether a pattern begins after the spaces and TABs in front of it: on
/// Windows, as its command interpreter reads one; never on POSIX, where a
/// name may begin with a blank.
extern const bool kPatternSkipsLeadingBlanks;

/// The path the system opens for an output or dictionary name as typed,
/// read by a pattern's rules: on POSIX a leading drive C: (or c:) is the
/// root and every `\` that is no Shift-JIS second byte separates; false
/// when the name leads nowhere (another drive, or nothing after the drive).
/// On Windows the name as it is.
bool system_path(const std::string& name, std::string& path);

/// An argument as a user types it so that the command interpreter hands it
/// to velm as it stands, wildcards included: in single quotes on POSIX (a
/// quote inside written '\''), in double quotes on Windows, whose command
/// interpreter keeps single quotes as part of the argument.
std::string quoted_argument(const std::string& argument);

/// A file name read from a list file (--files0-from) as velm names files:
/// on POSIX its bytes, as a typed name's are; on Windows the bytes of the
/// system's code page converted to Shift-JIS, as the command line is. False
/// when it has no Shift-JIS form (or is no text of the code page).
bool listed_name_to_sjis(const std::string& name, std::string& sjis);

/// Splits a path named as it stands (no drive read into it on POSIX, no
/// wildcard) into the directory that holds it, with its last separator
/// (empty for the current directory), and the bare name after it (empty
/// when the path ends in a separator). On POSIX only `/` separates; on
/// Windows `\` too, unless it is a Shift-JIS second byte, and a drive's
/// colon.
void split_named_path(const std::string& path, std::string& directory, std::string& name);

/// What typed_text_to_sjis made of a string.
enum class TypedText {
    kAsTyped,      ///< its bytes are taken as they are
    kUtf8AsBytes,  ///< it looks like UTF-8 beyond ASCII, but the reader's encoding is not UTF-8: its bytes
    kConverted,    ///< it was UTF-8 and is now Shift-JIS
    kNotShiftJis,  ///< it was UTF-8 with a character Shift-JIS cannot write
};

/// A string of an x option as the user typed it: where the string is valid
/// UTF-8 with a character outside ASCII, it is converted to Shift-JIS
/// (CP932) when the reader's encoding is UTF-8 (POSIX, as chosen at
/// start-up), and kept as its bytes otherwise (kUtf8AsBytes). Every other
/// string, and every string on Windows, whose command line is Shift-JIS
/// already, stays the bytes it is. sjis is set unless kNotShiftJis.
TypedText typed_text_to_sjis(const std::string& typed, std::string& sjis);

}  // namespace platform
}  // namespace velm

#endif

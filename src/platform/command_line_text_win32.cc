#include "platform/command_line_text.h"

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

TypedText typed_text_to_sjis(const std::string& typed, std::string& sjis)
{
    sjis = typed;  // the entry point read the command line into Shift-JIS
    return TypedText::kAsTyped;
}

}  // namespace platform
}  // namespace velm

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/messages.h"
#include "driver/cli/command_line.h"
#include "driver/program.h"
#include "platform/file_io.h"
#include "platform/message_encoding.h"
#include "platform/win32.h"

// The entry point of velm.exe. The C runtime's argv is of the system's code
// page and expanded by its own wildcard rules; velm reads its command line as
// UTF-16 instead and hands on every argument in Shift-JIS, its patterns
// untouched.

/// Asks the MinGW runtime not to expand wildcards in the command line: a
/// global of this name is what the C runtime reads.
extern "C" {
int _dowildcard = 0;
}

int main()
{
    velm::platform::guard_standard_streams();  // binary, for the refusal below too
    velm::platform::choose_message_encoding();
    // Names inside messages are Shift-JIS like the texts: a console gets
    // them as UTF-16 too.
    velm::set_message_writer(velm::platform::write_message_text);
    const std::vector<std::wstring> wide = velm::platform::split_command_line(::GetCommandLineW());
    std::vector<std::string> args(wide.size());
    // The usage line names the program velm, whatever its path and .exe.
    if (!args.empty())
        args[0] = "velm";
    // --quiet and the "--" after which it is a name are ASCII: the ASCII
    // arguments are looked at for them whatever else cannot be converted.
    std::vector<std::string> ascii(wide.size());
    std::vector<char*> quiet_check;
    for (size_t i = 0; i < wide.size(); ++i) {
        for (wchar_t c : wide[i]) {
            if (c == 0 || c > 0x7F) {
                ascii[i].clear();
                break;
            }
            ascii[i] += static_cast<char>(c);
        }
        quiet_check.push_back(&ascii[i][0]);
    }
    for (size_t i = 1; i < wide.size(); ++i) {
        if (!velm::platform::to_sjis(wide[i], args[i])) {
            if (!velm::asks_for_quiet(static_cast<int>(args.size()), quiet_check.data()))
                velm::write_banner();
            std::fprintf(stderr, "velm: argument %u cannot be written in Shift-JIS\n", static_cast<unsigned>(i));
            return 1;
        }
    }
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    return velm::run_program(static_cast<int>(args.size()), argv.data());
}

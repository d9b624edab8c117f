#ifndef VELM_TESTS_SUPPORT_TEST_SUPPORT_WIN32_H
#define VELM_TESTS_SUPPORT_TEST_SUPPORT_WIN32_H

#include <string>
#include <vector>

#include "support/test_support.h"

// What only the Windows tests need: a command line given as UTF-16 (so that
// it can hold what Shift-JIS cannot), standard input and output through pipes,
// and the attributes of a file.

namespace velm {
namespace test {

/// Runs velm with the UTF-16 argument text tail after the program's name;
/// standard input holds input, output and error are captured.
RunResult run_velm_wide(const std::wstring& tail, const std::string& cwd, const std::string& input = "");

/// Runs velm with standard input and output on pipes: input is written by a
/// thread, and at most read_limit bytes of the output are read before the
/// read end is closed (so the program's further writes go to a pipe that has
/// no reader any more).
RunResult run_velm_piped(const std::vector<std::string>& args, const std::string& input, const std::string& cwd,
                         size_t read_limit = static_cast<size_t>(-1));

/// Adds the attributes (FILE_ATTRIBUTE_HIDDEN and the like) to a file or
/// directory; throws when they cannot be set.
void add_attributes(const std::string& path, unsigned long attributes);

/// The UTF-16 of Shift-JIS bytes; throws when they are no Shift-JIS.
std::wstring wide(const std::string& sjis);

}  // namespace test
}  // namespace velm

#endif

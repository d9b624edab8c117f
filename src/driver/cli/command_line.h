#ifndef VELM_DRIVER_CLI_COMMAND_LINE_H
#define VELM_DRIVER_CLI_COMMAND_LINE_H

#include "driver/run/plan.h"

namespace velm {

/// Reads the arguments from left to right into a plan, writing nothing and
/// running nothing; argv[0] is the program's name.
Plan read_command_line(int argc, char* argv[]);

/// The option that leaves out the banner.
inline constexpr char kQuietOption[] = "--quiet";

/// Whether an argument from argv[first] on, before any "--", is --quiet: for
/// the arguments that the reader could not read as options (those behind a
/// refused one, or all of them where they could not be converted). Where the
/// reader got to, its plan says.
bool asks_for_quiet(int argc, char* argv[], int first = 1);

}  // namespace velm

#endif

#ifndef VELM_DRIVER_COMMAND_LINE_H
#define VELM_DRIVER_COMMAND_LINE_H

#include <cstdio>

#include "driver/run/plan.h"

namespace velm {

/// The whole program: reads the command line into a plan, writes the banner
/// unless --quiet, --help, --version or -? says not to, runs the plan, and
/// returns the exit status. Nothing below it ends the
/// process.
int run_command_line(int argc, char* argv[]);

/// Reads the arguments from left to right into a plan, writing nothing and
/// running nothing; argv[0] is the program's name.
Plan read_command_line(int argc, char* argv[]);

/// Writes the banner, the first line on standard error, as run_command_line
/// does first; for an entry point that refuses its command line before it.
void write_banner();

/// The option that leaves out the banner.
inline constexpr char kQuietOption[] = "--quiet";

/// Whether an argument from argv[first] on, before any "--", is --quiet: for
/// the arguments that the reader could not read as options (those behind a
/// refused one, or all of them where they could not be converted). Where the
/// reader got to, its plan says.
bool asks_for_quiet(int argc, char* argv[], int first = 1);

/// Writes the usage text with the program's name.
void print_usage(const char* program_name, std::FILE* stream = stderr);

/// Writes "velm VERSION" and a line feed.
void write_version(std::FILE* stream);

}  // namespace velm

#endif

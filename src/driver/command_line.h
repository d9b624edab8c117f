#ifndef VELM_DRIVER_COMMAND_LINE_H
#define VELM_DRIVER_COMMAND_LINE_H

#include <cstdio>

namespace velm {

/// The whole program: writes the banner, reads the arguments from left to
/// right into the settings and the filter chain, runs every file argument as
/// it is met (standard input at the end when there was none), and returns the
/// exit status. Nothing below it ends the process.
int run_command_line(int argc, char* argv[]);

/// Writes the banner, the first line on standard error, as run_command_line
/// does first; for an entry point that refuses its command line before it.
void write_banner();

/// Writes the usage text with the program's name.
void print_usage(const char* program_name, std::FILE* stream = stderr);

}  // namespace velm

#endif

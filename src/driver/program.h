#ifndef VELM_DRIVER_PROGRAM_H
#define VELM_DRIVER_PROGRAM_H

// The program from its command line to its exit status: the plan read whole,
// the banner, the plan's groups run, and what --help, --version or a refused
// option asks for at the end.

#include <cstdio>

namespace velm {

/// The whole program: reads the command line into a plan, writes the banner
/// unless --quiet, --help, --version or -? says not to, runs the plan, and
/// returns the exit status. Nothing below it ends the process.
int run_program(int argc, char* argv[]);

/// Writes the banner, the first line on standard error, as run_program does
/// first; for an entry point that refuses its command line before it.
void write_banner();

/// Writes the usage text with the program's name.
void print_usage(const char* program_name, std::FILE* stream = stderr);

/// Writes "velm VERSION" and a line feed.
void write_version(std::FILE* stream);

}  // namespace velm

#endif

#ifndef VELM_DRIVER_ARGUMENT_RUN_H
#define VELM_DRIVER_ARGUMENT_RUN_H

#include <string>

namespace velm {

/// Runs one file argument: opens the output (the named file, created or
/// emptied, or standard output for the empty name), filters every file the
/// pattern finds into it, or standard input for the empty pattern, and closes
/// the output again.
void run_argument(const std::string& pattern, const std::string& output_name);

}  // namespace velm

#endif

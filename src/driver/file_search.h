#ifndef VELM_DRIVER_FILE_SEARCH_H
#define VELM_DRIVER_FILE_SEARCH_H

#include <string>

namespace velm {

class OutputStream;

/// Finds the input files that a file argument names and filters each of them
/// into the output.
void search_pattern(const std::string& pattern, OutputStream& output);

}  // namespace velm

#endif

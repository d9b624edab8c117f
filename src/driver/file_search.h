#ifndef VELM_DRIVER_FILE_SEARCH_H
#define VELM_DRIVER_FILE_SEARCH_H

#include <functional>
#include <string>

namespace velm {

class OutputStream;

namespace platform {
struct DirectoryServices;
}

/// What the search does with each file it finds: given the bare name,
/// relative to the current directory the search has set.
using FoundFileAction = std::function<void(const std::string& name, OutputStream& output)>;

/// Filters every input file that a wildcard pattern names into the output:
/// the pattern's drive and directory are made current, each matching file is
/// handed to filter_input by its bare name, every sub-directory is searched
/// the same way when include_subdirs is set, and the place from before is
/// current again when it returns.
void search_pattern(const std::string& pattern, OutputStream& output);

/// The same search with the given directory services, handing each file found
/// to action instead of filter_input.
void search_pattern(const std::string& pattern, OutputStream& output, platform::DirectoryServices& services,
                    const FoundFileAction& action);

}  // namespace velm

#endif

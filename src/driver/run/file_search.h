#ifndef VELM_DRIVER_RUN_FILE_SEARCH_H
#define VELM_DRIVER_RUN_FILE_SEARCH_H

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/run/run_context.h"
#include "filters/filter_context.h"
#include "platform/file_io.h"

namespace velm {

class OutputStream;

namespace platform {
struct DirectoryServices;
}

/// What the search does with each file it finds: given the bare name,
/// relative to the current directory the search has set, and the path that
/// messages name it by (the pattern's directory, the sub-directories down to
/// it, and the name).
using FoundFileAction =
    std::function<void(const std::string& name, const std::string& path, OutputStream& output)>;

/// The directories that patterns name, each resolved once, as its path leads
/// now (links the user named followed as they stand). A search given them
/// enters a pattern's directory only while its path still leads to the
/// directory it led to then; one replaced meanwhile (by a link to elsewhere,
/// or anything else) is reported and not searched. Below it the search opens
/// everything from the directory entered, never following a link.
class PatternDirectories {
public:
    void resolve(const std::vector<std::string>& patterns, platform::DirectoryServices& services);
    void resolve(const std::vector<std::string>& patterns);
    /// What the path of a pattern's drive and directory was resolved to
    /// (invalid: no directory); null when it was never resolved.
    const platform::FileIdentity* find(const std::string& path) const;

private:
    std::map<std::string, platform::FileIdentity> resolved_;
};

/// Filters every input file that a wildcard pattern names into the output:
/// the pattern's drive and directory are made current, each matching file is
/// handed to filter_input with the context by its bare name, every sub-directory is searched
/// the same way when sub-directories are included, and the place from before is
/// current again when it returns. A search name without wildcards takes its
/// files hidden or not. Returns the number of input files found.
/// run says whether hidden files and sub-directories are searched, and
/// whether the search is traced.
size_t search_pattern(const std::string& pattern, OutputStream& output, FilterContext& context,
                      const RunContext& run);

/// The same search with the given directory services, handing each file found
/// to action instead of filter_input; with directories, the pattern's own
/// directory is entered only as they resolved it.
size_t search_pattern(const std::string& pattern, OutputStream& output, platform::DirectoryServices& services,
                      const FoundFileAction& action, const RunContext& run,
                      const PatternDirectories* directories = nullptr);

/// Whether the search of the pattern, by the run's rules (sub-directories
/// and hidden files as run says, a name without wildcards taken hidden or
/// not), would come to the file; it only looks, and traces and reports
/// nothing (the search itself does). Never for an invalid identity.
bool search_would_find(const std::string& pattern, const platform::FileIdentity& file,
                       platform::DirectoryServices& services, const RunContext& run);
bool search_would_find(const std::string& pattern, const platform::FileIdentity& file, const RunContext& run);

/// Whether the name piece of a pattern (what follows its last separator)
/// holds a `*` or a `?`.
bool name_has_wildcard(const std::string& pattern);

/// Reports a file argument whose name piece holds no wildcard and that found
/// no input file: when it names a directory, as one, with the command that
/// filters the files in it; otherwise as a name that found nothing.
void report_no_input_file(const std::string& pattern, Reporter& reporter, platform::DirectoryServices& services);
void report_no_input_file(const std::string& pattern, Reporter& reporter);

/// The identity of the file that a pattern names directly (its drive,
/// directory and name, as the search reads them); invalid when it names no
/// regular file.
platform::FileIdentity named_file_identity(const std::string& pattern, platform::DirectoryServices& services);
platform::FileIdentity named_file_identity(const std::string& pattern);

}  // namespace velm

#endif

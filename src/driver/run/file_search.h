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
class Directory;
struct DirectoryServices;
}  // namespace platform

/// What the search does with each file it finds: given the directory it was
/// found in, held open, its bare name there, and the path that messages name
/// it by (the pattern's directory, the sub-directories down to it, and the
/// name).
using FoundFileAction =
    std::function<void(const platform::Directory& directory, const std::string& name, const std::string& path)>;

/// The directories that patterns name, each resolved once, as its path leads
/// now (links the user named followed as they stand). A search given them
/// searches a pattern's directory only while its path still leads to the
/// directory it led to then; one replaced meanwhile (by a link to elsewhere,
/// or anything else) is reported and not searched. Below it the search opens
/// everything from the directory opened, never following a link.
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

/// The files a search that writes into output passes over: output's own
/// file (none for kNoFile) and the file standard output goes to, taken as
/// they are now. A search that found either would read its own growing
/// output.
platform::FileIdentitySet files_written_to(platform::FileHandle output);

/// Filters every input file that a wildcard pattern names into the output:
/// the pattern's drive and directory are opened, each matching file is
/// filtered with the context by its bare name there, and every sub-directory
/// is searched the same way when sub-directories are included; the current
/// directory never changes. A search name without wildcards takes its files
/// hidden or not. The files that files_written_to(output) gives are never
/// inputs. Returns the number of input files found. run says whether hidden
/// files and sub-directories are searched, and whether the search is traced.
size_t search_pattern(const std::string& pattern, OutputStream& output, FilterContext& context,
                      const RunContext& run);

/// The same search with the given directory services, handing each file found
/// to action instead of filtering it, and passing over the files passed_over
/// holds; with directories, the pattern's own directory is searched only as
/// they resolved it.
size_t search_pattern(const std::string& pattern, const platform::FileIdentitySet& passed_over,
                      platform::DirectoryServices& services, const FoundFileAction& action, const RunContext& run,
                      const PatternDirectories* directories = nullptr);

/// Whether the search of the pattern, by the run's rules (sub-directories
/// and hidden files as run says, a name without wildcards taken hidden or
/// not), would come to the file; it only looks, and traces and reports
/// nothing (the search itself does). Never for an invalid identity.
bool search_would_find(const std::string& pattern, const platform::FileIdentity& file,
                       platform::DirectoryServices& services, const RunContext& run);
bool search_would_find(const std::string& pattern, const platform::FileIdentity& file, const RunContext& run);

/// Hands the file that a path names as it stands (a name from a list: no
/// wildcard, no drive read into it, hidden or not, never searched for in
/// sub-directories) to action, unless passed_over holds it: the entry of
/// that name in the directory the path leads to, when a listing would give
/// it as a file. Returns 1 when it was handed on, else 0; a directory that
/// cannot be opened for another reason than that nothing is there is
/// reported.
size_t find_named_file(const std::string& path, const platform::FileIdentitySet& passed_over,
                       platform::DirectoryServices& services, const FoundFileAction& action, const RunContext& run);

/// Reports a path from a list that find_named_file found no file for: as a
/// directory, with the command that filters the files in it, when it is
/// one; otherwise as a name that found nothing.
void report_no_named_file(const std::string& path, Reporter& reporter, platform::DirectoryServices& services);

/// The identity of the regular file a path names as it stands; invalid when
/// it names none.
platform::FileIdentity named_path_identity(const std::string& path, platform::DirectoryServices& services);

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

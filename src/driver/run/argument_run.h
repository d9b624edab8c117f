#ifndef VELM_DRIVER_RUN_ARGUMENT_RUN_H
#define VELM_DRIVER_RUN_ARGUMENT_RUN_H

#include <string>
#include <vector>

#include "common/filter_settings.h"
#include "driver/run/plan.h"
#include "driver/run/run_context.h"
#include "platform/file_io.h"

namespace velm {

/// The output files of a run, by identity, so that a group that names a file
/// an earlier group wrote, by whatever spelling, adds to it instead of
/// emptying it again. The file standard output goes to is one of them from the
/// start: a group that names it writes through standard output, so that what
/// the groups write there follows in order and nothing overwrites it.
class RunOutputs {
public:
    RunOutputs() : standard_output_(platform::identify(platform::standard_output())) {}

    /// Whether file is the file standard output goes to.
    bool is_standard_output(const platform::FileIdentity& file) const { return file == standard_output_; }
    /// Whether a group of the run has opened file as its output.
    bool written(const platform::FileIdentity& file) const { return written_.contains(file); }
    /// Notes an output a group has opened; an invalid identity (no regular
    /// file) is not kept.
    void add(const platform::FileIdentity& file) { written_.add(file); }

private:
    platform::FileIdentity standard_output_;
    platform::FileIdentitySet written_;
};

/// The output of one option group: the file the group names, or standard
/// output for the empty name. The file is created (or emptied) when the
/// group's first file argument opens it, unless an earlier group of the run
/// wrote it (then it is added to), and stays open for the later file
/// arguments of the group, which add to it; a file argument whose open
/// failed leaves the next one to try again.
class GroupOutput {
public:
    /// Failures to open or close it go to reporter; outputs knows the files
    /// of the groups before, and learns this one's.
    GroupOutput(std::string name, Reporter& reporter, RunOutputs& outputs)
        : name_(std::move(name)), reporter_(reporter), outputs_(outputs)
    {
    }
    ~GroupOutput() { close(); }
    GroupOutput(const GroupOutput&) = delete;
    GroupOutput& operator=(const GroupOutput&) = delete;

    /// The name as -o gave it; empty for standard output.
    const std::string& name() const { return name_; }

    /// The open output, opening the file the first time; kNoFile when it
    /// cannot be opened (reported, with the system's reason).
    platform::FileHandle open();

    /// Closes the file. A failure is reported as a write error, unless a
    /// write error of the last file argument was reported already.
    void close();

    /// Whether the last file argument's writes failed and were reported.
    void set_last_failed(bool failed) { last_failed_ = failed; }

private:
    /// Opens the file at path, the system's form of the name: after its end
    /// when an earlier group wrote it, else created or emptied.
    platform::FileHandle open_path(const std::string& path, int& error);

    std::string name_;
    Reporter& reporter_;
    RunOutputs& outputs_;
    platform::FileHandle file_ = platform::kNoFile;
    /// file_ is standard output, which is never closed.
    bool standard_output_ = false;
    bool last_failed_ = false;
};

/// Runs one file argument into the group's output: filters every file the
/// pattern finds into it, or standard input for the empty pattern. A pattern
/// whose name piece holds no wildcard and that finds no input file is
/// reported. The files are filtered with settings; run says how they are
/// searched and traced. A name from a list (kListed) is the one file it
/// names as it stands, never a search.
void run_argument(const std::string& pattern, GroupOutput& output, const FilterSettings& settings,
                  const RunContext& run, FileArgumentKind kind = FileArgumentKind::kTyped);

/// Runs the file arguments of one option group, in order, into the group's
/// output (the checks of run_groups made: no file argument names the output);
/// outputs are the run's output files so far; kinds says what each file
/// argument is.
void run_group(const std::vector<std::string>& file_arguments, const std::string& output_name,
               const FilterSettings& settings, const RunContext& run, RunOutputs& outputs,
               const std::vector<FileArgumentKind>& kinds = {});

/// Runs the groups of a plan that was not refused, in order: each group's
/// notes at their places (its trace lines and warnings, its dictionaries
/// loaded), then the lists of names among its file arguments are read, then
/// its files, into its output or in place. What went wrong is
/// reported to reporter, whose exit status then tells it.
void run_groups(Plan& plan, Reporter& reporter);

}  // namespace velm

#endif

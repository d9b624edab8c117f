#ifndef VELM_DRIVER_ARGUMENT_RUN_H
#define VELM_DRIVER_ARGUMENT_RUN_H

#include <string>
#include <vector>

#include "common/filter_settings.h"
#include "driver/plan.h"
#include "driver/run_context.h"
#include "platform/file_io.h"

namespace velm {

/// The output of one option group: the file the group names, or standard
/// output for the empty name. The file is created (or emptied) when the
/// group's first file argument opens it and stays open for the later file
/// arguments of the group, which add to it; a file argument whose open
/// failed leaves the next one to try again.
class GroupOutput {
public:
    /// Failures to open or close it go to reporter.
    GroupOutput(std::string name, Reporter& reporter) : name_(std::move(name)), reporter_(reporter) {}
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
    std::string name_;
    Reporter& reporter_;
    platform::FileHandle file_ = platform::kNoFile;
    bool last_failed_ = false;
};

/// Runs one file argument into the group's output: filters every file the
/// pattern finds into it, or standard input for the empty pattern. A pattern
/// whose name piece holds no wildcard and that finds no input file is
/// reported. The files are filtered with settings; run says how they are
/// searched and traced.
void run_argument(const std::string& pattern, GroupOutput& output, const FilterSettings& settings,
                  const RunContext& run);

/// Runs the file arguments of one option group, in order, into the group's
/// output (the checks of run_plan made: no file argument names the output).
void run_group(const std::vector<std::string>& file_arguments, const std::string& output_name,
               const FilterSettings& settings, const RunContext& run);

/// Walks the plan: each group's notes at their places (its trace lines and
/// warnings, its dictionaries loaded), then its files, into its output or in
/// place; then the plan's end. Returns the exit status.
int run_plan(Plan& plan, Reporter& reporter);

}  // namespace velm

#endif

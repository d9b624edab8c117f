#ifndef VELM_DRIVER_RUN_PLAN_H
#define VELM_DRIVER_RUN_PLAN_H

// The plan of a run: the command line read whole, option group by option
// group, before anything of it runs. The run walks it (run_groups).

#include <string>
#include <vector>

#include "common/filter_settings.h"
#include "driver/run/run_context.h"

namespace velm {

/// What an option writes or does at its place on the command line; the run
/// does it, in the options' order, before the group's files.
struct OptionNote {
    enum class Kind {
        kText,        ///< a line of the trace or a warning, written as it stands
        kDictionary,  ///< load the dictionary named by text
    };
    Kind kind;
    std::string text;
    /// For kDictionary: the letter was traced (-v), so the count of entries
    /// follows the load.
    bool traced = false;
};

/// What a file argument of a group is.
enum class FileArgumentKind {
    kTyped,   ///< a pattern as typed
    kList,    ///< a list of names to read when the group runs (its name; "-": standard input)
    kListed,  ///< a name read from a list: the path of one file, as it stands
};

/// The kind of file argument i, kinds one for each (missing ones typed).
inline FileArgumentKind argument_kind(const std::vector<FileArgumentKind>& kinds, size_t i)
{
    return i < kinds.size() ? kinds[i] : FileArgumentKind::kTyped;
}

/// One option group: its options' notes, the chain with the values its
/// letters share, the options it runs with, its output and its files.
struct PlanGroup {
    std::vector<OptionNote> notes;
    /// The chain and the values in effect when the group's files run: the
    /// last numbers given to d/t and to w/C/R (in this group or before), the
    /// last x pair and the last dictionary of the group serve all its letters.
    FilterSettings filters;
    RunOptions options;
    std::string output_name;  ///< empty: standard output
    bool in_place = false;    ///< rewrites its files in place (-i)
    std::string backup_suffix;
    /// The file arguments, in order; the empty one names standard input.
    std::vector<std::string> file_arguments;
    /// What each file argument is, one for each; missing ones are typed.
    std::vector<FileArgumentKind> argument_kinds;

    FileArgumentKind kind(size_t i) const { return argument_kind(argument_kinds, i); }
};

/// How a run ends once its groups are done.
enum class PlanEnd {
    kRun,      ///< with the status of the run
    kUsage,    ///< --help: the usage text on standard output
    kVersion,  ///< --version: the version on standard output
    kRefused,  ///< a refused option: its message, status 1
};

struct Plan {
    std::string program_name;  ///< as the usage text names the program
    std::vector<PlanGroup> groups;
    PlanEnd end = PlanEnd::kRun;
    bool quiet = false;  ///< --quiet: no banner
    /// For kRefused: the message (without "velm: "), and whether the usage
    /// text follows it.
    std::string refusal;
    bool usage_after_refusal = false;
};

}  // namespace velm

#endif

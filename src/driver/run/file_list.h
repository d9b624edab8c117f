#ifndef VELM_DRIVER_RUN_FILE_LIST_H
#define VELM_DRIVER_RUN_FILE_LIST_H

#include <string>
#include <vector>

#include "common/messages.h"
#include "driver/run/plan.h"

// Lists of file names that other programs write (find -print0): names
// separated by NUL bytes, each the path of one file as it stands.

namespace velm {

/// The names of a list's bytes, in order: every NUL ends one, and what
/// follows the last NUL is a name too unless it is empty. An empty name
/// (a NUL at the start, or right after another) is no name; for each,
/// empty_after holds the name before it, or the empty string for one at
/// the start.
struct FileListNames {
    std::vector<std::string> names;
    std::vector<std::string> empty_after;
};
FileListNames split_file_list(const std::string& bytes);

/// Reads the list named list_name ("-": standard input; any other name read
/// by the rules of an output name) and gives its names as velm names files
/// (listed_name_to_sjis). A list that cannot be opened or read is reported
/// as an input is, and gives no names; an empty name, or one that has no
/// Shift-JIS form, is reported and left out.
std::vector<std::string> read_file_list(const std::string& list_name, Reporter& reporter);

/// Replaces each list among the group's file arguments by the names it
/// holds (read_file_list), as names from a list, in its place.
void expand_file_lists(PlanGroup& group, Reporter& reporter);

}  // namespace velm

#endif

#ifndef VELM_DRIVER_IN_PLACE_H
#define VELM_DRIVER_IN_PLACE_H

#include <string>
#include <vector>

#include "driver/run_context.h"
#include "filters/filter_context.h"
#include "platform/file_io.h"

namespace velm {

/// Runs the file arguments of an option group that rewrites its files in
/// place, in order: every file a pattern finds is rewritten by
/// rewrite_in_place, and a pattern whose name piece holds no wildcard and
/// that finds no file is reported. No file is filtered twice by the group,
/// even when a symbolic link or a second file argument leads to it again.
void run_group_in_place(const std::vector<std::string>& file_arguments, const std::string& backup_suffix,
                        const FilterSettings& settings, const RunContext& run);

/// Filters one file (the name relative to the current directory) into a new
/// file beside it, which takes the file's name once it is written whole and
/// only when its bytes differ from the file's; the file is kept under its name
/// plus backup_suffix when that is not empty. On any failure the file stays as
/// it was, the new file is removed and the failure is reported. A symbolic
/// link leads to its file, which is rewritten in its own directory. rewritten
/// lists the files rewritten so far; one of them is passed over, and a file
/// this rewrites is added. The file is filtered with the context.
void rewrite_in_place(const std::string& name, const std::string& backup_suffix,
                      std::vector<platform::FileIdentity>& rewritten, FilterContext& context, const RunContext& run);

}  // namespace velm

#endif

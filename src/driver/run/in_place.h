#ifndef VELM_DRIVER_RUN_IN_PLACE_H
#define VELM_DRIVER_RUN_IN_PLACE_H

#include <string>
#include <vector>

#include "driver/run/file_search.h"
#include "driver/run/plan.h"
#include "driver/run/run_context.h"
#include "filters/filter_context.h"
#include "platform/file_io.h"

namespace velm {

/// Runs the file arguments of an option group that rewrites its files in
/// place, in order: every file a pattern finds is rewritten by
/// rewrite_in_place, and a pattern whose name piece holds no wildcard and
/// that finds no file is reported. No file is filtered twice by the group,
/// even when a second file argument leads to it again.
/// backups holds the run's backups, and the files that keep what another
/// program added to a file while it was rewritten, which no later group
/// takes as inputs either; those this group keeps are added. With
/// directories, each pattern's directory is searched only as they resolved it.
/// kinds says what each file argument is: a name from a list is the one file
/// it names as it stands.
void run_group_in_place(const std::vector<std::string>& file_arguments, const std::string& backup_suffix,
                        const FilterSettings& settings, const RunContext& run,
                        platform::FileIdentitySet& backups,
                        const PatternDirectories* directories = nullptr,
                        const std::vector<FileArgumentKind>& kinds = {});

/// Filters one file (the entry of that name in the open directory) into a new
/// file beside it, which takes the file's name once it is written whole and
/// only when its bytes differ from the file's; the file is kept under its name
/// plus backup_suffix when that is not empty. On any failure, and when the
/// file changed meanwhile, it stays as it was, the new file is removed and the
/// failure is reported. A symbolic link is passed over (reported, no
/// failure), and so is a name that ends in backup_suffix. rewritten lists
/// the files the group has rewritten, and backups (or, when null, rewritten
/// too) the backups kept; one of them is passed over, and the files this
/// writes and keeps are added. The file is filtered
/// with the context; with the dry_run option nothing is written, and a file
/// that would be rewritten is named on standard output. Messages name the
/// file by path, as the search built it.
void rewrite_in_place(const platform::Directory& directory, const std::string& name, const std::string& path,
                      const std::string& backup_suffix, platform::FileIdentitySet& rewritten, FilterContext& context,
                      const RunContext& run, platform::FileIdentitySet* backups = nullptr);

}  // namespace velm

#endif

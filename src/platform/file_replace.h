#ifndef VELM_PLATFORM_FILE_REPLACE_H
#define VELM_PLATFORM_FILE_REPLACE_H

#include <string>

#include "platform/file_io.h"

// Rewriting a file in place without ever losing it: the new text is written
// into a new file beside the old one, and only when it is whole does it take
// the old one's name, in one step. The build picks the implementation
// (file_replace_posix.cc or file_replace_win32.cc); this header carries
// nothing platform-specific.

namespace velm {
namespace platform {

/// Why a file is not rewritten at all.
enum class RewriteRefusal {
    none,
    read_only,    ///< its owner may not write it
    other_links,  ///< it has more than one name (hard link)
    cannot_create,  ///< no new file can be made in its directory (error says why)
};

/// A new file that is being written to take the place of an existing one.
struct Replacement {
    FileHandle file = kNoFile;  ///< the new file, open for writing, until commit or discard
    std::string new_name;       ///< the new file's name; empty once it is gone or renamed
    std::string target;         ///< the file it replaces: the name given, symbolic links followed
};

/// Looks at the file name stands for, following symbolic links, and unless
/// it is refused creates a new empty file in that file's own directory, under
/// a name no other file has (created exclusively; only its owner may use it
/// until commit_replacement). Returns false with refusal set, or with refusal
/// none and the system's error code in error when it fails.
bool begin_replacement(const std::string& name, Replacement& replacement, RewriteRefusal& refusal,
                       int& error);

/// Makes the new file's data durable and closes it, gives it the target's
/// permission bits (and owner and group where the process may set them),
/// keeps the target under its name plus backup_suffix when the suffix is not
/// empty (a file of that name is replaced), and renames the new file to the
/// target's name in one step, so the name always stands for the whole old
/// file or the whole new one. On failure error is set, the target is as it
/// was, and the caller discards the replacement.
bool commit_replacement(Replacement& replacement, const std::string& backup_suffix, int& error);

/// Closes the new file if it is still open and removes it, if it is still there.
void discard_replacement(Replacement& replacement);

}  // namespace platform
}  // namespace velm

#endif

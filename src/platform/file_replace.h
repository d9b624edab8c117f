#ifndef VELM_PLATFORM_FILE_REPLACE_H
#define VELM_PLATFORM_FILE_REPLACE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/directory_services.h"
#include "platform/environment.h"
#include "platform/file_io.h"

// Rewriting a file in place without ever losing it: the new text is written
// into a new file beside the old one, and only when it is whole does it take
// the old one's name, in one step. The build picks the implementation
// (file_replace_posix.cc or file_replace_win32.cc); this header carries
// nothing platform-specific.

namespace velm {
namespace platform {

/// The signals that end the program and that, when one comes during a
/// rewrite, first remove the names the rewrite has made (POSIX; none on
/// Windows, where the console's control handler does it). Threads the
/// program starts block them, so that they reach its own thread, whose
/// handler and blocked spans count on it.
std::vector<int> ending_signals();

/// Why a file is not rewritten at all.
enum class RewriteRefusal {
    none,
    read_only,      ///< its owner may not write it
    other_links,    ///< it has more than one name (hard link)
    symbolic_link,  ///< the name is a symbolic link (on Windows: any reparse point)
    not_regular,    ///< it opened as no regular file (a FIFO, a device, a directory)
};

/// A file opened to be rewritten, and what it was when it was opened: the
/// file that is read, compared and replaced is this one, whatever its name
/// comes to stand for meanwhile.
struct Original {
    FileHandle file = kNoFile;
    std::string name;  ///< as given: in its directory, or a path
    /// Where the names of the rewrite are looked up (POSIX): the descriptor
    /// of the directory it was opened in, which stays the caller's and open
    /// while the rewrite runs; kNoFile for the current directory.
    FileHandle directory = kNoFile;
    FileIdentity identity;
    std::uint64_t size = 0;
    std::uint64_t change_time = 0;  ///< the system's own count, compared only
};

/// Opens name for reading without following a symbolic link at its last
/// component and without waiting (a FIFO cannot block it), and checks what
/// opened: a regular file its owner may write, with one name. The name is
/// one of directory's entries, which the system's directory services opened
/// and which stays open while the rewrite runs; every later step finds the
/// file's names through that directory, never through its path. Without a
/// directory the name is a path, read against the current directory.
/// Returns false with refusal set, or with refusal none and the system's
/// error code.
bool open_original(const Directory* directory, const std::string& name, Original& original, RewriteRefusal& refusal,
                   int& error);

/// Closes the original's handle, if it is open.
void close_original(Original& original);

/// A name the program made for its own use and could not remove again: it
/// stands in the user's directory, and the run says so.
struct LeftBehind {
    std::string name;  ///< as the program made it, in the original's directory
    int error = 0;     ///< why it could not be removed
};

/// What the original held after the rename that its new text lacks, because
/// another program wrote to it while it was rewritten (through a handle it
/// had open, or between the last check and the rename): those bytes are kept
/// in a file of their own beside it, never over an existing file.
struct AddedMeanwhile {
    enum class Kind {
        none,          ///< it is as it was read
        appended,      ///< it grew: the bytes after those read are kept
        written_anew,  ///< it was cut or its first bytes changed: all it holds now is kept
        emptied,       ///< it holds nothing now; nothing to keep
    };
    Kind kind = Kind::none;
    std::uint64_t bytes = 0;  ///< how many were kept (or were to be kept)
    std::string suffix;       ///< the kept file's name is the target's plus this
    FileIdentity identity;    ///< of the kept file, so that no search of the run takes it
    int error = 0;            ///< why they could not be kept, or 0
};

/// What the original, looked at again after the rename, says another
/// program did to it meanwhile: size_read bytes whose first ones were
/// head_read were filtered; it holds size_now bytes now, whose first ones
/// (as many as head_read, or fewer when it is shorter) are head_now. Sets
/// added's kind and the count of bytes to keep, and returns where in the
/// original they begin: past what was read when it only grew, at its start
/// when it was cut or its start changed.
std::uint64_t judge_what_was_added(std::uint64_t size_read, const std::string& head_read, std::uint64_t size_now,
                                   const std::string& head_now, AddedMeanwhile& added);

/// A new file that is being written to take the place of an existing one.
struct Replacement {
    FileHandle file = kNoFile;  ///< the new file, open for writing, until commit or discard
    std::string new_name;       ///< the new file's name; empty once it is gone or renamed
    std::string target;         ///< the original's name, which the new file takes
    FileHandle directory = kNoFile;  ///< the original's directory, as Original has it
    /// The extended attribute that the new file could not take, when
    /// commit_replacement gave attribute_not_kept.
    std::string attribute;
    /// The names of the program's own that commit_replacement or
    /// discard_replacement could not remove, in the order they were met.
    std::vector<LeftBehind> left_behind;
    /// What another program wrote to the original while it was rewritten,
    /// found by commit_replacement after the rename.
    AddedMeanwhile added;
    /// When a commit failed after the original had lost its name and the
    /// name could not be given back: the name it stands under now (the
    /// backup's, or one the system gave it). Empty otherwise.
    std::string original_kept_in;
    /// Whether a failed commit left the new file the only whole copy of the
    /// file's text (the system took the original away): discard_replacement
    /// then closes it but keeps it, under new_name.
    bool new_text_kept = false;
};

/// The suffix of the file that keeps what was added to a file while it was
/// rewritten; a number follows it when a file of that name exists already.
extern const char kAddedSuffix[];

/// Creates a new empty file in the original's directory, under a name no
/// other file has (created exclusively; only its owner may use it until
/// commit_replacement). False with the system's error code on failure.
bool begin_replacement(const Original& original, Replacement& replacement, int& error);

/// Whether begin_replacement could make its new file beside the original, as
/// far as the system tells without making one (for a dry run); false with
/// the system's error code when the directory may not be written.
bool could_begin_replacement(const Original& original, int& error);

enum class CommitResult {
    committed,
    changed,  ///< the original changed while it was rewritten, or its name now stands for another file
    failed,   ///< error holds the system's error code
    /// The new file could not take the original's extended attribute
    /// replacement.attribute; error says why.
    attribute_not_kept,
};

/// Makes the new file's data durable and closes it, gives it the original's
/// permission bits (and owner and group where the process may set them) and
/// every extended attribute of the original's that the process may see
/// (ACLs and security labels among them; an ACL the new file took from its
/// directory and the original lacks is taken away again), keeps the
/// original under its name plus backup_suffix when the suffix is not empty
/// (a file of that name is replaced), and renames the new file to
/// the original's name in one step, so the name always stands for the whole
/// old file or the whole new one. Before that it checks that the original
/// still has the size and change time it was opened with and that its name
/// still leads to it; if not, nothing is renamed. After the rename it looks
/// at the original once more, and what another program wrote to it
/// meanwhile is kept beside it (replacement.added). A signal that ends the
/// program meanwhile leaves no name of the program's own behind. On any
/// result but committed the original is as it was, and the caller discards
/// the replacement; only where the system failed half-way and the names
/// could be set right neither way is it otherwise, and the replacement says
/// where the text is (original_kept_in, new_text_kept). Files are removed and attributes handled through the
/// environment; a name of the program's own that stays is added to
/// replacement.left_behind.
CommitResult commit_replacement(Replacement& replacement, const Original& original, const std::string& backup_suffix,
                                Environment& environment, int& error);

/// Closes the new file if it is still open and removes it, if it is still
/// there (but not when it holds the only copy of the text: new_text_kept);
/// when it cannot be removed, its name is added to replacement.left_behind.
void discard_replacement(Replacement& replacement, Environment& environment);

}  // namespace platform
}  // namespace velm

#endif

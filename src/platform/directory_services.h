#ifndef VELM_PLATFORM_DIRECTORY_SERVICES_H
#define VELM_PLATFORM_DIRECTORY_SERVICES_H

#include <memory>
#include <string>
#include <vector>

#include "platform/file_io.h"

// The directory services of the file search: directories opened one from
// another, the listing of a directory's entries that a wildcard matches, and
// the split of a path into its pieces. The operating system's implementation is
// picked by the build (directory_services_posix.cc or
// directory_services_win32.cc); the search itself only ever sees the abstract
// DirectoryServices, so that it can be tested against an in-memory tree and
// carried to another system unchanged.

namespace velm {
namespace platform {

/// What a listed entry is: only these two are ever listed.
enum class EntryKind { file, directory };

/// One entry of a directory as list gives it.
struct DirectoryEntry {
    std::string name;  ///< the bare name, byte for byte as the system stores it
    EntryKind kind = EntryKind::file;
    /// Kept out of a search unless hidden files are included (on Windows the
    /// hidden and the system attribute, on POSIX a name that begins with a dot).
    bool hidden = false;
    FileIdentity identity;  ///< of the file the entry leads to; invalid for directories
};

/// The entries of one directory whose names a wildcard matches, sorted as
/// the system's names sort ("." and ".." are never among them).
struct Listing {
    std::vector<DirectoryEntry> entries;
    /// The system's error code when the listing lost entries, or failed, for
    /// another reason than that they are not there or may not be read; 0
    /// otherwise.
    int error = 0;
    /// Set when the listing passed over names the system holds but velm
    /// cannot name (no Shift-JIS form): the directory as a message shows it.
    /// Empty otherwise, and always on POSIX.
    std::string unwritable_names_in;
};

/// A directory the walk holds open. What is listed, opened and rewritten in
/// it is reached through it, never through its path again: it stays the
/// directory that was opened, whatever its path comes to lead to. Each
/// system's services give their own kind; it is let go of when destroyed.
class Directory {
public:
    virtual ~Directory() = default;
};

/// The operations of the file search: a walk from directory to directory by
/// handle. The process's current directory is never changed.
struct DirectoryServices {
    virtual ~DirectoryServices() = default;

    /// Opens a directory. Without a parent, the one a path names (absolute
    /// or relative, with or without a drive letter, `\` or `/` as
    /// separators; the empty path, or a drive alone, names the current
    /// directory of the drive; links followed as they stand now): a relative
    /// path is read against the current directory once, here. With a parent,
    /// the sub-directory of it that a listing gave, by its name exactly as
    /// listed: the name is never read as a path, and a symbolic link is never
    /// opened. Null when there is nothing there that may be searched (error
    /// 0) or with the system's error code for any other failure.
    virtual std::unique_ptr<Directory> open_directory(const Directory* parent, const std::string& name,
                                                      int& error) = 0;

    /// The identity of an open directory (invalid when it cannot be
    /// examined): the one opened, never a second look at its path.
    virtual FileIdentity identify(const Directory& directory) = 0;

    /// The entries of the directory whose names the wildcard (a bare name,
    /// never a path) matches.
    virtual Listing list(const Directory& directory, const std::string& wildcard) = 0;

    /// Opens the directory a path names as it stands, as the system reads
    /// it (on POSIX no drive and no `\` separator read into it; the empty
    /// path is the current directory; links followed as they stand now):
    /// for a name from a list, which names its file exactly. Null as
    /// open_directory gives it. By default open_directory's reading, which
    /// is the system's own on Windows.
    virtual std::unique_ptr<Directory> open_named_directory(const std::string& path, int& error)
    {
        return open_directory(nullptr, path, error);
    }

    /// The entry of the directory named exactly name, as a listing would
    /// give it (none when there is none, or it is of a kind never listed):
    /// `*` and `?` are bytes of the name. By default a listing of the name
    /// as a wildcard, which is the name itself where names cannot hold
    /// those (Windows); a name that holds one then finds nothing.
    virtual Listing named_entry(const Directory& directory, const std::string& name)
    {
        if (name.find_first_of("*?") != std::string::npos)
            return Listing();
        return list(directory, name);
    }

    /// Opens an entry of the directory that a listing gave as a file, by its
    /// name, for reading as open_input_file does; kNoFile with the system's
    /// error code on failure.
    virtual FileHandle open_input(const Directory& directory, const std::string& name, int& error) = 0;

    /// The identity of the file a path names (a drive, `\` or `/`
    /// separators; links followed); invalid when the path leads to no
    /// regular file.
    virtual FileIdentity identify_file(const std::string& path) = 0;

    /// Whether a path (read as identify_file reads it, links followed) names
    /// a directory.
    virtual bool is_directory(const std::string& path) = 0;
};

/// The directory services of the operating system the program runs on.
DirectoryServices& system_directory_services();

/// The pieces of a path: drive ("C:" or empty), directory (up to and with the
/// last separator, or ending in a last component "." or ".."), name and
/// extension (the last dot of the rest and what follows it).
struct PathPieces {
    std::string drive;
    std::string directory;
    std::string name;
    std::string extension;
};

/// Splits a path, after the spaces and TABs it begins with where the system
/// skips them (kPatternSkipsLeadingBlanks: Windows). `/` always separates; `\` separates unless it is the second byte of a
/// Shift-JIS double-byte character. No piece is cut to any length.
PathPieces split_path(const std::string& path);

/// The path with every `\` that separates turned into `/`; a 0x5C that is the
/// second byte of a double-byte character stays.
std::string with_slash_separators(const std::string& path);

/// Whether the name matches the wildcard: `*` matches any run of bytes (none
/// included), `?` exactly one byte, every other byte only itself, case counts.
/// A wildcard that ends in ".*" also matches a name without that extension,
/// so "*.*" matches every name.
bool wildcard_matches(const std::string& wildcard, const std::string& name);

/// Whether the name matches the wildcard as wildcard_matches says, except
/// that a single-byte letter also matches itself in the other case. A byte
/// that is the second byte of a double-byte character is never folded: it may
/// be a letter's code (0x83 0x41 is not 0x83 0x61).
bool wildcard_matches_any_case(const std::string& wildcard, const std::string& name);

/// The order of names on a system whose names ignore case: single-byte
/// letters folded as wildcard_matches_any_case folds them, then byte for byte.
bool name_before_any_case(const std::string& a, const std::string& b);

}  // namespace platform
}  // namespace velm

#endif

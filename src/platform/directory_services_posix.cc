#include "platform/directory_services.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/directory_posix.h"

// The directory services on POSIX.
//
// There is one drive, C:, whose root is the root of the file system; it is
// always the current drive. A path may begin with "C:" (or
// "c:"); one that names any other drive names nothing. `\` separators are
// turned into `/` before a path reaches the system, a 0x5C that is the second
// byte of a double-byte character never is.
//
// A listing gives the entries of one directory sorted by name, byte for byte, so
// that the order of the work never depends on the file system. It lists only
// what the search can use: directories, regular files and symbolic links to
// regular files. FIFOs, sockets and devices could block the line loop or never
// end, a dangling link leads nowhere, and a link to a directory could lead
// back up the tree; none of them is listed. A name that begins with a dot is
// hidden. An open directory is a descriptor on it, and everything below it
// is opened relative to that descriptor.

namespace velm {
namespace platform {

namespace {

/// Whether a failure only means that there is nothing there the search may
/// enter or list: the search then finds nothing, as in a directory that does
/// not exist. Every other failure is the system's, and is reported.
bool nothing_there(int error)
{
    return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == ELOOP;
}

/// Keeps the first failure that is more than nothing being there.
void note_failure(int& kept, int error)
{
    if (kept == 0 && !nothing_there(error))
        kept = error;
}

/// Takes a leading drive off path; false when the drive is not C.
bool without_drive(const std::string& path, std::string& rest)
{
    if (path.size() >= 2 && path[1] == ':') {
        if (path[0] != 'C' && path[0] != 'c')
            return false;
        rest = path.substr(2);
    } else {
        rest = path;
    }
    return true;
}

bool holds_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

/// Fills entry for the name in the directory; false for what is never listed
/// (and for what cannot be examined, noted in error).
bool describe(int directory, const std::string& name, DirectoryEntry& entry, int& error)
{
    struct stat st;
    if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        note_failure(error, errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        if (::fstatat(directory, name.c_str(), &st, 0) != 0) {
            note_failure(error, errno);  // a dangling link or a loop of links is nothing
            return false;
        }
        if (!S_ISREG(st.st_mode))
            return false;
    }
    if (S_ISDIR(st.st_mode)) {
        entry.kind = EntryKind::directory;
    } else if (S_ISREG(st.st_mode)) {
        entry.kind = EntryKind::file;
        entry.identity.device = static_cast<std::uint64_t>(st.st_dev);
        entry.identity.inode = static_cast<std::uint64_t>(st.st_ino);
        entry.identity.valid = true;
    } else {
        return false;
    }
    entry.hidden = name[0] == '.';
    entry.name = name;
    return true;
}

void list_directory(int directory, const std::string& wildcard, Listing& listing)
{
    // A description of its own, so that the directory's descriptor keeps
    // no position of a listing's.
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        note_failure(listing.error, errno);
        return;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        note_failure(listing.error, errno);
        ::close(fd);
        return;
    }
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) {
            if (errno != 0)
                note_failure(listing.error, errno);
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        DirectoryEntry entry;
        if (wildcard_matches(wildcard, name) && describe(fd, name, entry, listing.error))
            listing.entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // std::string compares its bytes as unsigned char, as memcmp does.
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
}

/// Whether name may be opened in a directory as one name of it: not empty,
/// no separator, no NUL, and neither "." nor "..".
bool is_entry_name(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && !holds_nul(name) && name != "." && name != "..";
}

class PosixDirectoryServices : public DirectoryServices {
public:
    std::unique_ptr<Directory> open_directory(const Directory* parent, const std::string& name, int& error) override
    {
        error = 0;
        int fd;
        if (parent != nullptr) {
            if (!is_entry_name(name))
                return nullptr;
            // O_NOFOLLOW: a link put in the directory's place after the
            // listing is refused here too.
            fd = ::openat(directory_descriptor(*parent), name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } else {
            std::string rest;
            if (!without_drive(name, rest) || holds_nul(rest))
                return nullptr;
            const std::string path = rest.empty() ? std::string(".") : with_slash_separators(rest);
            fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (fd < 0) {
            note_failure(error, errno);
            return nullptr;
        }
        return std::unique_ptr<Directory>(new PosixDirectory(fd));
    }

    FileIdentity identify(const Directory& directory) override
    {
        FileIdentity identity;
        struct stat st;
        if (::fstat(directory_descriptor(directory), &st) == 0 && S_ISDIR(st.st_mode)) {
            identity.device = static_cast<std::uint64_t>(st.st_dev);
            identity.inode = static_cast<std::uint64_t>(st.st_ino);
            identity.valid = true;
        }
        return identity;
    }

    Listing list(const Directory& directory, const std::string& wildcard) override
    {
        Listing listing;
        list_directory(directory_descriptor(directory), wildcard, listing);
        return listing;
    }

    std::unique_ptr<Directory> open_named_directory(const std::string& path, int& error) override
    {
        error = 0;
        if (holds_nul(path))
            return nullptr;
        const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            note_failure(error, errno);
            return nullptr;
        }
        return std::unique_ptr<Directory>(new PosixDirectory(fd));
    }

    Listing named_entry(const Directory& directory, const std::string& name) override
    {
        // One look at the name, never a listing of the whole directory: a
        // list of many names in one directory stays linear.
        Listing listing;
        DirectoryEntry entry;
        if (is_entry_name(name) && describe(directory_descriptor(directory), name, entry, listing.error))
            listing.entries.push_back(std::move(entry));
        return listing;
    }

    FileHandle open_input(const Directory& directory, const std::string& name, int& error) override
    {
        if (!is_entry_name(name)) {
            error = ENOENT;
            return kNoFile;
        }
        return open_input_file_at(directory_descriptor(directory), name.c_str(), error);
    }

    FileIdentity identify_file(const std::string& path) override
    {
        std::string rest;
        if (!without_drive(path, rest) || rest.empty() || holds_nul(rest))
            return FileIdentity();
        return identify_name(with_slash_separators(rest).c_str());
    }

    bool is_directory(const std::string& path) override
    {
        std::string rest;
        if (!without_drive(path, rest) || rest.empty() || holds_nul(rest))
            return false;
        struct stat st;
        return ::stat(with_slash_separators(rest).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
};

}  // namespace

PosixDirectory::~PosixDirectory() { ::close(fd_); }

int directory_descriptor(const Directory& directory)
{
    const PosixDirectory* own = dynamic_cast<const PosixDirectory*>(&directory);
    return own != nullptr ? own->fd() : -1;
}

DirectoryServices& system_directory_services()
{
    // The system itself: it keeps no state, so one serves every run.
    static PosixDirectoryServices services;
    return services;
}

}  // namespace platform
}  // namespace velm

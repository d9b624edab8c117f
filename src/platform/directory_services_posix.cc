#include "platform/directory_services.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The directory services on POSIX.
//
// There is one drive, C: (number 2), whose root is the root of the file
// system; it is always the current drive. A path may begin with "C:" (or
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
// hidden.

namespace velm {
namespace platform {

namespace {

constexpr int kDriveC = 2;

// A handle that only stands for a directory: it can be had (and returned to
// with fchdir) for a directory that may be searched but not read.
#if defined(O_PATH)
constexpr int kPlaceFlags = O_PATH;
#elif defined(O_SEARCH)
constexpr int kPlaceFlags = O_SEARCH;
#else
constexpr int kPlaceFlags = O_RDONLY;
#endif

/// A place kept as an open handle on the directory, so that coming back to it
/// does not depend on the length of its path, nor on its path at all.
class PosixPlace : public SavedPlace {
public:
    explicit PosixPlace(int fd) : fd_(fd) {}
    ~PosixPlace() override { ::close(fd_); }
    PosixPlace(const PosixPlace&) = delete;
    PosixPlace& operator=(const PosixPlace&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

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

void list_directory(const std::string& directory, const std::string& wildcard, Listing& listing)
{
    if (holds_nul(directory))
        return;
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

/// Opens the directory a path names (drive and separators as
/// change_directory reads them, links followed) as a handle to enter;
/// -1 when it names none, with the system's error code for what is more than
/// nothing being there.
int open_directory(const std::string& path, int& error)
{
    error = 0;
    std::string rest;
    if (!without_drive(path, rest) || rest.empty() || holds_nul(rest))
        return -1;
    const int fd = ::open(with_slash_separators(rest).c_str(), kPlaceFlags | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        note_failure(error, errno);
    return fd;
}

FileIdentity directory_identity(int fd)
{
    FileIdentity identity;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        identity.device = static_cast<std::uint64_t>(st.st_dev);
        identity.inode = static_cast<std::uint64_t>(st.st_ino);
        identity.valid = true;
    }
    return identity;
}

class PosixDirectoryServices : public DirectoryServices {
public:
    int current_drive() override { return kDriveC; }

    void change_drive(int) override {}

    bool change_directory(const std::string& path, int& error) override
    {
        error = 0;
        std::string rest;
        if (!without_drive(path, rest) || rest.empty() || holds_nul(rest))
            return false;
        if (::chdir(with_slash_separators(rest).c_str()) == 0)
            return true;
        note_failure(error, errno);
        return false;
    }

    FileIdentity identify_directory(const std::string& path) override
    {
        int error = 0;
        const int fd = open_directory(path, error);
        if (fd < 0)
            return FileIdentity();
        const FileIdentity identity = directory_identity(fd);
        ::close(fd);
        return identity;
    }

    bool change_directory_to(const std::string& path, const FileIdentity& expected, bool& replaced,
                             int& error) override
    {
        replaced = false;
        const int fd = open_directory(path, error);
        if (fd < 0)
            return false;
        // The handle compared is the handle entered: a name swapped after
        // the open changes neither.
        bool entered = false;
        if (!(directory_identity(fd) == expected))
            replaced = true;
        else if (::fchdir(fd) == 0)
            entered = true;
        else
            note_failure(error, errno);
        ::close(fd);
        return entered;
    }

    bool enter_subdirectory(const std::string& name, int& error) override
    {
        error = 0;
        if (name.empty() || name.find('/') != std::string::npos || holds_nul(name))
            return false;
        // O_NOFOLLOW: a link put in the directory's place after the listing is
        // refused here too.
        const int fd = ::openat(AT_FDCWD, name.c_str(), kPlaceFlags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            note_failure(error, errno);
            return false;
        }
        const bool entered = ::fchdir(fd) == 0;
        if (!entered)
            note_failure(error, errno);
        ::close(fd);
        return entered;
    }

    std::unique_ptr<SavedPlace> save_place(int& error) override
    {
        const int fd = ::open(".", kPlaceFlags | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        return std::unique_ptr<SavedPlace>(new PosixPlace(fd));
    }

    bool restore_place(const SavedPlace& place, int& error) override
    {
        if (::fchdir(static_cast<const PosixPlace&>(place).fd()) != 0) {
            error = errno;
            return false;
        }
        return true;
    }

    Listing list(const std::string& wildcard) override
    {
        Listing listing;
        // After the turn every separator is a slash, and a slash is never
        // part of a double-byte character. A wildcard without one is a bare
        // name: its ':' is a byte of the name, never a drive.
        const std::string path = with_slash_separators(wildcard);
        const size_t slash = path.rfind('/');
        std::string rest;
        if (slash == std::string::npos)
            list_directory(".", path, listing);
        else if (without_drive(path.substr(0, slash + 1), rest))
            list_directory(rest.empty() ? "." : rest, path.substr(slash + 1), listing);
        return listing;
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

DirectoryServices& system_directory_services()
{
    static PosixDirectoryServices services;
    return services;
}

}  // namespace platform
}  // namespace velm

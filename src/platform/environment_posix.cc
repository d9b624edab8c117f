/*
 * Carries out Environment's work on file names and extended attributes with POSIX system calls.
 * Names are looked up relative to a directory descriptor, while attributes are reached through an
 * already open file, so a rename in between cannot redirect them. A call that fails copies errno
 * into error and returns false; on success error is left untouched. No state is kept between
 * calls.
 */
#include "platform/environment.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace velm {
namespace platform {

Environment::~Environment() = default;

namespace {

// kNoFile is -1, which the *at calls would reject as a bad descriptor, so it is mapped to AT_FDCWD
// and names resolve against the current directory.
int directory_at(FileHandle at) { return at == kNoFile ? AT_FDCWD : static_cast<int>(at); }

}  // namespace

bool Environment::remove_file(FileHandle at, const std::string& name, int& error)
{
    if (::unlinkat(directory_at(at), name.c_str(), 0) == 0)
        return true;
    error = errno;
    return false;
}

bool Environment::rename_file(FileHandle at, const std::string& from, const std::string& to, bool replace, int& error)
{
    // One descriptor serves both names, so relative names stay within the same directory.
    const int dir = directory_at(at);
    if (replace) {
        if (::renameat(dir, from.c_str(), dir, to.c_str()) == 0)
            return true;
        error = errno;
        return false;
    }
#ifdef RENAME_NOREPLACE
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Other errors, such as EEXIST when the target name is taken, are final; just these two lead
    // on to the link-based way.
    if (errno != EINVAL && errno != ENOSYS) {
        error = errno;
        return false;
    }
    // A file system that cannot rename without replacing: a second name,
    // which never replaces, then the first one taken away.
#endif
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) {
        error = errno;
        return false;
    }
    if (::unlinkat(dir, from.c_str(), 0) != 0) {
        // errno is saved before the clean-up below, which may overwrite it. Removing the second
        // name leaves the file under its old one.
        error = errno;
        ::unlinkat(dir, to.c_str(), 0);
        return false;
    }
    return true;
}

bool Environment::link_file(FileHandle at, const std::string& from, const std::string& to, int& error)
{
    const int dir = directory_at(at);
    // No flag: a link at from is linked itself, never followed.
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0)
        return true;
    error = errno;
    return false;
}

bool Environment::replace_file(const std::string&, const std::string&, const std::string&, int& error)
{
    // Fails on each call without touching a file, so a caller must be ready for ENOTSUP.
    error = ENOTSUP;
    return false;
}

bool Environment::list_attributes(FileHandle file, std::vector<std::string>& names, int& error)
{
    names.clear();
    const int fd = static_cast<int>(file);
    std::string list;
    // The size is asked first and the list fetched second; if the list outgrew the buffer in
    // between, both steps run again.
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP)
                return true;  // a file system without them
            error = errno;
            return false;
        }
        if (size == 0)
            return true;
        list.resize(static_cast<size_t>(size));
        const ssize_t got = ::flistxattr(fd, &list[0], list.size());
        if (got >= 0) {
            // The list may have shrunk since its size was asked, so the unused tail is cut off.
            list.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE) {  // ERANGE: one was added since the size was asked
            error = errno;
            return false;
        }
    }
    // NUL-terminated names, one after another.
    size_t start = 0;
    // For "user.a\0user.b\0" (14 bytes) the first name ends at 6 and the next starts at 7; that
    // one ends at 13, start becomes 14 and the loop stops.
    while (start < list.size()) {
        size_t end = list.find('\0', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

bool Environment::get_attribute(FileHandle file, const std::string& name, std::string& value, int& error)
{
    const int fd = static_cast<int>(file);
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) {
            error = errno;
            return false;
        }
        value.resize(static_cast<size_t>(size));
        // An attribute that exists with an empty value is a success, unlike a missing one, which
        // fails above.
        if (size == 0)
            return true;
        const ssize_t got = ::fgetxattr(fd, name.c_str(), &value[0], value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) {  // ERANGE: it grew since its size was asked
            error = errno;
            return false;
        }
    }
}

bool Environment::set_attribute(FileHandle file, const std::string& name, const std::string& value, int& error)
{
    // With flags 0 the attribute is created or its old value replaced. The length is passed along,
    // so the value may contain NUL bytes.
    if (::fsetxattr(static_cast<int>(file), name.c_str(), value.data(), value.size(), 0) == 0)
        return true;
    error = errno;
    return false;
}

bool Environment::remove_attribute(FileHandle file, const std::string& name, int& error)
{
    if (::fremovexattr(static_cast<int>(file), name.c_str()) == 0)
        return true;
    error = errno;
    return false;
}

}  // namespace platform
}  // namespace velm

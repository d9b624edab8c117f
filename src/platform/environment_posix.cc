#include "platform/environment.h"

#include <cerrno>
#include <sys/xattr.h>
#include <unistd.h>

namespace velm {
namespace platform {

Environment::~Environment() = default;

bool Environment::remove_file(const std::string& name, int& error)
{
    if (::unlink(name.c_str()) == 0)
        return true;
    error = errno;
    return false;
}

bool Environment::list_attributes(FileHandle file, std::vector<std::string>& names, int& error)
{
    names.clear();
    const int fd = static_cast<int>(file);
    std::string list;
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

void Environment::rewrite_step(RewriteStep, const std::string&) {}

Environment& system_environment()
{
    static Environment system;
    return system;
}

}  // namespace platform
}  // namespace velm

#include "platform/environment.h"

#include <windows.h>

#include "platform/win32.h"

// Windows keeps what stands with a file besides its bytes (its ACL, its
// named streams) through ReplaceFileW; the extended attributes of this
// environment are POSIX's, and no file has any here.

namespace velm {
namespace platform {

Environment::~Environment() = default;

bool Environment::remove_file(const std::string& name, int& error)
{
    std::wstring wide;
    if (!to_wide_path(name, wide)) {
        error = static_cast<int>(ERROR_INVALID_NAME);
        return false;
    }
    if (::DeleteFileW(wide.c_str()))
        return true;
    error = static_cast<int>(::GetLastError());
    return false;
}

bool Environment::list_attributes(FileHandle, std::vector<std::string>& names, int&)
{
    names.clear();
    return true;
}

bool Environment::get_attribute(FileHandle, const std::string&, std::string&, int& error)
{
    error = static_cast<int>(ERROR_NOT_SUPPORTED);
    return false;
}

bool Environment::set_attribute(FileHandle, const std::string&, const std::string&, int& error)
{
    error = static_cast<int>(ERROR_NOT_SUPPORTED);
    return false;
}

bool Environment::remove_attribute(FileHandle, const std::string&, int& error)
{
    error = static_cast<int>(ERROR_NOT_SUPPORTED);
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

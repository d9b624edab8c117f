/*
 * Carries out Environment's work on file names through the wide Windows functions, and answers
 * attribute requests without asking the system. The directory handle is ignored, so a name has to
 * lead to its file by itself. Each name is converted first, and a failed conversion ends the call
 * before any file is touched. Errors are Windows codes, not errno values.
 */
#include "platform/environment.h"

#include <windows.h>

#include "platform/win32.h"

// Windows keeps what stands with a file besides its bytes (its ACL, its
// named streams) through ReplaceFileW; the extended attributes of this
// environment are POSIX's, and no file has any here.

namespace velm {
namespace platform {

Environment::~Environment() = default;

bool Environment::remove_file(FileHandle, const std::string& name, int& error)
{
    std::wstring wide;
    if (!to_wide_path(name, wide)) {
        error = static_cast<int>(ERROR_INVALID_NAME);
        return false;
    }
    if (::DeleteFileW(wide.c_str()))
        return true;
    // Read straight after the failed call, since a later system call could overwrite the code.
    error = static_cast<int>(::GetLastError());
    return false;
}

bool Environment::rename_file(FileHandle, const std::string& from, const std::string& to, bool replace, int& error)
{
    std::wstring wide_from, wide_to;
    if (!to_wide_path(from, wide_from) || !to_wide_path(to, wide_to)) {
        error = static_cast<int>(ERROR_INVALID_NAME);
        return false;
    }
    // Without the replace flag an existing target makes the move fail. Copying is not allowed
    // either, so a move to another volume fails instead of turning into a copy.
    if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return true;
    error = static_cast<int>(::GetLastError());
    return false;
}

bool Environment::link_file(FileHandle, const std::string& from, const std::string& to, int& error)
{
    std::wstring wide_from, wide_to;
    if (!to_wide_path(from, wide_from) || !to_wide_path(to, wide_to)) {
        error = static_cast<int>(ERROR_INVALID_NAME);
        return false;
    }
    // CreateHardLinkW takes the new name first and the existing file second, the reverse of this
    // method's parameters.
    if (::CreateHardLinkW(wide_to.c_str(), wide_from.c_str(), nullptr))
        return true;
    error = static_cast<int>(::GetLastError());
    return false;
}

bool Environment::replace_file(const std::string& target, const std::string& replacement, const std::string& backup,
                               int& error)
{
    std::wstring wide_target, wide_replacement, wide_backup;
    if (!to_wide_path(target, wide_target) || !to_wide_path(replacement, wide_replacement) ||
        !to_wide_path(backup, wide_backup)) {
        error = static_cast<int>(ERROR_INVALID_NAME);
        return false;
    }
    // An empty backup name is passed as null, which means that no backup is kept. The flag lets
    // the replacement go through even if attributes or ACLs cannot be merged into the new file.
    if (::ReplaceFileW(wide_target.c_str(), wide_replacement.c_str(), backup.empty() ? nullptr : wide_backup.c_str(),
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return true;
    error = static_cast<int>(::GetLastError());
    return false;
}

bool Environment::list_attributes(FileHandle, std::vector<std::string>& names, int&)
{
    // An empty list reported as success lets a caller that copies each listed attribute do nothing
    // and carry on, without meeting the failures below.
    names.clear();
    return true;
}

bool Environment::get_attribute(FileHandle, const std::string&, std::string&, int& error)
{
    // The value parameter is left as the caller had it.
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

}  // namespace platform
}  // namespace velm

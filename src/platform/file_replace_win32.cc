#include "platform/file_replace.h"

#include <windows.h>

#include <mutex>

#include "platform/win32.h"

// On Windows the new file is made in the target's directory under a name of
// its own (created only if no file has it), and takes the target's place with
// ReplaceFileW, which keeps the original's attributes and, with a backup name,
// moves the original there in the same call. When the original is gone by
// then, MoveFileExW puts the new file in its place. A run ended by Ctrl-C or
// the closing of its console removes the new file first.

namespace velm {
namespace platform {

namespace {

/// The new file being written, for the console's control handler.
std::mutex pending_lock;
std::wstring pending_name;

BOOL WINAPI remove_pending(DWORD)
{
    std::lock_guard<std::mutex> hold(pending_lock);
    if (!pending_name.empty())
        ::DeleteFileW(pending_name.c_str());
    return FALSE;  // the program then ends as it would have
}

void set_pending(const std::wstring& name)
{
    static bool installed = false;
    std::lock_guard<std::mutex> hold(pending_lock);
    if (!installed)
        installed = ::SetConsoleCtrlHandler(remove_pending, TRUE) != 0;
    pending_name = name;
}

/// The directory part of a path, up to and with its last separator.
std::wstring directory_of(const std::wstring& path)
{
    const size_t separator = path.find_last_of(L"\\/:");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

/// The file a name stands for, symbolic links followed: the name itself
/// unless it is a reparse point, else the final path of what it opens to.
bool resolve(const std::wstring& name, std::wstring& target, int& error)
{
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        // A full path: the replacing functions want one, and the new file
        // must stand in the target's own directory.
        std::wstring full(MAX_PATH, L'\0');
        DWORD n = ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
        if (n >= full.size()) {
            full.resize(n);
            n = ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
        }
        if (n == 0 || n >= full.size()) {
            error = static_cast<int>(::GetLastError());
            return false;
        }
        full.resize(n);
        target = full;
        return true;
    }
    const HANDLE h = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, &final_path[0], static_cast<DWORD>(final_path.size()), 0);
    if (n >= final_path.size()) {
        final_path.resize(n);
        n = ::GetFinalPathNameByHandleW(h, &final_path[0], static_cast<DWORD>(final_path.size()), 0);
    }
    if (n == 0 || n >= final_path.size()) {
        error = static_cast<int>(::GetLastError());
        ::CloseHandle(h);
        return false;
    }
    ::CloseHandle(h);
    final_path.resize(n);
    target = final_path;
    return true;
}

/// Creates a new empty file with a name no other file has in directory.
HANDLE create_unique(const std::wstring& directory, std::wstring& name, int& error)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const unsigned tag = (::GetCurrentProcessId() << 12) ^ (::GetTickCount() << 4) ^ counter++;
        name = directory + L".velm-" + std::to_wstring(tag);
        const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                       nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return h;
        const DWORD e = ::GetLastError();
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) {
            error = static_cast<int>(e);
            return INVALID_HANDLE_VALUE;
        }
    }
    error = static_cast<int>(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

bool wide_names(const Replacement& r, std::wstring& new_name, std::wstring& target)
{
    return to_wide_path(r.new_name, new_name) && to_wide_path(r.target, target);
}

}  // namespace

bool begin_replacement(const std::string& name, Replacement& replacement, RewriteRefusal& refusal, int& error)
{
    refusal = RewriteRefusal::none;
    replacement = Replacement();
    std::wstring wide;
    if (!to_wide_path(name, wide) || wide.empty()) {
        error = static_cast<int>(ERROR_INVALID_NAME);
        return false;
    }
    std::wstring target;
    if (!resolve(wide, target, error))
        return false;
    const HANDLE h = ::CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
    const bool known = disk && ::GetFileInformationByHandle(h, &info);
    if (!known)
        error = static_cast<int>(disk ? ::GetLastError() : ERROR_INVALID_FUNCTION);
    ::CloseHandle(h);
    if (!known)
        return false;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = static_cast<int>(ERROR_DIRECTORY);
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        refusal = RewriteRefusal::read_only;
        return false;
    }
    if (info.nNumberOfLinks > 1) {
        refusal = RewriteRefusal::other_links;
        return false;
    }
    std::string target_sjis;
    if (!to_sjis(target, target_sjis)) {
        error = static_cast<int>(ERROR_INVALID_NAME);
        return false;
    }
    std::wstring new_name;
    const HANDLE file = create_unique(directory_of(target), new_name, error);
    if (file == INVALID_HANDLE_VALUE) {
        refusal = RewriteRefusal::cannot_create;
        return false;
    }
    set_pending(new_name);
    std::string new_sjis;
    to_sjis(new_name, new_sjis);  // made of the target's directory and ASCII
    replacement.file = reinterpret_cast<FileHandle>(file);
    replacement.new_name = new_sjis;
    replacement.target = target_sjis;
    return true;
}

bool commit_replacement(Replacement& replacement, const std::string& backup_suffix, int& error)
{
    const HANDLE file = reinterpret_cast<HANDLE>(replacement.file);
    const bool flushed = ::FlushFileBuffers(file) != 0;
    if (!flushed)
        error = static_cast<int>(::GetLastError());
    replacement.file = kNoFile;
    if (!::CloseHandle(file) && flushed) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    if (!flushed)
        return false;
    std::wstring new_name, target, backup;
    if (!wide_names(replacement, new_name, target) || !to_wide_path(replacement.target + backup_suffix, backup)) {
        error = static_cast<int>(ERROR_INVALID_NAME);
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // No original to keep attributes from: the new file takes the name.
        if (!backup_suffix.empty() || !::MoveFileExW(new_name.c_str(), target.c_str(),
                                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            error = static_cast<int>(backup_suffix.empty() ? ::GetLastError() : ERROR_FILE_NOT_FOUND);
            return false;
        }
    } else {
        if (!backup_suffix.empty()) {
            // An existing file of the backup's name is replaced.
            const DWORD old = ::GetFileAttributesW(backup.c_str());
            if (old != INVALID_FILE_ATTRIBUTES && !::DeleteFileW(backup.c_str())) {
                error = static_cast<int>(::GetLastError());
                return false;
            }
        }
        if (!::ReplaceFileW(target.c_str(), new_name.c_str(), backup_suffix.empty() ? nullptr : backup.c_str(),
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
            error = static_cast<int>(::GetLastError());
            return false;
        }
        // The original's own attributes (hidden, system, archive) stay.
        ::SetFileAttributesW(target.c_str(), attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                          FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    }
    replacement.new_name.clear();
    set_pending(std::wstring());
    return true;
}

void discard_replacement(Replacement& replacement)
{
    if (replacement.file != kNoFile) {
        ::CloseHandle(reinterpret_cast<HANDLE>(replacement.file));
        replacement.file = kNoFile;
    }
    if (!replacement.new_name.empty()) {
        std::wstring name;
        if (to_wide_path(replacement.new_name, name))
            ::DeleteFileW(name.c_str());
        replacement.new_name.clear();
    }
    set_pending(std::wstring());
}

}  // namespace platform
}  // namespace velm

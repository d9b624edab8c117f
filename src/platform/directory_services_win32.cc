#include "platform/directory_services.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/win32.h"

// The directory services on Windows.
//
// Names are Shift-JIS inside velm and UTF-16 for the system; a name that has
// no Shift-JIS form is never listed (the listing tells the search, whose -v
// trace says so). Drives are
// the system's, and each has its own current directory as the command
// interpreter keeps it, in the environment variable "=X:".
//
// A listing finds `*` with the wide functions and matches the wildcard itself
// (the system's matcher would match the short 8.3 names too), single-byte
// letters in either case. Entries come sorted by name, letters folded, then
// byte for byte. An entry is hidden when its hidden or system attribute is
// set; a name that begins with a dot is hidden only when its attributes say so. A file is listed only when
// the handle it opens to is a disk file, so device names (NUL, CON, AUX, COM1,
// with or without an extension) and pipes are never inputs. A directory with
// a reparse point (a symbolic link, a junction) is never listed, so the
// sub-directory pass can never follow one back up the tree.

namespace velm {
namespace platform {

namespace {

/// A place: the full current directory, however long.
class WindowsPlace : public SavedPlace {
public:
    explicit WindowsPlace(std::wstring path) : path_(std::move(path)) {}
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

/// Whether a failure only means that there is nothing there the search may
/// enter or list.
bool nothing_there(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
    case ERROR_INVALID_DRIVE:
    case ERROR_CANT_ACCESS_FILE:
        return true;
    default:
        return false;
    }
}

void note_failure(int& kept, DWORD error)
{
    if (kept == 0 && !nothing_there(error))
        kept = static_cast<int>(error);
}

std::wstring current_wide_directory()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(path.size()), &path[0]);
        if (n == 0)
            return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n);
    }
}

/// The full path of a path as the system resolves it ("X:" gives the current
/// directory of drive X).
bool full_path(const std::wstring& path, std::wstring& full)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), &buffer[0], nullptr);
        if (n == 0)
            return false;
        if (n < buffer.size()) {
            buffer.resize(n);
            full = buffer;
            return true;
        }
        buffer.resize(n);
    }
}

/// The drive number of a full path that begins with a drive letter, or -1.
int drive_of(const std::wstring& path)
{
    if (path.size() >= 2 && path[1] == L':') {
        const wchar_t c = path[0];
        if (c >= L'A' && c <= L'Z')
            return c - L'A';
        if (c >= L'a' && c <= L'z')
            return c - L'a';
    }
    return -1;
}

/// Keeps the current directory as the one of its drive, the way the command
/// interpreter does, so that "X:" leads back to it.
void remember_drive_directory()
{
    const std::wstring here = current_wide_directory();
    const int drive = drive_of(here);
    if (drive < 0)
        return;
    const wchar_t name[] = {L'=', static_cast<wchar_t>(L'A' + drive), L':', L'\0'};
    ::SetEnvironmentVariableW(name, here.c_str());
}

/// Makes the directory current; false with error 0 when there is nothing
/// there to enter.
bool set_directory(const std::wstring& path, int& error)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        note_failure(error, ::GetLastError());
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    // Leaving a drive keeps its directory as the drive's own, as changing
    // the drive does.
    if (drive_of(path) != drive_of(current_wide_directory()))
        remember_drive_directory();
    if (!::SetCurrentDirectoryW(path.c_str())) {
        note_failure(error, ::GetLastError());
        return false;
    }
    return true;
}

/// The identity of the directory a path leads to (links followed: the
/// directory they lead to); invalid when it leads to none.
FileIdentity directory_identity(const std::wstring& path)
{
    FileIdentity identity;
    const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        identity.device = info.dwVolumeSerialNumber;
        identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        identity.valid = true;
    }
    ::CloseHandle(h);
    return identity;
}

/// Whether the system reads the name as a device wherever it stands: CON,
/// PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 (also with the superscript digits),
/// CONIN$ and CONOUT$, in either case, with or without an extension and
/// with blanks before it.
bool is_device_name(const std::wstring& name)
{
    std::wstring base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (wchar_t& c : base) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
        base == L"CONOUT$")
        return true;
    if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0)) {
        const wchar_t d = base[3];
        return (d >= L'1' && d <= L'9') || d == L'\u00b9' || d == L'\u00b2' || d == L'\u00b3';
    }
    return false;
}

/// Opens the file to see what it is: false for what is never an input (a
/// device, a pipe). A file that cannot be opened even for its attributes is
/// listed, so that the line loop reports it.
bool describe_file(const std::wstring& path, DirectoryEntry& entry)
{
    const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    bool input = false;
    if (::GetFileType(h) == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION info;
        if (::GetFileInformationByHandle(h, &info)) {
            input = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
            entry.identity.device = info.dwVolumeSerialNumber;
            entry.identity.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
            entry.identity.valid = input;
        }
    }
    ::CloseHandle(h);
    return input;
}

/// What messages call a directory: its full path in Shift-JIS, or ".".
std::string shown_directory(const std::wstring& directory)
{
    std::wstring full;
    std::string shown;
    if (full_path(directory.empty() ? L"." : directory, full) && to_sjis(full, shown))
        return shown;
    return ".";
}

void list_directory(const std::wstring& directory, const std::string& wildcard, Listing& listing)
{
    WIN32_FIND_DATAW data;
    const std::wstring all = directory + L"*";
    const HANDLE find = ::FindFirstFileExW(all.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        note_failure(listing.error, ::GetLastError());
        return;
    }
    bool passed_over = false;
    do {
        std::string name;
        if (!to_sjis(data.cFileName, name)) {
            passed_over = true;
            continue;
        }
        if (name == "." || name == ".." || !wildcard_matches_any_case(wildcard, name))
            continue;
        const bool is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (is_directory && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        DirectoryEntry entry;
        entry.name = name;
        entry.kind = is_directory ? EntryKind::directory : EntryKind::file;
        entry.hidden = (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
        if (!is_directory) {
            // Opened by this name, a device name would be the device.
            if (is_device_name(data.cFileName))
                continue;
            if (!describe_file(directory + data.cFileName, entry))
                continue;
        }
        listing.entries.push_back(std::move(entry));
    } while (::FindNextFileW(find, &data));
    const DWORD end = ::GetLastError();
    if (end != ERROR_NO_MORE_FILES)
        note_failure(listing.error, end);
    ::FindClose(find);
    if (passed_over)
        listing.unwritable_names_in = shown_directory(directory);
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return name_before_any_case(a.name, b.name); });
}

class WindowsDirectoryServices : public DirectoryServices {
public:
    int current_drive() override { return drive_of(current_wide_directory()); }

    void change_drive(int drive) override
    {
        if (drive < 0 || drive >= 26 || (::GetLogicalDrives() & (1u << drive)) == 0)
            return;
        if (drive == current_drive())
            return;
        const wchar_t name[] = {static_cast<wchar_t>(L'A' + drive), L':', L'\0'};
        std::wstring target;
        if (!full_path(name, target))
            return;
        remember_drive_directory();
        if (!::SetCurrentDirectoryW(target.c_str())) {
            // The drive's own directory is gone: its root, as the system does.
            const wchar_t root[] = {static_cast<wchar_t>(L'A' + drive), L':', L'\\', L'\0'};
            ::SetCurrentDirectoryW(root);
        }
    }

    bool change_directory(const std::string& path, int& error) override
    {
        error = 0;
        std::wstring wide;
        std::wstring full;
        if (path.empty() || !to_wide_path(path, wide) || wide.find(L'\0') != std::wstring::npos)
            return false;
        if (!full_path(wide, full)) {
            note_failure(error, ::GetLastError());
            return false;
        }
        return set_directory(full, error);
    }

    FileIdentity identify_directory(const std::string& path) override
    {
        std::wstring wide;
        std::wstring full;
        if (path.empty() || !to_wide_path(path, wide) || wide.find(L'\0') != std::wstring::npos ||
            !full_path(wide, full))
            return FileIdentity();
        return directory_identity(full);
    }

    bool change_directory_to(const std::string& path, const FileIdentity& expected, bool& replaced,
                             int& error) override
    {
        replaced = false;
        const std::wstring before = current_wide_directory();
        if (!change_directory(path, error))
            return false;
        // The current directory of a process cannot be renamed or removed
        // while it is current, so the directory compared now is the one that
        // the search lists and rewrites in.
        if (directory_identity(L".") == expected)
            return true;
        replaced = true;
        if (!before.empty())
            ::SetCurrentDirectoryW(before.c_str());
        return false;
    }

    bool enter_subdirectory(const std::string& name, int& error) override
    {
        error = 0;
        std::wstring wide;
        if (name.empty() || !to_wide_path(name, wide) || wide.find_first_of(L"\\/:", 0, 3) != std::wstring::npos)
            return false;
        std::wstring path = current_wide_directory();
        if (path.empty()) {
            note_failure(error, ::GetLastError());
            return false;
        }
        if (path.back() != L'\\')
            path += L'\\';
        path += wide;
        // A reparse point put in the directory's place after the listing is
        // refused here too.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return false;
        return set_directory(path, error);
    }

    std::unique_ptr<SavedPlace> save_place(int& error) override
    {
        std::wstring here = current_wide_directory();
        if (here.empty()) {
            error = static_cast<int>(::GetLastError());
            return nullptr;
        }
        return std::unique_ptr<SavedPlace>(new WindowsPlace(std::move(here)));
    }

    bool restore_place(const SavedPlace& place, int& error) override
    {
        if (!::SetCurrentDirectoryW(static_cast<const WindowsPlace&>(place).path().c_str())) {
            error = static_cast<int>(::GetLastError());
            return false;
        }
        return true;
    }

    Listing list(const std::string& wildcard) override
    {
        Listing listing;
        // The directory the wildcard names, if any, ends at its last separator
        // (a 0x5C that is a second byte is none).
        const PathPieces pieces = split_path(wildcard);
        std::wstring directory;
        if (to_wide_path(pieces.drive + pieces.directory, directory) && !(pieces.name.empty() && pieces.extension.empty()))
            list_directory(directory, pieces.name + pieces.extension, listing);
        return listing;
    }

    FileIdentity identify_file(const std::string& path) override
    {
        if (path.empty() || path.find('\0') != std::string::npos)
            return FileIdentity();
        return identify_name(path.c_str());
    }

    bool is_directory(const std::string& path) override
    {
        std::wstring wide;
        if (path.empty() || path.find('\0') != std::string::npos || !to_wide_path(path, wide) || wide.empty())
            return false;
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

};

}  // namespace

DirectoryServices& system_directory_services()
{
    static WindowsDirectoryServices services;
    return services;
}

}  // namespace platform
}  // namespace velm

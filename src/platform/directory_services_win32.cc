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
// interpreter keeps it, in the environment variable "=X:"; a path relative to
// one is made full once, when its directory is opened, and every directory
// below is held open and named by its full path.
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

/// A directory held open: its full path, ending in a separator, and a handle
/// on it. The handle does not share deletion, so the directory cannot be
/// renamed or removed while it is held (as the current directory of a
/// process cannot): its path leads to it, and to nothing else, meanwhile.
class WindowsDirectory : public Directory {
public:
    WindowsDirectory(HANDLE held, std::wstring path) : held_(held), path_(std::move(path)) {}
    ~WindowsDirectory() override { ::CloseHandle(held_); }
    WindowsDirectory(const WindowsDirectory&) = delete;
    WindowsDirectory& operator=(const WindowsDirectory&) = delete;

    HANDLE held() const { return held_; }
    const std::wstring& path() const { return path_; }

private:
    HANDLE held_;
    std::wstring path_;
};

/// Holds the directory at a full path open. With no_reparse, a directory
/// with a reparse point (a link, a junction) is refused, never followed.
/// Null with error 0 when there is no directory there to hold.
std::unique_ptr<Directory> hold_directory(std::wstring full, bool no_reparse, int& error)
{
    // The handle opened below is what is checked; the attributes by the name
    // are asked first as well, for file systems whose handles do not tell.
    if (no_reparse) {
        const DWORD attributes = ::GetFileAttributesW(full.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return nullptr;
    }
    // FILE_TRAVERSE: a directory that may be entered, as the current
    // directory must be; access that touches the directory's data, so that
    // its sharing (no FILE_SHARE_DELETE) binds a rename.
    const HANDLE h = ::CreateFileW(full.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | (no_reparse ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        note_failure(error, ::GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
        note_failure(error, ::GetLastError());
        ::CloseHandle(h);
        return nullptr;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (no_reparse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
        ::CloseHandle(h);
        return nullptr;
    }
    if (full.back() != L'\\')
        full += L'\\';
    return std::unique_ptr<Directory>(new WindowsDirectory(h, std::move(full)));
}

const WindowsDirectory* own(const Directory& directory) { return dynamic_cast<const WindowsDirectory*>(&directory); }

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

/// What messages call a directory (a full path that ends in a separator):
/// its full path in Shift-JIS without the last separator, but for a root's,
/// or ".".
std::string shown_directory(const std::wstring& directory)
{
    std::wstring full;
    std::string shown;
    if (full_path(directory + L".", full) && to_sjis(full, shown))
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
    std::unique_ptr<Directory> open_directory(const Directory* parent, const std::string& name, int& error) override
    {
        error = 0;
        std::wstring wide;
        if (parent != nullptr) {
            const WindowsDirectory* above = own(*parent);
            if (above == nullptr || name.empty() || !to_wide(name, wide) ||
                wide.find_first_of(L"\\/:", 0, 3) != std::wstring::npos || wide == L"." || wide == L"..")
                return nullptr;
            return hold_directory(above->path() + wide, true, error);
        }
        if (!to_wide_path(name, wide) || wide.find(L'\0') != std::wstring::npos)
            return nullptr;
        // A path without a drive, or a drive alone, or a drive and a relative
        // path, is made full here once, against the current directory of its
        // drive; the search reads nothing relative after this.
        std::wstring full;
        if (!full_path(wide.empty() ? std::wstring(L".") : wide, full)) {
            note_failure(error, ::GetLastError());
            return nullptr;
        }
        return hold_directory(full, false, error);
    }

    FileIdentity identify(const Directory& directory) override
    {
        FileIdentity identity;
        const WindowsDirectory* held = own(directory);
        BY_HANDLE_FILE_INFORMATION info;
        if (held != nullptr && ::GetFileInformationByHandle(held->held(), &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            identity.device = info.dwVolumeSerialNumber;
            identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
            identity.valid = true;
        }
        return identity;
    }

    Listing list(const Directory& directory, const std::string& wildcard) override
    {
        Listing listing;
        const WindowsDirectory* held = own(directory);
        if (held != nullptr && !wildcard.empty())
            list_directory(held->path(), wildcard, listing);
        return listing;
    }

    FileHandle open_input(const Directory& directory, const std::string& name, int& error) override
    {
        const WindowsDirectory* held = own(directory);
        std::wstring wide;
        if (held == nullptr || name.empty() || !to_wide(name, wide) ||
            wide.find_first_of(L"\\/:", 0, 3) != std::wstring::npos || is_device_name(wide)) {
            error = static_cast<int>(ERROR_FILE_NOT_FOUND);
            return kNoFile;
        }
        const HANDLE h = ::CreateFileW((held->path() + wide).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = static_cast<int>(::GetLastError());
            return kNoFile;
        }
        // A pipe or a device put in the file's place is no file to read.
        if (::GetFileType(h) != FILE_TYPE_DISK) {
            ::CloseHandle(h);
            error = kErrorNotRegularFile;
            return kNoFile;
        }
        return reinterpret_cast<FileHandle>(h);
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

std::wstring directory_path(const Directory& directory)
{
    const WindowsDirectory* held = own(directory);
    return held != nullptr ? held->path() : std::wstring();
}

DirectoryServices& system_directory_services()
{
    // The system itself: it keeps no state, so one serves every run.
    static WindowsDirectoryServices services;
    return services;
}

}  // namespace platform
}  // namespace velm

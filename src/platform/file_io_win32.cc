#include "platform/file_io.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include "platform/win32.h"

// Windows file input and output. Every name is Shift-JIS and reaches the
// system as UTF-16 through the wide functions. Files are handles of the
// system, read and written as they are: nothing translates line ends or stops
// at a Ctrl-Z, standard input, output and error included.

namespace velm {
namespace platform {

namespace {

/// The error code for a name that has no UTF-16 form (it is no valid
/// Shift-JIS): the system would not know the name either.
constexpr DWORD kNoSuchName = ERROR_INVALID_NAME;

HANDLE as_handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle as_file(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

/// A handle that only fails: the null device opened the wrong way round, so
/// that using a standard stream that is missing fails and is reported.
FileHandle failing_handle(DWORD access)
{
    const HANDLE h = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    return h == INVALID_HANDLE_VALUE ? as_file(nullptr) : as_file(h);
}

/// The standard handle, or one that fails for a stream the program was
/// started without (a null or invalid handle would be taken for no file).
FileHandle standard_handle(DWORD which, DWORD wrong_access)
{
    const HANDLE h = ::GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return failing_handle(wrong_access);
    return as_file(h);
}

}  // namespace

void guard_standard_streams()
{
    // The C runtime's standard streams (messages, --help) are switched to
    // binary mode, so that a line feed stays a line feed.
    ::_setmode(_fileno(stdin), _O_BINARY);
    ::_setmode(_fileno(stdout), _O_BINARY);
    ::_setmode(_fileno(stderr), _O_BINARY);
}

FileHandle standard_input()
{
    static const FileHandle input = standard_handle(STD_INPUT_HANDLE, GENERIC_WRITE);
    return input;
}

FileHandle standard_output()
{
    static const FileHandle output = standard_handle(STD_OUTPUT_HANDLE, GENERIC_READ);
    return output;
}

FileHandle open_for_reading(const char* name, int& error)
{
    std::wstring wide;
    if (!to_wide_path(name, wide) || wide.empty()) {
        error = static_cast<int>(wide.empty() ? ERROR_FILE_NOT_FOUND : kNoSuchName);
        return kNoFile;
    }
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(::GetLastError());
        return kNoFile;
    }
    return as_file(h);
}

FileHandle open_input_file(const char* name, int& error)
{
    const FileHandle file = open_for_reading(name, error);
    if (file == kNoFile)
        return kNoFile;
    // A pipe or a device opened by its name is no file the search lists.
    if (::GetFileType(as_handle(file)) != FILE_TYPE_DISK) {
        ::CloseHandle(as_handle(file));
        error = kErrorNotRegularFile;
        return kNoFile;
    }
    return file;
}

FileHandle create_for_writing(const char* name, int& error)
{
    std::wstring wide;
    if (!to_wide_path(name, wide) || wide.empty()) {
        error = static_cast<int>(wide.empty() ? ERROR_FILE_NOT_FOUND : kNoSuchName);
        return kNoFile;
    }
    // FILE_READ_ATTRIBUTES: identify() asks the open output what file it is,
    // which GENERIC_WRITE alone does not allow.
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(::GetLastError());
        return kNoFile;
    }
    return as_file(h);
}

FileHandle open_for_appending(const char* name, int& error)
{
    std::wstring wide;
    if (!to_wide_path(name, wide) || wide.empty()) {
        error = static_cast<int>(wide.empty() ? ERROR_FILE_NOT_FOUND : kNoSuchName);
        return kNoFile;
    }
    // Append access without FILE_WRITE_DATA: the system puts every write
    // after the file's last byte.
    const HANDLE h = ::CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(::GetLastError());
        return kNoFile;
    }
    return as_file(h);
}

FileHandle open_null_output(int& error)
{
    const HANDLE h = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(::GetLastError());
        return kNoFile;
    }
    return as_file(h);
}

long read_bytes(FileHandle file, void* buffer, size_t n, int& error)
{
    const DWORD ask = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD got = 0;
    if (::ReadFile(as_handle(file), buffer, ask, &got, nullptr))
        return static_cast<long>(got);
    const DWORD e = ::GetLastError();
    // A pipe whose writer has gone has ended, as a POSIX pipe does.
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF)
        return 0;
    error = static_cast<int>(e);
    return -1;
}

void widen_pipe(FileHandle, size_t)
{
    // A pipe's size is set where it is made, by whoever made it.
}

bool write_bytes(FileHandle file, const void* data, size_t n, int& error)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const DWORD ask = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        DWORD put = 0;
        // A pipe whose reader has gone fails here (there is no SIGPIPE), and
        // so does a disk that is full.
        if (!::WriteFile(as_handle(file), p, ask, &put, nullptr)) {
            error = static_cast<int>(::GetLastError());
            return false;
        }
        if (put == 0) {
            error = static_cast<int>(ERROR_WRITE_FAULT);
            return false;
        }
        p += put;
        n -= put;
    }
    return true;
}

bool close_file(FileHandle file, int& error)
{
    if (!::CloseHandle(as_handle(file))) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    return true;
}

std::string error_text(int error)
{
    if (error == kErrorNotRegularFile)
        return "not a regular file";
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    wchar_t text[512];
    DWORD n = ::FormatMessageW(flags, nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                               text, sizeof text / sizeof text[0], nullptr);
    if (n == 0)
        n = ::FormatMessageW(flags, nullptr, static_cast<DWORD>(error), 0, text, sizeof text / sizeof text[0], nullptr);
    std::wstring wide(text, n);
    // The system's texts end in a full stop and blanks or a line end.
    while (!wide.empty() && (wide.back() == L' ' || wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L'.'))
        wide.pop_back();
    std::string out;
    if (wide.empty() || !to_sjis(wide, out))
        out = "error " + std::to_string(static_cast<unsigned long>(static_cast<DWORD>(error)));
    return out;
}

FileIdentity identify(FileHandle file)
{
    FileIdentity id;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(as_handle(file)) == FILE_TYPE_DISK && ::GetFileInformationByHandle(as_handle(file), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        id.device = info.dwVolumeSerialNumber;
        id.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        id.valid = true;
        id.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    }
    return id;
}

FileIdentity identify_name(const char* name)
{
    std::wstring wide;
    if (!to_wide_path(name, wide) || wide.empty())
        return FileIdentity();
    const HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FileIdentity();
    const FileIdentity id = identify(as_file(h));
    ::CloseHandle(h);
    return id;
}

}  // namespace platform
}  // namespace velm

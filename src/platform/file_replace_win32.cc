#include "platform/file_replace.h"

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"

// On Windows the original is opened without following a reparse point (a
// symbolic link or a junction is refused as a link), the new file is made in
// its directory under a name of its own (created only if no file has it), and
// takes the original's place with ReplaceFileW, which keeps the original's
// attributes and, with a backup name, moves the original there in the same
// call; before that, the original must have its size and change time of the
// open, and its name must still lead to it. A run ended by Ctrl-C or the
// closing of its console removes the new file first.

namespace velm {
namespace platform {

namespace {

/// The new file being written, for the console's control handler: the
/// handler's state, which it can reach only as a global.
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
    static bool installed = false;  // the handler's state: installed once per process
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

/// The full path of a name: the replacing functions want one, and the new
/// file must stand in the original's own directory.
bool full_path_of(const std::wstring& name, std::wstring& full, int& error)
{
    full.assign(MAX_PATH, L'\0');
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
    return true;
}

/// Opens a name for reading without following a reparse point (a symbolic
/// link, a junction): the handle is the reparse point itself, then.
HANDLE open_no_follow(const std::wstring& name, int& error)
{
    const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE)
        error = static_cast<int>(::GetLastError());
    return h;
}

/// The size and change time of an open file; false when it cannot be had.
bool state_of(HANDLE h, std::uint64_t& size, std::uint64_t& change_time)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info))
        return false;
    size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    FILE_BASIC_INFO basic;
    if (::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        change_time = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
    else
        change_time = static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                      info.ftLastWriteTime.dwLowDateTime;
    return true;
}

/// Whether the name still leads to the file itself, not a link to it.
bool names_the_file(const std::wstring& name, const FileIdentity& identity)
{
    int error = 0;
    const HANDLE h = open_no_follow(name, error);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const FileIdentity now = identify(reinterpret_cast<FileHandle>(h));
    ::CloseHandle(h);
    return now == identity;
}

/// Creates name as a new empty file open for writing. Where a file of that
/// name exists already, gives INVALID_HANDLE_VALUE with taken set; on any
/// other failure, INVALID_HANDLE_VALUE with error set.
HANDLE create_new_file(const std::wstring& name, bool& taken, int& error)
{
    taken = false;
    const HANDLE h =
        ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        return h;
    const DWORD e = ::GetLastError();
    if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
        taken = true;
    else
        error = static_cast<int>(e);
    return INVALID_HANDLE_VALUE;
}

/// Creates a new empty file with a name no other file has in directory.
HANDLE create_unique(const std::wstring& directory, std::wstring& name, int& error)
{
    // A name that is taken (by an earlier call of the same tick, say) is
    // passed over by the next attempt, which changes the tag.
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const unsigned tag = (::GetCurrentProcessId() << 12) ^ (::GetTickCount() << 4) ^ attempt;
        name = directory + L".velm-" + std::to_wstring(tag);
        bool taken = false;
        const HANDLE h = create_new_file(name, taken, error);
        if (!taken)
            return h;
    }
    error = static_cast<int>(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

/// How many of the original's first bytes tell, after the replace, a file
/// that was added to from one that was written anew.
constexpr DWORD kHeadBytes = 4096;

/// Reads up to n bytes from offset of an open file, fewer only at its end.
bool read_at(HANDLE h, std::uint64_t offset, char* buffer, DWORD n, DWORD& got, int& error)
{
    got = 0;
    while (got < n) {
        OVERLAPPED at = {};
        const std::uint64_t from = offset + got;
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD r = 0;
        if (!::ReadFile(h, buffer + got, n - got, &r, &at)) {
            const DWORD e = ::GetLastError();
            if (e == ERROR_HANDLE_EOF)
                break;
            error = static_cast<int>(e);
            return false;
        }
        if (r == 0)
            break;
        got += r;
    }
    return true;
}

/// The first bytes of the original, at most kHeadBytes of its size.
bool read_head(HANDLE h, std::uint64_t size, std::string& head, int& error)
{
    head.resize(static_cast<size_t>(size < kHeadBytes ? size : kHeadBytes));
    DWORD got = 0;
    if (!head.empty() && !read_at(h, 0, &head[0], static_cast<DWORD>(head.size()), got, error))
        return false;
    head.resize(got);
    return true;
}

/// Creates the file that keeps what was added to target, under the first of
/// target plus kAddedSuffix, then ".1", ".2" and so on that no file has.
HANDLE create_added_file(const std::string& target, std::string& suffix, int& error)
{
    for (int number = 0; number < 1000; ++number) {
        suffix = kAddedSuffix;
        if (number > 0)
            suffix += "." + std::to_string(number);
        std::wstring name;
        if (!to_wide_path(target + suffix, name)) {
            error = static_cast<int>(ERROR_INVALID_NAME);
            return INVALID_HANDLE_VALUE;
        }
        bool taken = false;
        const HANDLE h = create_new_file(name, taken, error);
        if (!taken)
            return h;
    }
    error = static_cast<int>(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

/// Looks at the original once more through its handle after the replace
/// (the handle still reads it, whether it is the backup now or only the
/// handle holds it). When another program wrote to it meanwhile, its new
/// text lacks that: the bytes added after those read (or, when it was cut
/// or its first bytes changed, all it holds now) are kept in a new file
/// beside it, made durable.
void keep_what_was_added(Replacement& r, const Original& original, const std::string& head)
{
    AddedMeanwhile& added = r.added;
    const HANDLE original_h = reinterpret_cast<HANDLE>(original.file);
    std::uint64_t now = 0, change_time = 0;
    if (!state_of(original_h, now, change_time))
        return;
    std::string head_now;
    int error = 0;
    if (!read_head(original_h, now < original.size ? now : original.size, head_now, error)) {
        added.kind = AddedMeanwhile::Kind::written_anew;
        added.bytes = now;
        added.error = error;
        return;
    }
    const std::uint64_t offset = judge_what_was_added(original.size, head, now, head_now, added);
    if (added.kind == AddedMeanwhile::Kind::none || added.kind == AddedMeanwhile::Kind::emptied)
        return;
    const HANDLE h = create_added_file(r.target, added.suffix, added.error);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::string buffer(64 * 1024, '\0');
    std::uint64_t copied = 0;
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!read_at(original_h, offset + copied, &buffer[0], static_cast<DWORD>(buffer.size()), got, error)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        DWORD written = 0;
        if (!::WriteFile(h, buffer.data(), got, &written, nullptr) || written != got) {
            error = static_cast<int>(::GetLastError());
            ok = false;
            break;
        }
        copied += got;
    }
    added.bytes = copied;
    added.identity = identify(reinterpret_cast<FileHandle>(h));
    if (ok && !::FlushFileBuffers(h)) {
        error = static_cast<int>(::GetLastError());
        ok = false;
    }
    ::CloseHandle(h);
    if (!ok)
        added.error = error;
}

/// The name an open file stands under now, as the system tells it through
/// the handle (without its "\\?\" prefix); empty when it cannot tell.
std::wstring final_name_of(HANDLE h)
{
    std::wstring wide(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, &wide[0], static_cast<DWORD>(wide.size()), FILE_NAME_NORMALIZED);
    if (n >= wide.size()) {
        wide.resize(n);
        n = ::GetFinalPathNameByHandleW(h, &wide[0], static_cast<DWORD>(wide.size()), FILE_NAME_NORMALIZED);
    }
    if (n == 0 || n >= wide.size())
        return std::wstring();
    wide.resize(n);
    if (wide.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        wide = L"\\" + wide.substr(7);
    else if (wide.compare(0, 4, L"\\\\?\\") == 0)
        wide.erase(0, 4);
    return wide;
}

/// The name the original stands under now, in Shift-JIS: the one the
/// system tells through its handle, when that name leads to it, or else the
/// one of its directory's names that does (a file system may tell the name
/// a handle was opened by). False when no name is found that leads to it.
bool current_name_of(const Original& original, const std::wstring& directory, std::string& name)
{
    const std::wstring told = final_name_of(reinterpret_cast<HANDLE>(original.file));
    if (!told.empty() && names_the_file(told, original.identity))
        return to_sjis(told, name);
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW((directory + L"*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    do {
        if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            continue;
        const std::wstring candidate = directory + entry.cFileName;
        found = names_the_file(candidate, original.identity) && to_sjis(candidate, name);
    } while (!found && ::FindNextFileW(find, &entry));
    ::FindClose(find);
    return found;
}

/// Sets the names right after a replace that the system failed half-way,
/// as its documentation says it may: the new file still has its own name,
/// and the original has lost its name (ERROR_UNABLE_TO_MOVE_REPLACEMENT
/// without a backup: it is gone; ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: it
/// stands under the backup's name, or one the system gave it). The new file
/// is given the target's name, replacing nothing that came there meanwhile;
/// failing that, the original gets its name back; failing that too, the
/// replacement says where the text is, and nothing that is its only copy is
/// removed. True when the new file has the target's name now: the replace
/// is done after all.
bool set_names_right(Replacement& r, const Original& original, const std::string& backup, Environment& environment,
                     int error)
{
    const bool original_gone = error == ERROR_UNABLE_TO_MOVE_REPLACEMENT && backup.empty();
    std::wstring target, wide_backup;
    if ((!original_gone && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) || !to_wide_path(r.target, target) ||
        names_the_file(target, original.identity))
        return false;  // the names are as they were
    // Where the original is now, found by what the name leads to, never
    // taken on trust: a name is removed or moved below.
    std::string original_now;
    if (!original_gone) {
        if (!backup.empty() && to_wide_path(backup, wide_backup) && names_the_file(wide_backup, original.identity))
            original_now = backup;
        else if (!current_name_of(original, directory_of(target), original_now))
            original_now.clear();  // whole, under a name unknown
    }
    int ignored = 0;
    if (environment.rename_file(kNoFile, r.new_name, r.target, false, ignored)) {
        // The original would have lost the name the system gave it.
        if (!original_gone && backup.empty() && !original_now.empty() &&
            !environment.remove_file(kNoFile, original_now, ignored))
            r.left_behind.push_back({original_now, ignored});
        return true;
    }
    if (original_gone || original_now.empty()) {
        // The only copy: a Ctrl-C from now on must not remove it either.
        r.new_text_kept = true;
        set_pending(std::wstring());
        return false;
    }
    if (!environment.rename_file(kNoFile, original_now, r.target, false, ignored))
        r.original_kept_in = original_now;
    return false;
}

}  // namespace

const char kAddedSuffix[] = ".velm-added";

std::vector<int> ending_signals() { return {}; }

bool open_original(const Directory* directory, const std::string& entry, Original& original, RewriteRefusal& refusal,
                   int& error)
{
    refusal = RewriteRefusal::none;
    original = Original();
    // An entry of an open directory is named by its full path from here on:
    // the directory is held, so the path leads to it while the rewrite runs.
    std::string name = entry;
    if (directory != nullptr) {
        std::wstring wide_entry;
        const std::wstring where = directory_path(*directory);
        if (where.empty() || !to_wide(entry, wide_entry) || wide_entry.empty() ||
            wide_entry.find_first_of(L"\\/:") != std::wstring::npos || !to_sjis(where + wide_entry, name)) {
            error = static_cast<int>(ERROR_INVALID_NAME);
            return false;
        }
    }
    std::wstring wide;
    if (!to_wide_path(name, wide) || wide.empty()) {
        error = static_cast<int>(ERROR_INVALID_NAME);
        return false;
    }
    const HANDLE h = open_no_follow(wide, error);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
    if (!disk || !::GetFileInformationByHandle(h, &info)) {
        if (disk)
            error = static_cast<int>(::GetLastError());
        else
            refusal = RewriteRefusal::not_regular;
        ::CloseHandle(h);
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        refusal = RewriteRefusal::symbolic_link;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        refusal = RewriteRefusal::not_regular;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        refusal = RewriteRefusal::read_only;
    else if (info.nNumberOfLinks > 1)
        refusal = RewriteRefusal::other_links;
    if (refusal != RewriteRefusal::none || !state_of(h, original.size, original.change_time)) {
        if (refusal == RewriteRefusal::none)
            error = static_cast<int>(::GetLastError());
        ::CloseHandle(h);
        return false;
    }
    original.file = reinterpret_cast<FileHandle>(h);
    original.name = name;
    original.identity = identify(original.file);
    return true;
}

void close_original(Original& original)
{
    if (original.file != kNoFile)
        ::CloseHandle(reinterpret_cast<HANDLE>(original.file));
    original.file = kNoFile;
}

bool begin_replacement(const Original& original, Replacement& replacement, int& error)
{
    replacement = Replacement();
    std::wstring wide, target;
    if (!to_wide_path(original.name, wide) || wide.empty()) {
        error = static_cast<int>(ERROR_INVALID_NAME);
        return false;
    }
    if (!full_path_of(wide, target, error))
        return false;
    std::string target_sjis;
    if (!to_sjis(target, target_sjis)) {
        error = static_cast<int>(ERROR_INVALID_NAME);
        return false;
    }
    std::wstring new_name;
    const HANDLE file = create_unique(directory_of(target), new_name, error);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    set_pending(new_name);
    std::string new_sjis;
    to_sjis(new_name, new_sjis);  // made of the original's directory and ASCII
    replacement.file = reinterpret_cast<FileHandle>(file);
    replacement.new_name = new_sjis;
    replacement.target = target_sjis;
    return true;
}

bool could_begin_replacement(const Original&, int&)
{
    // Whether the directory may be written is the ACL's to say, which only
    // the attempt tells; a dry run assumes it may.
    return true;
}

CommitResult commit_replacement(Replacement& replacement, const Original& original, const std::string& backup_suffix,
                                Environment& environment, int& error)
{
    const HANDLE file = reinterpret_cast<HANDLE>(replacement.file);
    const bool flushed = ::FlushFileBuffers(file) != 0;
    if (!flushed)
        error = static_cast<int>(::GetLastError());
    replacement.file = kNoFile;
    if (!::CloseHandle(file) && flushed) {
        error = static_cast<int>(::GetLastError());
        return CommitResult::failed;
    }
    if (!flushed)
        return CommitResult::failed;
    std::wstring new_name, target, backup;
    if (!to_wide_path(replacement.new_name, new_name) || !to_wide_path(replacement.target, target) ||
        !to_wide_path(replacement.target + backup_suffix, backup)) {
        error = static_cast<int>(ERROR_INVALID_NAME);
        return CommitResult::failed;
    }
    std::uint64_t size = 0, change_time = 0;
    if (!state_of(reinterpret_cast<HANDLE>(original.file), size, change_time) || size != original.size ||
        change_time != original.change_time || !names_the_file(target, original.identity))
        return CommitResult::changed;
    // Unchanged since it was opened, so these are the bytes it was read with.
    std::string head;
    if (!read_head(reinterpret_cast<HANDLE>(original.file), original.size, head, error))
        return CommitResult::failed;
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = static_cast<int>(::GetLastError());
        return CommitResult::failed;
    }
    if (!backup_suffix.empty()) {
        // An existing file of the backup's name is replaced.
        const DWORD old = ::GetFileAttributesW(backup.c_str());
        if (old != INVALID_FILE_ATTRIBUTES && !::DeleteFileW(backup.c_str())) {
            error = static_cast<int>(::GetLastError());
            return CommitResult::failed;
        }
    }
    environment.rewrite_step(RewriteStep::before_rename, replacement.target);
    const std::string backup_name = backup_suffix.empty() ? std::string() : replacement.target + backup_suffix;
    if (!environment.replace_file(replacement.target, replacement.new_name, backup_name, error) &&
        !set_names_right(replacement, original, backup_name, environment, error))
        return CommitResult::failed;
    // The original's own attributes (hidden, system, archive) stay.
    ::SetFileAttributesW(target.c_str(), attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    replacement.new_name.clear();
    set_pending(std::wstring());
    environment.rewrite_step(RewriteStep::after_rename, replacement.target);
    keep_what_was_added(replacement, original, head);
    return CommitResult::committed;
}

void discard_replacement(Replacement& replacement, Environment& environment)
{
    if (replacement.file != kNoFile) {
        ::CloseHandle(reinterpret_cast<HANDLE>(replacement.file));
        replacement.file = kNoFile;
    }
    if (!replacement.new_name.empty() && !replacement.new_text_kept) {
        // A name already gone is no failure.
        int error = 0;
        if (!environment.remove_file(kNoFile, replacement.new_name, error) && error != static_cast<int>(ERROR_FILE_NOT_FOUND))
            replacement.left_behind.push_back({replacement.new_name, error});
        replacement.new_name.clear();
    }
    set_pending(std::wstring());
}

}  // namespace platform
}  // namespace velm

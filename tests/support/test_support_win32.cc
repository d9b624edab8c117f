/*
 * Starts the velm binary, waits for it and returns its exit status with what it wrote. run_velm
 * and run_velm_wide differ in how the argument text is made and share one path that redirects the
 * streams to files, while run_velm_piped connects pipes and has to feed and drain them as the
 * program runs. Both ways end in run_process, which passes inheritable handles on to the child.
 * Paths are held as Shift-JIS and become UTF-16 for the system calls; a path that cannot be
 * converted throws.
 */
#include "support/test_support_win32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/file_io.h"
#include "platform/win32.h"

// The test support on Windows: temporary directories below the system's
// temporary directory, velm started with CreateProcessW and its standard
// handles, and the system's code page 932 for the Shift-JIS texts.

namespace velm {
namespace test {

namespace {

// An argument without blanks, tabs or quotes passes unchanged; an empty one becomes a pair of
// quotes, or it would vanish from the command line.
std::wstring quoted(const std::wstring& arg)
{
    // The quoting that the Microsoft rules read back as arg.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    // Backslashes are counted first and written later, because their meaning depends on what
    // follows. Before a quote they are doubled and one more escapes the quote; before other
    // characters they stand for themselves.
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// The TRUE in the security attributes lets a child process inherit the handle. Sharing for
// reading, writing and deleting keeps this open handle from blocking other users of the file. The
// caller closes the handle.
HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    const HANDLE h = ::CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   &sa, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path);
    return h;
}

/// Starts velm with the command line and the three handles and waits for it;
/// returns its exit status.
int run_process(const std::wstring& tail, const std::string& cwd, HANDLE in, HANDLE out, HANDLE err,
                const std::function<void()>& while_running = {})
{
    const std::wstring binary = wide(velm_binary());
    std::wstring line = quoted(binary);
    if (!tail.empty())
        line += L" " + tail;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi = {};
    // An empty cwd becomes a null pointer below, which starts the program in the test's current
    // directory.
    const std::wstring directory = cwd.empty() ? std::wstring() : wide(cwd);
    // CreateProcessW may write to the command line, so it gets the modifiable buffer of line.
    // Handle inheritance has to be on for the three standard handles to reach the child.
    if (!::CreateProcessW(binary.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                          directory.empty() ? nullptr : directory.c_str(), &si, &pi))
        throw std::runtime_error("cannot start " + velm_binary());
    ::CloseHandle(pi.hThread);
    // The hook runs between start and wait, which is the only time to serve pipes: a child blocked
    // on a full output pipe would never end, and the wait below has no time limit.
    if (while_running)
        while_running();
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(pi.hProcess, &status);
    ::CloseHandle(pi.hProcess);
    return static_cast<int>(status);
}

std::wstring tail_of(const std::vector<std::string>& args)
{
    std::wstring tail;
    // The arguments -d4 and a b give -d4 "a b". An empty first argument is already quoted, so the
    // separator test still works after it.
    for (const std::string& arg : args) {
        if (!tail.empty())
            tail += L' ';
        tail += quoted(wide(arg));
    }
    return tail;
}

RunResult run_with_files(const std::wstring& tail, const Invocation& how)
{
    // Refused outright, since CREATE_ALWAYS below empties an existing output file.
    if (how.append_stdout)
        throw std::runtime_error("append_stdout is for POSIX tests only");
    TempDir io;
    io.write("stdin", how.input);
    // Without a directory given, the run gets an empty one of its own, so
    // that nothing a test or an earlier run left is found there.
    TempDir fresh;
    const std::string& run_dir = how.cwd.empty() ? fresh.path() : how.cwd;
    const std::string out_path = how.stdout_path.empty() ? io.file("stdout") : how.stdout_path;
    const HANDLE in = inheritable(how.stdin_path.empty() ? io.file("stdin") : how.stdin_path, GENERIC_READ,
                                  OPEN_EXISTING);
    // A null handle leaves the program without that stream, and no file is created for it.
    const HANDLE out = how.close_stdout ? nullptr : inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = how.close_stderr ? nullptr : inheritable(io.file("stderr"), GENERIC_WRITE, CREATE_ALWAYS);
    int status = -1;
    // The handles are closed on both ways out, so that the files are no longer held open when they
    // are read or when the temporary directories are removed.
    try {
        status = run_process(tail, run_dir, in, out, err);
    } catch (...) {
        ::CloseHandle(in);
        if (out != nullptr)
            ::CloseHandle(out);
        if (err != nullptr)
            ::CloseHandle(err);
        throw;
    }
    ::CloseHandle(in);
    if (out != nullptr)
        ::CloseHandle(out);
    if (err != nullptr)
        ::CloseHandle(err);
    // Output sent to the caller's own path is left for the caller to read.
    return result_of(status, how.stdout_path.empty() ? read_file(out_path) : "",
                     how.close_stderr ? "" : read_file(io.file("stderr")));
}

}  // namespace

std::wstring wide(const std::string& sjis)
{
    std::wstring out;
    if (!platform::to_wide(sjis, out))
        throw std::runtime_error("not Shift-JIS: " + sjis);
    return out;
}

// The explicit conversion keeps the path class from decoding the Shift-JIS bytes by a rule of its
// own.
std::filesystem::path native_path(const std::string& path) { return std::filesystem::path(wide(path)); }

std::string no_such_file_reason() { return "File not found"; }
std::string no_such_directory_reason() { return "Path not found"; }
std::string directory_written_reason() { return "Access denied"; }
std::string null_device() { return "NUL"; }
std::string full_device() { return ""; }
std::string no_space_reason() { return ""; }

// Windows already refuses to open a directory as a file, so the message speaks of the open and not
// of a read error as on POSIX.
std::string directory_as_dictionary_message(const std::string& path)
{
    return "velm: cannot open dictionary: " + path + ": Access denied\n";
}

TempDir::TempDir()
{
    wchar_t base[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
    // Zero means failure, and a value above MAX_PATH is the size that would have been needed, with
    // base not filled.
    if (n == 0 || n > MAX_PATH)
        throw std::runtime_error("GetTempPathW failed");
    // The counter tells apart the directories of one process, also across threads. The process id
    // separates processes running together, and the tick count helps when an id is used again.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The path from GetTempPathW ends in a backslash, so the name follows directly, as in
        // velm-test-4242-0-81234.
        const std::wstring candidate = std::wstring(base) + L"velm-test-" + std::to_wstring(::GetCurrentProcessId()) +
                                       L"-" + std::to_wstring(counter++) + L"-" + std::to_wstring(::GetTickCount());
        // Creating the directory is also the test that the name is free, so two processes cannot
        // both take it. Only a name already in use leads to another attempt; other errors end the
        // loop.
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            if (!platform::to_sjis(candidate, path_))
                throw std::runtime_error("the temporary directory has no Shift-JIS name");
            return;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Through the long-path form, so that a file a test gave a device name is
    // removed as a file, not opened as the device.
    const std::filesystem::path root(L"\\\\?\\" + wide(path_));
    // Read-only, hidden and system files a test made must become removable.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        ::SetFileAttributesW(it->path().c_str(), it->is_directory(ignored) ? FILE_ATTRIBUTE_DIRECTORY
                                                                           : FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(root, ignored);
}

// The thread gets its own copy of write_end and closes it, so the destructor must not close it
// again.
struct ChunkedPipe::Writer {
    HANDLE write_end = nullptr;
    std::thread thread;
};

ChunkedPipe::ChunkedPipe(const std::string& input, size_t chunk) : writer_(new Writer)
{
    HANDLE read_end = nullptr;
    if (!::CreatePipe(&read_end, &writer_->write_end, nullptr, 0))
        throw std::runtime_error("CreatePipe failed");
    read_end_ = reinterpret_cast<platform::FileHandle>(read_end);
    const HANDLE write_end = writer_->write_end;
    // The captures are copies because the thread outlives the constructor and may outlive the
    // caller's input. chunk must be above zero for the loop to advance. Closing the write end
    // afterwards is what gives the reader the end of the input.
    writer_->thread = std::thread([input, chunk, write_end]() {
        for (size_t at = 0; at < input.size(); at += chunk) {
            const DWORD n = static_cast<DWORD>(std::min(chunk, input.size() - at));
            DWORD put = 0;
            if (!::WriteFile(write_end, input.data() + at, n, &put, nullptr) || put != n)
                break;
        }
        ::CloseHandle(write_end);
    });
}

ChunkedPipe::~ChunkedPipe()
{
    // The reader's end goes first, so a writer still writing fails and ends.
    ::CloseHandle(reinterpret_cast<HANDLE>(read_end_));
    // The join is required, since destroying a thread that is still joinable terminates the
    // program.
    writer_->thread.join();
}

bool make_unopenable(const std::string&)
{
    // Modes do not bind on Windows, and under Wine no access control does.
    return false;
}

// Tries the open itself; an empty result means that it succeeded. Without
// FILE_FLAG_BACKUP_SEMANTICS a directory is refused here, as in an ordinary open.
std::string open_failure_reason(const std::string& path)
{
    const HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return "";
    }
    return platform::error_text(static_cast<int>(::GetLastError()));
}

bool japanese_texts() { return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE; }

std::string sjis_to_utf8(const std::string& sjis)
{
    std::wstring w;
    if (!platform::to_wide(sjis, w))
        return "<not Shift-JIS>";
    if (w.empty())
        return "";
    // The first call only measures and the second one fills. The bytes 82 A0 are one UTF-16 unit
    // and give n = 3. A length of zero would make the call fail, hence the early return for empty
    // text.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &out[0], n, nullptr, nullptr);
    return out;
}

RunResult run_velm(const Invocation& how) { return run_with_files(tail_of(how.args), how); }

// tail goes to the command line as it is, so the caller does the quoting.
RunResult run_velm_wide(const std::wstring& tail, const std::string& cwd, const std::string& input)
{
    Invocation how;
    how.cwd = cwd;
    how.input = input;
    return run_with_files(tail, how);
}

RunResult run_velm_piped(const std::vector<std::string>& args, const std::string& input, const std::string& cwd,
                         size_t read_limit)
{
    TempDir io;
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE in_read, in_write, out_read, out_write;
    // Both ends of each pipe start out inheritable. If the child kept in_write it would never see
    // the end of its input, and with out_read it would count as a reader of its own output.
    if (!::CreatePipe(&in_read, &in_write, &sa, 0) || !::CreatePipe(&out_read, &out_write, &sa, 0))
        throw std::runtime_error("CreatePipe failed");
    // The ends this process keeps are not inherited.
    ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    const HANDLE err = inheritable(io.file("stderr"), GENERIC_WRITE, CREATE_ALWAYS);

    std::string out;
    // The child has its own copies by now. While this process held out_write, the reading loop
    // would not see the end of the output, and while it held in_read, a write after the child's
    // end would not fail.
    const int status = run_process(tail_of(args), cwd, in_read, out_write, err, [&]() {
        ::CloseHandle(in_read);
        ::CloseHandle(out_write);
        ::CloseHandle(err);
        // Writing and reading go on side by side, because with both pipes full the child and a
        // single thread here would wait for each other.
        std::thread writer([&]() {
            DWORD put = 0;
            for (size_t at = 0; at < input.size(); at += put)
                if (!::WriteFile(in_write, input.data() + at, static_cast<DWORD>(input.size() - at), &put, nullptr))
                    break;
            ::CloseHandle(in_write);
        });
        char block[4096];
        DWORD got = 0;
        // The last block is cut to what the limit still allows: with a limit of 5000 and 4096
        // bytes read, at most 904 more are asked for. The read end closes before the join, so a
        // child stuck on output fails its write and does not hold up the writer.
        while (out.size() < read_limit &&
               ::ReadFile(out_read, block, static_cast<DWORD>(std::min(sizeof block, read_limit - out.size())), &got,
                          nullptr) &&
               got > 0)
            out.append(block, got);
        ::CloseHandle(out_read);
        writer.join();
    });
    return result_of(status, out, read_file(io.file("stderr")));
}

void add_attributes(const std::string& path, unsigned long attributes)
{
    const std::wstring w = wide(path);
    const DWORD now = ::GetFileAttributesW(w.c_str());
    // FILE_ATTRIBUTE_NORMAL is valid only alone, so it is removed before others are added: 0x80
    // with hidden, 0x2, becomes 0x2. Attributes already set are kept.
    if (now == INVALID_FILE_ATTRIBUTES || !::SetFileAttributesW(w.c_str(), (now & ~FILE_ATTRIBUTE_NORMAL) | attributes))
        throw std::runtime_error("cannot set the attributes of " + path);
}

}  // namespace test
}  // namespace velm

/*
 * Carries out the shared test helpers with POSIX calls: scratch directories, files that refuse to
 * open, a pipe fed by a forked writer, CP932 decoding and time-limited runs of velm. run_velm
 * builds on the others: it keeps the three standard streams as files in a TempDir, forks, polls
 * until exit or deadline, and passes status and captured bytes to result_of. Because output goes
 * to files rather than pipes, the parent need not drain it while the child runs.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <locale.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The test support on POSIX: temporary directories below $TMPDIR, velm started
// with fork and exec, and iconv for the Shift-JIS texts.

namespace velm {
namespace test {

std::filesystem::path native_path(const std::string& path) { return std::filesystem::path(path); }

std::string no_such_file_reason() { return std::strerror(ENOENT); }
std::string no_such_directory_reason() { return std::strerror(ENOENT); }
std::string directory_written_reason() { return std::strerror(EISDIR); }
std::string null_device() { return "/dev/null"; }
std::string full_device() { return "/dev/full"; }
std::string no_space_reason() { return std::strerror(ENOSPC); }

std::string directory_as_dictionary_message(const std::string& path)
{
    return "velm: read error: " + path + ": " + std::strerror(EISDIR) + "\n";
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X characters in this string's own
    // buffer, so path_ can be taken only after the call.
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/velm-test-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Sub-directories a test made unreadable must become removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The bits are added before the increment, which is what opens the directory and descends.
        // Links are left out because permissions() follows them and would change a target outside
        // the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

bool make_unopenable(const std::string& path)
{
    // stat follows links, so the link made below passes when its target is a regular file. Only a
    // real open decides, since root can open a file of mode 000.
    const auto refused = [&path]() {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return true;
        ::close(fd);
        return false;
    };
    std::ofstream(path, std::ios::binary | std::ios::trunc).put('x');
    if (::chmod(path.c_str(), 0) == 0 && refused())
        return true;
    ::unlink(path.c_str());
    return ::symlink("/proc/sys/vm/compact_memory", path.c_str()) == 0 && refused();
}

struct ChunkedPipe::Writer {
    pid_t pid = -1;
};

ChunkedPipe::ChunkedPipe(const std::string& input, size_t chunk) : writer_(new Writer)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    writer_->pid = ::fork();
    if (writer_->pid < 0)
        throw std::runtime_error("fork failed");
    if (writer_->pid == 0) {
        ::close(fds[0]);
        // Input of 10 bytes with a chunk of 4 goes out as writes of 4, 4 and 2. chunk must be
        // above zero, as it is also the loop's step.
        for (size_t at = 0; at < input.size(); at += chunk) {
            const size_t n = std::min(chunk, input.size() - at);
            if (::write(fds[1], input.data() + at, n) != static_cast<ssize_t>(n))
                ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // With the parent's copy of the write end closed, the writer's exit gives the reader its end
    // of file.
    read_end_ = fds[0];
}

ChunkedPipe::~ChunkedPipe()
{
    ::close(static_cast<int>(read_end_));
    // The read end is closed before this wait: a writer blocked on a full pipe then fails instead
    // of waiting for a reader.
    int status = 0;
    while (::waitpid(writer_->pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string open_failure_reason(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::close(fd);
        return "";
    }
    return std::strerror(errno);
}

std::string sjis_to_utf8(const std::string& sjis)
{
    iconv_t cd = ::iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<no CP932 converter>";
    std::string in = sjis;
    // 2 bytes in give room for 24; when they become 3 bytes of UTF-8, out_left is 21 and the
    // resize below keeps 3.
    std::string out(in.size() * 4 + 16, '\0');
    char* in_p = in.data();
    size_t in_left = in.size();
    char* out_p = out.data();
    size_t out_left = out.size();
    const size_t r = ::iconv(cd, &in_p, &in_left, &out_p, &out_left);
    ::iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return "<not Shift-JIS>";
    out.resize(out.size() - out_left);
    return out;
}

namespace {

/// LANG, LANGUAGE and LC_* in a "NAME=value" entry of the environment.
bool is_locale_variable(const char* entry)
{
    const std::string e(entry);
    const std::string name = e.substr(0, e.find('='));
    return name == "LANG" || name == "LANGUAGE" || name.compare(0, 3, "LC_") == 0;
}

}  // namespace

// The header's message strings call this during static initialisation, so it must not depend on
// another global being ready.
bool japanese_texts() { return true; }

bool locale_available(const char* name)
{
    const locale_t loc = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0))
        return false;
    ::freelocale(loc);
    return true;
}

RunResult run_velm(const Invocation& how)
{
    // The stream files have a directory apart from the run's own, so a fresh run directory starts
    // out empty.
    TempDir io;
    io.write("stdin", how.input);
    // Without a directory given, the run gets an empty one of its own, so
    // that nothing a test or an earlier run left is found there.
    TempDir fresh;
    const std::string& run_dir = how.cwd.empty() ? fresh.path() : how.cwd;
    const std::string out_path = how.stdout_path.empty() ? io.file("stdout") : how.stdout_path;
    const std::string err_path = io.file("stderr");

    std::vector<std::string> argv_strings;
    argv_strings.push_back(how.binary.empty() ? velm_binary() : how.binary);
    argv_strings.insert(argv_strings.end(), how.args.begin(), how.args.end());
    std::vector<char*> argv;
    // These pointers refer into argv_strings, which must not change from here on. The same holds
    // for envp and env_strings.
    for (std::string& s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings;
    const auto given = [&how](const char* entry) {
        // The name keeps its = sign, so a given PATH=x replaces PATH but not PATHEXT.
        const std::string name = std::string(entry).substr(0, std::string(entry).find('=') + 1);
        return std::any_of(how.env.begin(), how.env.end(),
                           [&name](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!is_locale_variable(*e) && !given(*e))
            env_strings.push_back(*e);
    }
    env_strings.insert(env_strings.end(), how.env.begin(), how.env.end());
    std::vector<char*> envp;
    for (std::string& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // All stream files are opened before chdir, so a relative stdin_path or stdout_path counts
        // from the test's directory, not from run_dir.
        const std::string in_path = how.stdin_path.empty() ? io.file("stdin") : how.stdin_path;
        const int in = ::open(in_path.c_str(), O_RDONLY);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(err, 2) < 0)
            ::_exit(125);
        if (how.close_stdout) {
            ::close(1);
        } else {
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | (how.append_stdout ? O_APPEND : O_TRUNC), 0600);
            if (out < 0 || ::dup2(out, 1) < 0)
                ::_exit(125);
        }
        if (how.close_stderr)
            ::close(2);
        if (::chdir(run_dir.c_str()) != 0)
            ::_exit(125);
        // The hook comes last because one that gives up root could no longer open files in the
        // private TempDir. Status 125 marks a failed set-up, 126 a failed execve.
        if (how.in_child && !how.in_child())
            ::_exit(125);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(126);
    }
    // Waits for the end, up to the deadline: a run that hangs is killed and
    // ends the test with an exception that says so, rather than holding it
    // until the test runner gives up.
    int wstatus = 0;
    struct rusage usage = {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(how.deadline_seconds);
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        // WNOHANG gives 0 while the child still runs, which leads on to the deadline check. wait4
        // fills usage for this child alone.
        const pid_t done = ::wait4(pid, &wstatus, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            throw std::runtime_error(std::string("waitpid failed: ") + std::strerror(errno));
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            // Reaps the killed child before throwing, so that no zombie stays and the TempDirs are
            // removed only after it has ended.
            while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
            }
            throw std::runtime_error("velm " + describe_args(how.args) + " did not end within " +
                                     std::to_string(how.deadline_seconds) + " s and was killed");
        }
        std::this_thread::sleep_for(pause);
        // The pauses grow from 50 microseconds through 100 and 200 to 12800, then stay at 20000:
        // short runs are noticed quickly, long ones polled seldom.
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    // A run ended by SIGKILL (9) gives 137.
    const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    RunResult result = result_of(status, how.stdout_path.empty() ? read_file(out_path) : "", read_file(err_path));
    result.peak_kib = usage.ru_maxrss;
    return result;
}

}  // namespace test
}  // namespace velm

/*
 * Sets up velm runs that file permissions bind even when the tests run as root. The constructor
 * chooses the binary once, and as root it copies velm and tries the copy as user 65534; prepare()
 * then applies that choice to each Invocation. The copy lives in bin_, so this object must outlive
 * the runs it prepared.
 */
#include "support/unprivileged_run_posix.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velm {
namespace test {

namespace {

constexpr uid_t kNobody = 65534;

/// Becomes the unprivileged user, with no group of root's left.
bool become_nobody() { return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0; }

/// Why the unprivileged user may not execute path, or "" when it may.
std::string why_not_executable(const std::string& path)
{
    // The change of user cannot be undone, so a child makes it. Its exit code carries access()'s
    // errno, 13 for EACCES say, and 255 means that the change itself failed.
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::string("fork failed: ") + std::strerror(errno);
    if (pid == 0) {
        if (!become_nobody())
            ::_exit(255);
        ::_exit(::access(path.c_str(), X_OK) == 0 ? 0 : errno & 0xff);
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(wstatus))
        return "the check ended abnormally";
    const int code = WEXITSTATUS(wstatus);
    if (code == 0)
        return "";
    if (code == 255)
        return "cannot become the user 65534";
    return "the user 65534 cannot execute " + path + ": " + std::strerror(code) +
           " (set TMPDIR to a directory that every user can reach)";
}

}  // namespace

UnprivilegedRuns::UnprivilegedRuns()
{
    if (::geteuid() != 0) {
        binary_ = velm_binary();
        return;
    }
    namespace fs = std::filesystem;
    bin_.reset(new TempDir);
    binary_ = bin_->file("velm");
    std::error_code error;
    fs::copy_file(velm_binary(), binary_, error);
    if (error) {
        cannot_run_ = "cannot copy " + velm_binary() + ": " + error.message();
        return;
    }
    // mkdtemp makes the directory with mode 0700, which would keep other users from reaching the
    // copy inside.
    if (::chmod(bin_->path().c_str(), 0755) != 0 || ::chmod(binary_.c_str(), 0755) != 0) {
        cannot_run_ = "cannot open the copy of velm to other users: " + std::string(std::strerror(errno));
        return;
    }
    cannot_run_ = why_not_executable(binary_);
}

UnprivilegedRuns::~UnprivilegedRuns() = default;

void UnprivilegedRuns::prepare(Invocation& how) const
{
    how.binary = binary_;
    if (!bin_)
        return;
    // Copied because the next line overwrites in_child. The earlier hook runs first, still as
    // root, and if it returns false the user is not changed.
    const std::function<bool()> before = how.in_child;
    how.in_child = [before] { return (!before || before()) && become_nobody(); };
}

}  // namespace test
}  // namespace velm

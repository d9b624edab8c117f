#include "platform/file_replace.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// On POSIX the new file is made by mkstemp in the target's directory, so the
// final rename never crosses a file system and is atomic. A backup is a second
// name (hard link) of the original, so it keeps the original's bytes, time
// stamps and permissions as they were.

namespace velm {
namespace platform {

namespace {

/// How many symbolic links are followed before the name counts as a loop.
constexpr int kMaxLinkHops = 40;

// The name of the new file being written, for the signal handler: a run
// interrupted by SIGINT, SIGTERM or SIGHUP removes it before it ends, so no
// stray file is left beside the original. The handler only reads the
// pointer, which is swapped with the signals blocked.
char* volatile pending_name = nullptr;
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_pending_and_end(int signal_number)
{
    if (char* name = pending_name)
        ::unlink(name);
    // Ends the program as the signal would have without the handler.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

/// Installs the handler once, for each signal that is not ignored (a run
/// under nohup stays immune to SIGHUP).
void install_cleanup_handlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int sig : kCleanupSignals) {
        struct sigaction old_action;
        if (::sigaction(sig, nullptr, &old_action) != 0 || old_action.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = remove_pending_and_end;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
}

/// Makes name (or none, for the empty name) the new file the handler removes.
void set_pending(const std::string& name)
{
    char* copy = nullptr;
    if (!name.empty()) {
        copy = static_cast<char*>(std::malloc(name.size() + 1));
        if (copy != nullptr)
            std::memcpy(copy, name.c_str(), name.size() + 1);
    }
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    for (int sig : kCleanupSignals)
        sigaddset(&blocked, sig);
    ::sigprocmask(SIG_BLOCK, &blocked, &saved);
    char* old = pending_name;
    pending_name = copy;
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    std::free(old);
}

/// What names a file's directory: the path up to and including its last
/// slash, or nothing for a name in the current directory.
std::string directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// The text of a symbolic link, however long it is.
bool read_link(const std::string& path, std::string& text, int& error)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            error = errno;
            return false;
        }
        if (static_cast<size_t>(n) < buffer.size()) {
            text.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

/// Follows the symbolic links that name stands for to the file itself. A
/// relative link is read from the directory of the link, so the path stays
/// relative to the current directory when the name was.
bool resolve_links(const std::string& name, std::string& path, int& error)
{
    path = name;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            error = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode))
            return true;
        if (hops == kMaxLinkHops) {
            error = ELOOP;
            return false;
        }
        std::string text;
        if (!read_link(path, text, error))
            return false;
        if (text.empty()) {
            error = ENOENT;
            return false;
        }
        path = text[0] == '/' ? text : directory_of(path) + text;
    }
}

/// Creates a new empty file with a name of its own in directory (a prefix as
/// directory_of gives it), open for writing, usable by its owner only.
int create_unique(const std::string& directory, std::string& name, int& error)
{
    std::string templ = directory + ".velm-XXXXXX";
    const int fd = ::mkstemp(templ.data());
    if (fd < 0) {
        error = errno;
        return -1;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    name = templ;
    return fd;
}

/// Gives the original a second name, unique in its directory, and returns it.
/// The name is reserved by creating a file under it and taken over at once;
/// when another process takes it in between, the next name is tried.
bool link_unique(const std::string& original, std::string& link_name, int& error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = create_unique(directory_of(original), link_name, error);
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(link_name.c_str());
        if (::link(original.c_str(), link_name.c_str()) == 0)
            return true;
        error = errno;
        if (error != EEXIST)
            return false;
    }
    return false;
}

/// Makes the directory's entries durable. A failure here changes nothing of
/// what the names hold, so it is not reported.
void sync_directory(const std::string& path)
{
    const std::string directory = directory_of(path);
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

/// Keeps the original under backup_name and puts the new file in its place.
bool rename_with_backup(const Replacement& r, const std::string& backup_name, int& error)
{
    std::string link_name;
    if (link_unique(r.target, link_name, error)) {
        // The backup is a second name of the original: the original's name
        // holds it whole until the rename below replaces it.
        if (::rename(link_name.c_str(), backup_name.c_str()) != 0) {
            error = errno;
            ::unlink(link_name.c_str());
            return false;
        }
        if (::rename(r.new_name.c_str(), r.target.c_str()) != 0) {
            error = errno;
            return false;
        }
        return true;
    }
    if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != ENOTSUP)
        return false;
    // A file system without hard links: the original moves to the backup
    // name, the new file takes its place, and the original comes back if that
    // fails.
    if (::rename(r.target.c_str(), backup_name.c_str()) != 0) {
        error = errno;
        return false;
    }
    if (::rename(r.new_name.c_str(), r.target.c_str()) != 0) {
        error = errno;
        ::rename(backup_name.c_str(), r.target.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool begin_replacement(const std::string& name, Replacement& replacement, RewriteRefusal& refusal,
                       int& error)
{
    refusal = RewriteRefusal::none;
    replacement = Replacement();
    std::string target;
    if (!resolve_links(name, target, error))
        return false;
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
        return false;
    }
    if ((st.st_mode & S_IWUSR) == 0) {
        refusal = RewriteRefusal::read_only;
        return false;
    }
    if (st.st_nlink > 1) {
        refusal = RewriteRefusal::other_links;
        return false;
    }
    std::string new_name;
    install_cleanup_handlers();
    // No signal may come between the new file's creation and its naming.
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    for (int sig : kCleanupSignals)
        sigaddset(&blocked, sig);
    ::sigprocmask(SIG_BLOCK, &blocked, &saved);
    const int fd = create_unique(directory_of(target), new_name, error);
    if (fd >= 0)
        set_pending(new_name);
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (fd < 0) {
        refusal = RewriteRefusal::cannot_create;
        return false;
    }
    replacement.file = fd;
    replacement.new_name = new_name;
    replacement.target = target;
    return true;
}

bool commit_replacement(Replacement& replacement, const std::string& backup_suffix, int& error)
{
    const int fd = static_cast<int>(replacement.file);
    struct stat st;
    if (::stat(replacement.target.c_str(), &st) != 0) {
        error = errno;
        return false;
    }
    // Owner and group first: changing them may clear the set-user-ID and
    // set-group-ID bits, which the mode then puts back. An owner the process
    // may not give is left as it is (the new file is the process's own),
    // but the group is still tried on its own.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    if (::fchmod(fd, st.st_mode & 07777) != 0 || ::fsync(fd) != 0) {
        error = errno;
        return false;
    }
    replacement.file = kNoFile;
    if (::close(fd) != 0 && errno != EINTR) {
        error = errno;
        return false;
    }
    if (backup_suffix.empty()) {
        if (::rename(replacement.new_name.c_str(), replacement.target.c_str()) != 0) {
            error = errno;
            return false;
        }
    } else if (!rename_with_backup(replacement, replacement.target + backup_suffix, error)) {
        return false;
    }
    replacement.new_name.clear();
    set_pending("");
    sync_directory(replacement.target);
    return true;
}

void discard_replacement(Replacement& replacement)
{
    if (replacement.file != kNoFile) {
        ::close(static_cast<int>(replacement.file));
        replacement.file = kNoFile;
    }
    if (!replacement.new_name.empty()) {
        ::unlink(replacement.new_name.c_str());
        replacement.new_name.clear();
    }
    set_pending("");
}

}  // namespace platform
}  // namespace velm

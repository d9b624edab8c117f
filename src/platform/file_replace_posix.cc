#include "platform/file_replace.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/directory_posix.h"

// On POSIX the new file is made in the original's directory under a name no
// file has, so the final rename never crosses a file system and is atomic. A
// backup is a second name (hard link) of the original, so it keeps the
// original's bytes, time stamps and permissions as they were. Every name is
// relative to the descriptor of the directory the search opened, never
// looked up through a path again: the directory stays the one the search
// reached, whatever its path comes to lead to, and no symbolic link is
// followed on the way to the file. The new
// file is given the original's extended attributes (ACLs, labels) before it
// takes the name; the backup, being the original, keeps its own.

namespace velm {
namespace platform {

namespace {

// The names the program has made and not yet settled, for the signal
// handler: a run ended by a signal removes them before it ends, so no stray
// file is left beside the original. A name is set before the call that makes
// it, or with the signals blocked around that call; the handler only reads
// the pointers.
enum PendingSlot { kNewFileSlot, kLinkSlot, kPendingSlots };
// The signal handler's state: a handler can reach nothing but a global.
char* volatile pending_names[kPendingSlots] = {};
/// The directory descriptor each pending name is relative to; the handler's
/// state too, for the same reason.
volatile int pending_directories[kPendingSlots] = {AT_FDCWD, AT_FDCWD};

/// Every signal whose default is to end the process, but those that report
/// a fault of the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP,
/// SIGABRT, SIGSYS), where nothing more may safely be done.
const std::vector<int>& signals_that_end()
{
    static const std::vector<int> signals = [] {
        std::vector<int> list = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                 SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE};
#ifdef SIGPOLL
        list.push_back(SIGPOLL);  // SIGIO on Linux: ends the process there
#endif
#ifdef SIGPWR
        list.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
        list.push_back(SIGSTKFLT);
#endif
#ifdef SIGRTMIN
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
            list.push_back(sig);
#endif
        return list;
    }();
    return signals;
}

/// Whether a SIGXFSZ is the one the system raises when a write passes the
/// file-size limit (Linux gives it the process's own id as its sender;
/// others a code of the kernel's), not one that someone sent.
bool raised_by_a_write(const siginfo_t* info)
{
    return info != nullptr && (info->si_code > 0 || (info->si_code == SI_USER && info->si_pid == ::getpid()));
}

extern "C" void remove_pending_and_end(int signal_number, siginfo_t* info, void*)
{
    // A new file that passes the file-size limit is a write that fails with
    // EFBIG, reported, and the original kept: the run goes on.
    if (signal_number == SIGXFSZ && raised_by_a_write(info))
        return;
    for (int slot = 0; slot < kPendingSlots; ++slot) {
        if (char* name = pending_names[slot])
            ::unlinkat(pending_directories[slot], name, 0);
    }
    // Ends the program as the signal would have without the handler: it is
    // held until the handler returns, then acts as it always does.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

/// Installs the handler once, for each signal left at its default (a run
/// under nohup stays immune to SIGHUP, one that ignores SIGXFSZ gets EFBIG
/// from every write past the limit all the same).
void install_cleanup_handlers()
{
    // The signal handler's state: a process installs its handlers once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int sig : signals_that_end()) {
        struct sigaction old_action;
        // Only a signal left at its default is taken over: one ignored at
        // the start stays ignored (a run under nohup stays immune to
        // SIGHUP), and one that a program velm runs inside handles already
        // (a fuzzing engine's SIGALRM, say) keeps its handler.
        if (::sigaction(sig, nullptr, &old_action) != 0 || (old_action.sa_flags & SA_SIGINFO) != 0 ||
            old_action.sa_handler != SIG_DFL)
            continue;
        struct sigaction action = {};
        action.sa_sigaction = remove_pending_and_end;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
}

/// Holds the signals that end the program back while it lives; one that
/// comes meanwhile is handled when it ends, with the names as they are then.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int sig : signals_that_end())
            sigaddset(&blocked, sig);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &saved_);
    }
    ~CleanupSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

/// Makes name in the directory at (or none, for the empty name) the one the
/// handler removes for the slot.
void set_pending(PendingSlot slot, int at, const std::string& name)
{
    char* copy = nullptr;
    if (!name.empty()) {
        copy = static_cast<char*>(std::malloc(name.size() + 1));
        if (copy != nullptr)
            std::memcpy(copy, name.c_str(), name.size() + 1);
    }
    char* old;
    {
        const CleanupSignalsBlocked blocked;
        old = pending_names[slot];
        pending_names[slot] = copy;
        pending_directories[slot] = at;
    }
    std::free(old);
}

void clear_pending(PendingSlot slot) { set_pending(slot, AT_FDCWD, ""); }

/// The descriptor names of the original are relative to.
int directory_of_original(const Original& original)
{
    return original.directory == kNoFile ? AT_FDCWD : static_cast<int>(original.directory);
}

/// What names a file's directory: the path up to and including its last
/// slash, or nothing for a name in the current directory.
std::string directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::uint64_t change_time_of(const struct stat& st)
{
    return static_cast<std::uint64_t>(st.st_ctim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(st.st_ctim.tv_nsec);
}

bool same_file(const struct stat& st, const FileIdentity& identity)
{
    return static_cast<std::uint64_t>(st.st_dev) == identity.device &&
           static_cast<std::uint64_t>(st.st_ino) == identity.inode;
}

/// Opens name in the directory at for reading, its last component never
/// followed if it is a link, the open never waiting.
int open_no_follow(int at, const std::string& name, int& error)
{
    int fd;
    do {
        fd = ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        error = errno;
    return fd;
}

/// Whether the name in the directory at stands for the file itself, not a
/// link to it.
bool names_the_file(int at, const std::string& name, const FileIdentity& identity)
{
    struct stat st;
    return ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, identity);
}

/// The name's own entry, not what a link there leads to; false with errno.
bool look_at(int at, const std::string& name, struct stat& st)
{
    return ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

/// Creates a new empty file with a name of its own in directory (a prefix as
/// directory_of gives it) below the directory at, open for writing, usable by
/// its owner only. The name is the slot's from the moment the file exists.
int create_unique(int at, const std::string& directory, PendingSlot slot, std::string& name, int& error)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The names only need to differ from one run and one try to the next: a name
    // some other file has is never taken (O_EXCL), the next one is tried.
    std::uint64_t bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (static_cast<std::uint64_t>(::getpid()) << 32);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate = directory + ".velm-";
        bits = bits * 6364136223846793005ull + 1442695040888963407ull + static_cast<std::uint64_t>(attempt);
        std::uint64_t draw = bits >> 16;
        for (int i = 0; i < 6; ++i, draw /= sizeof letters - 1)
            candidate += letters[draw % (sizeof letters - 1)];
        const CleanupSignalsBlocked blocked;
        int fd;
        do {
            fd = ::openat(at, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error = errno;
            return -1;
        }
        set_pending(slot, at, candidate);
        name = candidate;
        return fd;
    }
    error = EEXIST;
    return -1;
}

/// Removes a name of the program's own; one that cannot be removed is added
/// to left_behind. A name already gone is no failure.
void remove_own_name(int at, const std::string& name, Environment& environment, std::vector<LeftBehind>& left_behind)
{
    int error = 0;
    if (!environment.remove_file(at, name, error) && error != ENOENT)
        left_behind.push_back({name, error});
}

enum class LinkResult {
    linked,
    no_links,  ///< the file system has no hard links (or none more for this file)
    gone,      ///< the original lost its last name meanwhile (another program replaced it)
    failed,    ///< error holds the system's error code
};

/// Gives the original a second name, unique in its directory, and returns it.
/// The name is reserved by creating a file under it and taken over at once;
/// when another process takes it in between, the next name is tried. The
/// name stays the link slot's until the caller settles it.
LinkResult link_unique(const Original& original, std::string& link_name, Environment& environment,
                       std::vector<LeftBehind>& left_behind, int& error)
{
    const int at = directory_of_original(original);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = create_unique(at, directory_of(original.name), kLinkSlot, link_name, error);
        if (fd < 0)
            return LinkResult::failed;
        ::close(fd);
        // A reserved name that cannot be removed cannot be linked either.
        if (!environment.remove_file(at, link_name, error) && error != ENOENT) {
            left_behind.push_back({link_name, error});
            clear_pending(kLinkSlot);
            return LinkResult::failed;
        }
        // A link that took the original's name is linked itself, never
        // followed, and then found out below.
        if (environment.link_file(at, original.name, link_name, error))
            return LinkResult::linked;
        clear_pending(kLinkSlot);
        if (error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOTSUP)
            return LinkResult::no_links;
        // Linux says so of a name that another rename is taking from the
        // file at that moment, as it does of a name that is gone.
        if (error == ENOENT)
            return LinkResult::gone;
        if (error != EEXIST)
            return LinkResult::failed;
    }
    return LinkResult::failed;
}

/// Makes the directory's entries durable. A failure here changes nothing of
/// what the names hold, so it is not reported.
void sync_directory(int at, const std::string& path)
{
    const std::string directory = directory_of(path);
    const int fd = ::openat(at, directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

/// Whether the original is still as it was opened, and its name leads to it.
bool unchanged_since_opened(const Original& original)
{
    struct stat st;
    return ::fstat(static_cast<int>(original.file), &st) == 0 && static_cast<std::uint64_t>(st.st_size) == original.size &&
           change_time_of(st) == original.change_time &&
           names_the_file(directory_of_original(original), original.name, original.identity);
}

/// Renames a name of the program's own, from, to to. When to stands for the
/// same file already (another run gave the original the backup's name
/// meanwhile), the system renames nothing and says it did; from, which
/// then still names the file, is removed.
bool rename_own(int at, const std::string& from, const std::string& to, Environment& environment,
                std::vector<LeftBehind>& left_behind, int& error)
{
    struct stat before;
    if (!look_at(at, from, before)) {
        error = errno;
        return false;
    }
    if (!environment.rename_file(at, from, to, true, error))
        return false;
    struct stat after;
    if (look_at(at, from, after) && after.st_dev == before.st_dev && after.st_ino == before.st_ino)
        remove_own_name(at, from, environment, left_behind);
    return true;
}

/// Keeps the original under backup_name and puts the new file in its place.
CommitResult rename_with_backup(Replacement& r, const Original& original, const std::string& backup_name,
                                Environment& environment, int& error)
{
    const int at = directory_of_original(original);
    std::string link_name;
    const LinkResult link = link_unique(original, link_name, environment, r.left_behind, error);
    if (link == LinkResult::linked) {
        // The backup is a second name of the original: the original's name
        // holds it whole until the rename below replaces it. The link gave
        // the original a new change time, so only its size is asked again.
        struct stat linked, now;
        if (!look_at(at, link_name, linked) || !same_file(linked, original.identity) ||
            ::fstat(static_cast<int>(original.file), &now) != 0 ||
            static_cast<std::uint64_t>(now.st_size) != original.size) {
            remove_own_name(at, link_name, environment, r.left_behind);
            clear_pending(kLinkSlot);
            return CommitResult::changed;
        }
        const bool kept = rename_own(at, link_name, backup_name, environment, r.left_behind, error);
        if (!kept)
            remove_own_name(at, link_name, environment, r.left_behind);
        clear_pending(kLinkSlot);
        if (!kept)
            return CommitResult::failed;
        if (!rename_own(at, r.new_name, r.target, environment, r.left_behind, error))
            return CommitResult::failed;
        return CommitResult::committed;
    }
    if (link == LinkResult::gone)
        return CommitResult::changed;
    if (link == LinkResult::failed)
        return CommitResult::failed;
    // A file system without hard links: the original moves to the backup
    // name, the new file takes its place, and the original comes back if that
    // fails, replacing nothing that took its name meanwhile. When it cannot
    // come back, the run says where it is.
    if (!environment.rename_file(at, r.target, backup_name, true, error))
        return CommitResult::failed;
    if (!environment.rename_file(at, r.new_name, r.target, true, error)) {
        int ignored = 0;
        if (!environment.rename_file(at, backup_name, r.target, false, ignored))
            r.original_kept_in = backup_name;
        return CommitResult::failed;
    }
    return CommitResult::committed;
}

/// The ACL that gives a file access beyond its permission bits.
const char kAccessAcl[] = "system.posix_acl_access";

/// Whether the attribute is the kernel's measure (IMA) or seal (EVM) of the
/// file's bytes and attributes: the original's describe the old bytes, and
/// the kernel makes the new file's own (an EVM seal it refuses to take from
/// a program at all).
bool kernels_own(const std::string& name)
{
    return name == "security.ima" || name == "security.evm";
}

/// Gives the new file the extended attributes of the original that the
/// process may see, each with its value (but the kernel's own); one the new
/// file has already (a security label given at its making) is left as it
/// is. An ACL that the new file took from its directory's default and the
/// original has not is taken away, so that only the permission bits say who
/// may use it, as they did. What the process may not see at all (trusted.*
/// without the privilege) it cannot keep and does not know of.
CommitResult keep_attributes(int original_fd, int new_fd, Replacement& r, Environment& environment, int& error)
{
    std::vector<std::string> names;
    if (!environment.list_attributes(original_fd, names, error))
        return CommitResult::failed;
    std::string value, now;
    for (const std::string& name : names) {
        if (kernels_own(name))
            continue;
        if (!environment.get_attribute(original_fd, name, value, error)) {
            if (error == ENODATA)
                continue;  // taken away since it was listed
            r.attribute = name;
            return CommitResult::attribute_not_kept;
        }
        int ignored = 0;
        if (environment.get_attribute(new_fd, name, now, ignored) && now == value)
            continue;
        if (!environment.set_attribute(new_fd, name, value, error)) {
            r.attribute = name;
            return CommitResult::attribute_not_kept;
        }
    }
    int ignored = 0;
    if (std::find(names.begin(), names.end(), kAccessAcl) == names.end() &&
        environment.get_attribute(new_fd, kAccessAcl, now, ignored) &&
        !environment.remove_attribute(new_fd, kAccessAcl, error) && error != ENODATA) {
        r.attribute = kAccessAcl;
        return CommitResult::attribute_not_kept;
    }
    return CommitResult::committed;
}

/// How many of the original's first bytes tell, after the rename, a file
/// that was added to from one that was written anew.
constexpr size_t kHeadBytes = 4096;

/// Reads up to n bytes from offset of an open file, fewer only at its end.
bool read_at(int fd, std::uint64_t offset, char* buffer, size_t n, size_t& got, int& error)
{
    got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, buffer + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            error = errno;
            return false;
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return true;
}

/// The first bytes of the original, at most kHeadBytes of its size.
bool read_head(int fd, std::uint64_t size, std::string& head, int& error)
{
    head.resize(static_cast<size_t>(std::min<std::uint64_t>(size, kHeadBytes)));
    size_t got = 0;
    if (!read_at(fd, 0, &head[0], head.size(), got, error))
        return false;
    head.resize(got);
    return true;
}

/// Creates the file that keeps what was added to target, under the first of
/// target plus kAddedSuffix, then ".1", ".2" and so on that no file has, in
/// the directory at.
int create_added_file(int at, const std::string& target, std::string& suffix, int& error)
{
    for (int number = 0; number < 1000; ++number) {
        suffix = kAddedSuffix;
        if (number > 0)
            suffix += "." + std::to_string(number);
        const std::string name = target + suffix;
        int fd;
        do {
            fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            error = errno;
            return -1;
        }
    }
    error = EEXIST;
    return -1;
}

/// Copies the original from offset to its end into the file; the count of
/// bytes copied is added to copied.
bool copy_from(int original_fd, std::uint64_t offset, int fd, std::uint64_t& copied, int& error)
{
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        size_t got = 0;
        if (!read_at(original_fd, offset + copied, buffer.data(), buffer.size(), got, error))
            return false;
        if (got == 0)
            return true;
        size_t done = 0;
        while (done < got) {
            const ssize_t w = ::write(fd, buffer.data() + done, got - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                error = errno;
                return false;
            }
            done += static_cast<size_t>(w);
        }
        copied += got;
    }
}

/// Looks at the original once more after the rename. When another program
/// wrote to it meanwhile (through a handle it had open before, or between
/// the check and the rename), its new text lacks that: the bytes added
/// after those read (or, when the file was cut or its first bytes changed,
/// all it holds now) are kept in a new file beside it, with its permission
/// bits, made durable.
void keep_what_was_added(Replacement& r, const Original& original, const std::string& head)
{
    AddedMeanwhile& added = r.added;
    const int original_fd = static_cast<int>(original.file);
    struct stat st;
    if (::fstat(original_fd, &st) != 0)
        return;
    const std::uint64_t now = static_cast<std::uint64_t>(st.st_size);
    std::string head_now;
    int error = 0;
    if (!read_head(original_fd, std::min<std::uint64_t>(now, original.size), head_now, error)) {
        added.kind = AddedMeanwhile::Kind::written_anew;
        added.bytes = now;
        added.error = error;
        return;
    }
    const std::uint64_t offset = judge_what_was_added(original.size, head, now, head_now, added);
    if (added.kind == AddedMeanwhile::Kind::none || added.kind == AddedMeanwhile::Kind::emptied)
        return;
    const int fd = create_added_file(directory_of_original(original), r.target, added.suffix, added.error);
    if (fd < 0)
        return;
    std::uint64_t copied = 0;
    bool ok = copy_from(original_fd, offset, fd, copied, error);
    // What was added once the size was taken is kept too.
    added.bytes = copied;
    added.identity = identify(fd);
    if (ok && (::fchmod(fd, st.st_mode & 0777) != 0 || ::fsync(fd) != 0)) {
        error = errno;
        ok = false;
    }
    if (::close(fd) != 0 && errno != EINTR && ok) {
        error = errno;
        ok = false;
    }
    if (!ok)
        added.error = error;
}

}  // namespace

const char kAddedSuffix[] = ".velm-added";

std::vector<int> ending_signals() { return signals_that_end(); }

bool open_original(const Directory* directory, const std::string& name, Original& original, RewriteRefusal& refusal,
                   int& error)
{
    refusal = RewriteRefusal::none;
    original = Original();
    const int at = directory != nullptr ? directory_descriptor(*directory) : AT_FDCWD;
    const int fd = open_no_follow(at, name, error);
    if (fd < 0) {
        // ELOOP (EMLINK on some systems) is what O_NOFOLLOW gives for a link.
        struct stat st;
        if (look_at(at, name, st) && S_ISLNK(st.st_mode))
            refusal = RewriteRefusal::symbolic_link;
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode))
        refusal = RewriteRefusal::not_regular;
    else if ((st.st_mode & S_IWUSR) == 0)
        refusal = RewriteRefusal::read_only;
    else if (st.st_nlink > 1)
        refusal = RewriteRefusal::other_links;
    if (refusal != RewriteRefusal::none) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    original.file = fd;
    original.directory = at == AT_FDCWD ? kNoFile : at;
    original.name = name;
    original.identity.device = static_cast<std::uint64_t>(st.st_dev);
    original.identity.inode = static_cast<std::uint64_t>(st.st_ino);
    original.identity.valid = true;
    original.identity.size = static_cast<std::uint64_t>(st.st_size);
    original.size = static_cast<std::uint64_t>(st.st_size);
    original.change_time = change_time_of(st);
    return true;
}

void close_original(Original& original)
{
    if (original.file != kNoFile)
        ::close(static_cast<int>(original.file));
    original.file = kNoFile;
}

bool begin_replacement(const Original& original, Replacement& replacement, int& error)
{
    replacement = Replacement();
    install_cleanup_handlers();
    std::string new_name;
    const int fd =
        create_unique(directory_of_original(original), directory_of(original.name), kNewFileSlot, new_name, error);
    if (fd < 0)
        return false;
    replacement.file = fd;
    replacement.new_name = new_name;
    replacement.target = original.name;
    replacement.directory = original.directory;
    return true;
}

bool could_begin_replacement(const Original& original, int& error)
{
    const std::string directory = directory_of(original.name);
    if (::faccessat(directory_of_original(original), directory.empty() ? "." : directory.c_str(), W_OK | X_OK,
                    AT_EACCESS) == 0)
        return true;
    error = errno;
    return false;
}

CommitResult commit_replacement(Replacement& replacement, const Original& original, const std::string& backup_suffix,
                                Environment& environment, int& error)
{
    const int fd = static_cast<int>(replacement.file);
    struct stat st;
    if (::fstat(static_cast<int>(original.file), &st) != 0) {
        error = errno;
        return CommitResult::failed;
    }
    // Owner and group first: changing them may clear the set-user-ID and
    // set-group-ID bits and a file's capabilities, which the attributes and
    // the mode then put back. An owner the process may not give is left as
    // it is (the new file is the process's own), but the group is still
    // tried on its own. The mode comes last, over the ACL: the two agree,
    // as they did on the original.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    const CommitResult kept = keep_attributes(static_cast<int>(original.file), fd, replacement, environment, error);
    if (kept != CommitResult::committed)
        return kept;
    if (::fchmod(fd, st.st_mode & 07777) != 0 || ::fsync(fd) != 0) {
        error = errno;
        return CommitResult::failed;
    }
    replacement.file = kNoFile;
    if (::close(fd) != 0 && errno != EINTR) {
        error = errno;
        return CommitResult::failed;
    }
    std::string head;
    {
        // From the check to the last rename no signal is handled: the names
        // are settled first, and a signal then finds nothing of its own to
        // remove.
        const CleanupSignalsBlocked blocked;
        if (!unchanged_since_opened(original))
            return CommitResult::changed;
        // Unchanged since it was opened, so these are the bytes it was read with.
        if (!read_head(static_cast<int>(original.file), original.size, head, error))
            return CommitResult::failed;
        environment.rewrite_step(RewriteStep::before_rename, replacement.target);
        if (backup_suffix.empty()) {
            if (!rename_own(directory_of_original(original), replacement.new_name, replacement.target, environment,
                            replacement.left_behind, error))
                return CommitResult::failed;
        } else {
            const CommitResult result =
                rename_with_backup(replacement, original, replacement.target + backup_suffix, environment, error);
            if (result != CommitResult::committed)
                return result;
        }
        replacement.new_name.clear();
        clear_pending(kNewFileSlot);
    }
    environment.rewrite_step(RewriteStep::after_rename, replacement.target);
    sync_directory(directory_of_original(original), replacement.target);
    // Looked at after the directory's flush, which takes a while: a writer
    // that opened the file before the rename has mostly written by then.
    keep_what_was_added(replacement, original, head);
    if (replacement.added.identity.valid)
        sync_directory(directory_of_original(original), replacement.target);
    return CommitResult::committed;
}

void discard_replacement(Replacement& replacement, Environment& environment)
{
    if (replacement.file != kNoFile) {
        ::close(static_cast<int>(replacement.file));
        replacement.file = kNoFile;
    }
    if (!replacement.new_name.empty()) {
        const int at = replacement.directory == kNoFile ? AT_FDCWD : static_cast<int>(replacement.directory);
        remove_own_name(at, replacement.new_name, environment, replacement.left_behind);
        replacement.new_name.clear();
    }
    clear_pending(kNewFileSlot);
}

}  // namespace platform
}  // namespace velm

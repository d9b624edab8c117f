/*
 * Exercises the rewrite of a file on a POSIX system, against real files in temporary directories.
 * A rewrite runs in a set order: open_original, begin_replacement, bytes written to the new file,
 * then commit_replacement or discard_replacement, and close_original last, as the commit is handed
 * the original still open. Original and Replacement carry the state from call to call, and the
 * Environment argument lets a test put its own operations in place of the system's. Afterwards the
 * tests look at the directory itself, its contents, modes, inodes, link counts and list of names,
 * so a new file left behind shows as a failure.
 */
#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace platform {
namespace {

using test::TempDir;
using test::names_in;

// Uses lstat, so a symbolic link would be described itself and not what it leads to. A failure is
// recorded but does not stop the test: the caller then goes on with an all-zero struct.
struct stat stat_of(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st;
}

// A failed ASSERT returns from this helper only; the calling test runs on and fails at its later
// checks too.
void write_new(Replacement& r, const std::string& bytes)
{
    int error = 0;
    ASSERT_TRUE(write_bytes(r.file, bytes.data(), bytes.size(), error)) << error_text(error);
}

/// Opens the original and makes its new file, as a rewrite does.
void begin(const std::string& name, Original& original, Replacement& r)
{
    RewriteRefusal refusal = RewriteRefusal::none;
    int error = 0;
    // With no directory given, the name is taken as a path of its own.
    ASSERT_TRUE(open_original(nullptr, name, original, refusal, error)) << error_text(error);
    ASSERT_TRUE(begin_replacement(original, r, error)) << error_text(error);
}

// Writes through a descriptor of its own, as another program would, while the rewrite holds the
// original open. Without O_CREAT a missing file is a failure and is not made anew.
void append(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
    ::close(fd);
}

TEST(FileReplace, NewFileBesideTheTargetTakesItsNameAndMode) {
    TempDir dir;
    dir.write("a.txt", "old\n");
    // Set by chmod, which the umask does not touch, and unlike the new file's 0600, so the 0640
    // found at the end must come from the original.
    ASSERT_EQ(0, ::chmod(dir.file("a.txt").c_str(), 0640));

    Original original;
    Replacement r;
    begin(dir.file("a.txt"), original, r);
    EXPECT_EQ(dir.file("a.txt"), r.target);
    EXPECT_EQ(4u, original.size);
    // The new file stands in the same directory, is empty and only its owner's.
    EXPECT_EQ(dir.path() + "/", r.new_name.substr(0, dir.path().size() + 1));
    EXPECT_EQ(0, stat_of(r.new_name).st_size);
    EXPECT_EQ(0600u, stat_of(r.new_name).st_mode & 07777);
    write_new(r, "new\r\n");
    int error = 0;
    // An empty suffix asks for no backup, which is why a.txt must be the only name left below.
    ASSERT_EQ(CommitResult::committed, commit_replacement(r, original, "", system_environment(), error))
        << error_text(error);
    close_original(original);

    EXPECT_EQ("new\r\n", dir.read("a.txt"));
    EXPECT_EQ(0640u, stat_of(dir.file("a.txt")).st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, names_in(dir.path()));
    // The commit closes the new file and resets the handle, so a later discard would have nothing
    // to close.
    EXPECT_EQ(kNoFile, r.file);
}

TEST(FileReplace, BackupIsTheOriginalItselfAndReplacesAnOlderOne) {
    TempDir dir;
    dir.write("a.txt", "old\n");
    dir.write("a.txt.bak", "older backup\n");
    // Taken before the rewrite: finding the same inode under a.txt.bak afterwards proves that the
    // original was given that name, where a copy would have an inode of its own.
    const ino_t inode = stat_of(dir.file("a.txt")).st_ino;

    Original original;
    Replacement r;
    begin(dir.file("a.txt"), original, r);
    write_new(r, "new\r\n");
    int error = 0;
    ASSERT_EQ(CommitResult::committed, commit_replacement(r, original, ".bak", system_environment(), error))
        << error_text(error);
    close_original(original);

    EXPECT_EQ("new\r\n", dir.read("a.txt"));
    EXPECT_EQ("old\n", dir.read("a.txt.bak"));
    EXPECT_EQ(inode, stat_of(dir.file("a.txt.bak")).st_ino);
    // One link means that a.txt no longer shares the inode with its backup.
    EXPECT_EQ(1u, stat_of(dir.file("a.txt.bak")).st_nlink);
    EXPECT_EQ((std::vector<std::string>{"a.txt", "a.txt.bak"}), names_in(dir.path()));
}

TEST(FileReplace, FailedBackupLeavesTheOriginalAndDiscardLeavesNoFile) {
    TempDir dir;
    dir.write("a.txt", "old\n");
    // A directory that is not empty holds the backup's name. No file can be renamed over it, so
    // the backup step has to fail.
    ASSERT_EQ(0, ::mkdir(dir.file("a.txt.bak").c_str(), 0755));
    dir.write("a.txt.bak/inside", "x");

    Original original;
    Replacement r;
    begin(dir.file("a.txt"), original, r);
    write_new(r, "new\r\n");
    int error = 0;
    EXPECT_EQ(CommitResult::failed, commit_replacement(r, original, ".bak", system_environment(), error));
    EXPECT_NE(0, error);
    // The failed commit leaves the new file to the caller, and the discard is what removes it.
    discard_replacement(r, system_environment());
    close_original(original);

    EXPECT_EQ("old\n", dir.read("a.txt"));
    // A count of 2 would mean that the backup attempt left the original a second name.
    EXPECT_EQ(1u, stat_of(dir.file("a.txt")).st_nlink);
    EXPECT_EQ((std::vector<std::string>{"a.txt", "a.txt.bak"}), names_in(dir.path()));
    EXPECT_EQ(std::vector<std::string>{"inside"}, names_in(dir.file("a.txt.bak")));
}

TEST(FileReplace, DiscardRemovesTheNewFileAndLeavesTheTarget) {
    TempDir dir;
    dir.write("a.txt", "old\n");
    Original original;
    Replacement r;
    begin(dir.file("a.txt"), original, r);
    write_new(r, "new\r\n");
    discard_replacement(r, system_environment());
    close_original(original);
    EXPECT_EQ("old\n", dir.read("a.txt"));
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, names_in(dir.path()));
    // Handle and name are both cleared, so the Replacement no longer refers to a file.
    EXPECT_EQ(kNoFile, r.file);
    EXPECT_TRUE(r.new_name.empty());
}

// Does nothing when called: the test only installs it and compares its address.
extern "C" void count_alarm(int) {}

// Passing no new action makes sigaction read the current one without changing it. With SA_SIGINFO
// set the handler is held in sa_sigaction, so sa_handler is compared only when that flag is clear.
bool has_handler(int sig, void (*handler)(int))
{
    struct sigaction action;
    return ::sigaction(sig, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
           action.sa_handler == handler;
}

// The rewrite takes over the signals that would end the program, to remove
// its names first; velm run inside another program (the fuzzing engine,
// whose SIGALRM handler watches for slow inputs) must leave that program's
// handlers alone, and an ignored signal ignored. A rewrite takes the signals
// over once a process, so the check runs in a process of its own, started
// afresh from this test binary.
TEST(FileReplace, SignalsHandledOrIgnoredAlreadyAreLeftAsTheyAre) {
    // The test body has two roles: the variable is set only in the process started below, which
    // makes the checks here and returns before it could fork again.
    if (std::getenv("VELM_TEST_FRESH_SIGNALS") != nullptr) {
        // SIGUSR2 serves as the probe: still at its default, it shows that no rewrite has taken
        // the signals over in this process yet.
        ASSERT_TRUE(has_handler(SIGUSR2, SIG_DFL)) << "a rewrite ran in this process before";
        ::signal(SIGALRM, count_alarm);
        ::signal(SIGUSR1, SIG_IGN);
        TempDir dir;
        dir.write("a.txt", "old\n");
        Original original;
        Replacement r;
        begin(dir.file("a.txt"), original, r);
        discard_replacement(r, system_environment());
        close_original(original);
        EXPECT_TRUE(has_handler(SIGALRM, count_alarm));
        EXPECT_TRUE(has_handler(SIGUSR1, SIG_IGN));
        // Checked after the discard, so the takeover must outlast the rewrite that caused it.
        EXPECT_FALSE(has_handler(SIGUSR2, SIG_DFL)) << "a signal left at its default is taken over";
        return;
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // A bare fork would inherit the handlers and the once-per-process state of earlier tests. The
    // exec starts the program anew and puts caught signals back to their defaults. If it fails,
    // _exit ends the child with 127, without running the parent's exit handlers, and the status
    // check below reports it.
    if (pid == 0) {
        ::setenv("VELM_TEST_FRESH_SIGNALS", "1", 1);
        ::execl("/proc/self/exe", "velm_tests", "--gtest_filter=FileReplace.SignalsHandledOrIgnoredAlreadyAreLeftAsTheyAre",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    // A child ended by a signal has no exit status to read, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the check in a fresh process failed";
}

TEST(FileReplace, RefusedFilesAreNeitherFollowedNorGetANewFile) {
    TempDir dir;
    ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0755));
    dir.write("sub/real.txt", "old\n");
    dir.write("ro.txt", "r\n");
    ASSERT_EQ(0, ::chmod(dir.file("ro.txt").c_str(), 0444));
    dir.write("two.txt", "t\n");
    // A hard link raises the count of the one inode to 2, so two.txt is refused for its other
    // name.
    ASSERT_EQ(0, ::link(dir.file("two.txt").c_str(), dir.file("other.txt").c_str()));
    ASSERT_EQ(0, ::symlink("sub/real.txt", dir.file("link.txt").c_str()));
    // Following this link would give ENOENT, as for missing.txt. The row expects a refused link
    // with ELOOP instead, which shows that the link itself was judged.
    ASSERT_EQ(0, ::symlink("nowhere.txt", dir.file("dangling.txt").c_str()));
    ASSERT_EQ(0, ::symlink("loop.txt", dir.file("loop.txt").c_str()));

    // The two outcomes are told apart: refusal says why a file that is there is not rewritten,
    // while a missing file gives an error alone, with the refusal left at none.
    struct Row {
        const char* name;
        RewriteRefusal refusal;
        int error;
    };
    const Row rows[] = {
        {"ro.txt", RewriteRefusal::read_only, 0},
        {"two.txt", RewriteRefusal::other_links, 0},
        {"link.txt", RewriteRefusal::symbolic_link, ELOOP},
        {"dangling.txt", RewriteRefusal::symbolic_link, ELOOP},
        {"loop.txt", RewriteRefusal::symbolic_link, ELOOP},
        {"sub", RewriteRefusal::not_regular, 0},
        {"missing.txt", RewriteRefusal::none, ENOENT},
    };
    for (const Row& row : rows) {
        Original original;
        RewriteRefusal refusal = RewriteRefusal::none;
        int error = 0;
        EXPECT_FALSE(open_original(nullptr, dir.file(row.name), original, refusal, error)) << row.name;
        EXPECT_EQ(row.refusal, refusal) << row.name;
        EXPECT_EQ(row.error, error) << row.name;
        // A refused open leaves no handle behind, so the loop needs no close_original.
        EXPECT_EQ(kNoFile, original.file) << row.name;
    }
    EXPECT_EQ((std::vector<std::string>{"dangling.txt", "link.txt", "loop.txt", "other.txt", "ro.txt",
                                        "sub", "two.txt"}),
              names_in(dir.path()));
    EXPECT_EQ("old\n", dir.read("sub/real.txt"));
}

TEST(FileReplace, AnOriginalThatChangedIsNotReplaced) {
    // What happens to the original between its open and the commit, with and
    // without a backup: each is found, and the original keeps what was added.
    struct Row {
        const char* what;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*change)(const TempDir& dir);
        // What a.txt must read as after the refused commit.
        const char* left;
    };
    const Row rows[] = {
        {"appended", [](const TempDir& d) { append(d.file("a.txt"), "more\n"); }, "old\nmore\n"},
        {"same size, written again",
         [](const TempDir& d) {
             const int fd = ::open(d.file("a.txt").c_str(), O_WRONLY);
             // "OLD\n" is as long as "old\n": inode and size (4) stay the same, so the change has
             // to be found by the file's times.
             ASSERT_EQ(4, ::pwrite(fd, "OLD\n", 4, 0));
             ::close(fd);
         },
         "OLD\n"},
        {"name given to another file",
         [](const TempDir& d) {
             d.write("other", "another\n");
             // The open original still reads "old\n" while a.txt now leads to another inode, so
             // the name has to be compared as well as the handle.
             ASSERT_EQ(0, ::rename(d.file("other").c_str(), d.file("a.txt").c_str()));
         },
         "another\n"},
        {"name made a link",
         [](const TempDir& d) {
             d.write("elsewhere", "far\n");
             ASSERT_EQ(0, ::unlink(d.file("a.txt").c_str()));
             // Reading a.txt follows the link, hence "far\n" as the text left.
             ASSERT_EQ(0, ::symlink("elsewhere", d.file("a.txt").c_str()));
         },
         "far\n"},
    };
    // Two suffixes times four changes give eight runs, each in a fresh directory.
    for (const char* suffix : {"", ".bak"}) {
        for (const Row& row : rows) {
            TempDir dir;
            dir.write("a.txt", "old\n");
            Original original;
            Replacement r;
            begin(dir.file("a.txt"), original, r);
            write_new(r, "new\r\n");
            row.change(dir);
            int error = 0;
            EXPECT_EQ(CommitResult::changed, commit_replacement(r, original, suffix, system_environment(), error))
                << row.what << suffix;
            discard_replacement(r, system_environment());
            close_original(original);
            EXPECT_EQ(row.left, dir.read("a.txt")) << row.what << suffix;
            // The link row makes "elsewhere" itself, and "other" was renamed away. Another name
            // here would be a leftover new file or a backup made although the commit was refused.
            for (const std::string& name : names_in(dir.path()))
                EXPECT_TRUE(name == "a.txt" || name == "elsewhere") << row.what << suffix << ": " << name;
        }
    }
}

TEST(FileReplace, OwnerAndSpecialBitsAreCopied) {
    TempDir dir;
    dir.write("a.txt", "old\n");
    // Run as root, the original belongs to another user, whom the new file
    // must be given; otherwise to the process's own user and group.
    uid_t owner = ::geteuid();
    gid_t group = ::getegid();
    if (owner == 0) {
        // An owner other than the one running the test, so a new file left with its creator's
        // owner would be noticed.
        owner = 65534;
        group = 65534;
        ASSERT_EQ(0, ::chown(dir.file("a.txt").c_str(), owner, group));
    }
    // Comes after the chown, which on Linux clears the set-group-ID bit of a group-executable
    // file; in the other order 02751 would end as 0751.
    ASSERT_EQ(0, ::chmod(dir.file("a.txt").c_str(), 02751));
    Original original;
    Replacement r;
    begin(dir.file("a.txt"), original, r);
    write_new(r, "new\n");
    int error = 0;
    ASSERT_EQ(CommitResult::committed, commit_replacement(r, original, "", system_environment(), error))
        << error_text(error);
    close_original(original);
    const struct stat st = stat_of(dir.file("a.txt"));
    EXPECT_EQ(02751u, st.st_mode & 07777);
    EXPECT_EQ(owner, st.st_uid);
    EXPECT_EQ(group, st.st_gid);
}

// The kernel's measure (IMA) and seal (EVM) of the original describe its old
// bytes: the new file is not given them (an EVM seal the kernel refuses from
// any program, which would refuse every rewrite), while the rest is kept.
TEST(FileReplace, TheKernelsMeasureAndSealOfTheOldBytesStayBehind) {
    // Passes its calls on to the real Environment, except that the original seems to carry two
    // security attributes, and setting one is refused as the kernel would.
    struct Sealed : Environment {
        FileHandle original = kNoFile;
        std::vector<std::string> set;
        bool list_attributes(FileHandle file, std::vector<std::string>& names, int& error) override
        {
            if (!Environment::list_attributes(file, names, error))
                return false;
            if (file == original)
                names.insert(names.end(), {"security.ima", "security.evm"});
            return true;
        }
        bool get_attribute(FileHandle file, const std::string& name, std::string& value, int& error) override
        {
            // The read succeeds with a made-up value, so the attributes cannot be left out merely
            // because they were unreadable.
            if (file == original && name.rfind("security.", 0) == 0) {
                value = "old bytes";
                return true;
            }
            return Environment::get_attribute(file, name, value, error);
        }
        bool set_attribute(FileHandle file, const std::string& name, const std::string& value, int& error) override
        {
            // Recorded before the refusal, so even an attempt that fails shows in the list.
            set.push_back(name);
            if (name.rfind("security.", 0) == 0) {
                error = EPERM;
                return false;
            }
            return Environment::set_attribute(file, name, value, error);
        }
    };
    TempDir dir;
    dir.write("a.txt", "old\n");
    // Set before the original is opened, because setting an attribute moves the file's change
    // time.
    if (::setxattr(dir.file("a.txt").c_str(), "user.kept", "k", 1, 0) != 0)
        GTEST_SKIP() << "this file system takes no user. extended attributes: " << std::strerror(errno);
    Original original;
    Replacement r;
    begin(dir.file("a.txt"), original, r);
    Sealed sealed;
    // The handle exists only once the original is open; until then the field is kNoFile.
    sealed.original = original.file;
    write_new(r, "new\n");
    int error = 0;
    ASSERT_EQ(CommitResult::committed, commit_replacement(r, original, "", sealed, error)) << error_text(error);
    close_original(original);
    // Neither security name was even tried: an attempt would stand in this list although it was
    // refused.
    EXPECT_EQ(std::vector<std::string>{"user.kept"}, sealed.set);
    char value[4] = {};
    // getxattr returns the length of the value, 1 for "k".
    EXPECT_EQ(1, ::getxattr(dir.file("a.txt").c_str(), "user.kept", value, sizeof value));
    EXPECT_EQ("new\n", dir.read("a.txt"));
}

}  // namespace
}  // namespace platform
}  // namespace velm

// End-to-end tests of -i, rewriting files in place: trees rewritten with and
// without backups, what is kept of each file, and every failure leaving the
// original byte for byte with no new file left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

void make_directory(const TempDir& dir, const std::string& name, mode_t mode = 0755)
{
    ASSERT_EQ(0, ::mkdir(dir.file(name).c_str(), mode)) << name;
    ASSERT_EQ(0, ::chmod(dir.file(name).c_str(), mode)) << name;
}

void set_mode(const TempDir& dir, const std::string& name, mode_t mode)
{
    ASSERT_EQ(0, ::chmod(dir.file(name).c_str(), mode)) << name;
}

mode_t mode_of(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

/// Every name below root, with "/" after a directory and "@" after a
/// symbolic link, sorted: what a test compares to see that no file was left
/// behind and none went missing.
void list_tree(const std::string& root, const std::string& prefix, std::vector<std::string>& names)
{
    DIR* dir = ::opendir((root + "/" + prefix).c_str());
    if (dir == nullptr) {
        names.push_back(prefix + "<cannot list>");
        return;
    }
    std::vector<std::string> here;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            here.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : here) {
        const std::string relative = prefix + name;
        struct stat st = {};
        ::lstat((root + "/" + relative).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            names.push_back(relative + "/");
            list_tree(root, relative + "/", names);
        } else {
            names.push_back(relative + (S_ISLNK(st.st_mode) ? "@" : ""));
        }
    }
}

std::vector<std::string> tree(const TempDir& dir)
{
    std::vector<std::string> names;
    list_tree(dir.path(), "", names);
    std::sort(names.begin(), names.end());
    return names;
}

/// Gives a file a modification time far in the past, so a test can tell
/// whether it was written again.
void make_old(const TempDir& dir, const std::string& name)
{
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, dir.file(name).c_str(), times, AT_SYMLINK_NOFOLLOW)) << name;
}

long long mtime_of(const TempDir& dir, const std::string& name)
{
    struct stat st = {};
    EXPECT_EQ(0, ::stat(dir.file(name).c_str(), &st)) << name;
    return static_cast<long long>(st.st_mtim.tv_sec);
}

RunResult run_in(const TempDir& dir, const std::vector<std::string>& args)
{
    return run_velm(args, "", dir.path());
}

TEST(InPlace, TreeRewrittenWithSubDirectoriesKeepsModesAndUnchangedFiles) {
    TempDir dir;
    make_directory(dir, "sub");
    make_directory(dir, "sub/deep");
    dir.write("a.txt", "one \t\ntwo\n");
    dir.write("keep.txt", "kept\r\n");
    dir.write("other.dat", "not \t\n");
    dir.write("sub/b.txt", "\x82\xa0 \x81@ \r\n");
    dir.write("sub/deep/c.txt", "c  ");
    set_mode(dir, "a.txt", 0640);
    set_mode(dir, "sub/b.txt", 0600);
    set_mode(dir, "sub/deep/c.txt", 0755);
    make_old(dir, "keep.txt");

    RunResult r = run_in(dir, {"-s", "-i", "-z", "*.txt"});
    expect_run(r, {"", "", 0});
    EXPECT_EQ("one\r\ntwo\r\n", dir.read("a.txt"));
    EXPECT_EQ("kept\r\n", dir.read("keep.txt"));
    EXPECT_EQ("not \t\n", dir.read("other.dat"));
    EXPECT_EQ("\x82\xa0 \x81@\r\n", dir.read("sub/b.txt"));
    EXPECT_EQ("c", dir.read("sub/deep/c.txt"));
    EXPECT_EQ(0640u, mode_of(dir.file("a.txt")));
    EXPECT_EQ(0600u, mode_of(dir.file("sub/b.txt")));
    EXPECT_EQ(0755u, mode_of(dir.file("sub/deep/c.txt")));
    EXPECT_EQ(1000000000LL, mtime_of(dir, "keep.txt"));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "keep.txt", "other.dat", "sub/", "sub/b.txt", "sub/deep/",
                                        "sub/deep/c.txt"}),
              tree(dir));

    // Run again, every file is as the filters leave it: nothing is written.
    make_old(dir, "a.txt");
    r = run_in(dir, {"-v", "-s", "-i", "-z", "*.txt"});
    EXPECT_EQ("Verbose Mode\nInclude Sub Directory\nIn Place\nFilterMode #1 Right White Space Cut\n"
              "Search File[*.txt]\ninput file:a.txt\nunchanged:a.txt\ninput file:keep.txt\nunchanged:keep.txt\n"
              "Search Sub Directory[sub]\nSearch File[*.txt]\ninput file:b.txt\nunchanged:b.txt\n"
              "Search Sub Directory[deep]\nSearch File[*.txt]\ninput file:c.txt\nunchanged:c.txt\n",
              r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(1000000000LL, mtime_of(dir, "a.txt"));
}

TEST(InPlace, BackupSuffixKeepsEachRewrittenOriginal) {
    TempDir dir;
    make_directory(dir, "sub");
    dir.write("a.txt", "a\t\n");
    dir.write("a.txt~", "an older backup\n");
    dir.write("same.txt", "same\r\n");
    dir.write("sub/b.txt", "b\n");
    set_mode(dir, "sub/b.txt", 0604);
    make_old(dir, "sub/b.txt");

    RunResult r = run_in(dir, {"-v", "-s", "-i~", "-d4", "*.txt"});
    EXPECT_EQ("Verbose Mode\nInclude Sub Directory\nIn Place[~]\nFilterMode #1 Tab -> Space(4) Convert\n"
              "Search File[*.txt]\ninput file:a.txt\nrewritten:a.txt\ninput file:same.txt\nunchanged:same.txt\n"
              "Search Sub Directory[sub]\nSearch File[*.txt]\ninput file:b.txt\nrewritten:b.txt\n",
              r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("a   \r\n", dir.read("a.txt"));
    EXPECT_EQ("a\t\n", dir.read("a.txt~"));
    EXPECT_EQ("b\r\n", dir.read("sub/b.txt"));
    EXPECT_EQ("b\n", dir.read("sub/b.txt~"));
    // The backup is the original itself: its mode and time stamps as they were.
    EXPECT_EQ(0604u, mode_of(dir.file("sub/b.txt~")));
    EXPECT_EQ(1000000000LL, mtime_of(dir, "sub/b.txt~"));
    EXPECT_EQ(0604u, mode_of(dir.file("sub/b.txt")));
    // A file left as it was gets no backup.
    EXPECT_EQ((std::vector<std::string>{"a.txt", "a.txt~", "same.txt", "sub/", "sub/b.txt", "sub/b.txt~"}),
              tree(dir));
}

TEST(InPlace, EachOptionGroupRewritesWithItsOwnFiltersAndSuffix) {
    TempDir dir;
    make_directory(dir, "notes");
    dir.write("t.txt", "\x1b[1mbold\x1b[0m  \n");
    dir.write("notes/n.txt", "note \n");
    dir.write("notes/long.md", "aaaa bbbb cccc\n");
    dir.write("out.txt", "x\t\n");

    // The example of the manual: text files cleaned, then notes wrapped with backups.
    RunResult r = run_in(dir, {"-s", "-i", "-e", "-z", "*.txt", "-i.bak", "-w10", "notes/*.md"});
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("bold\r\n", dir.read("t.txt"));
    EXPECT_EQ("note\r\n", dir.read("notes/n.txt"));
    EXPECT_EQ("x\r\n", dir.read("out.txt"));
    EXPECT_EQ("aaaa bbbb \r\ncccc\r\n", dir.read("notes/long.md"));
    EXPECT_EQ("aaaa bbbb cccc\n", dir.read("notes/long.md.bak"));
    EXPECT_EQ((std::vector<std::string>{"notes/", "notes/long.md", "notes/long.md.bak", "notes/n.txt", "out.txt",
                                        "t.txt"}),
              tree(dir));

    // A new option group starts without -i: it writes to standard output.
    dir.write("u.txt", "u \n");
    dir.write("v.txt", "v \n");
    r = run_in(dir, {"-i", "-z", "u.txt", "-d", "v.txt"});
    expect_run(r, {"v \r\n", "", 0});
    EXPECT_EQ("u\r\n", dir.read("u.txt"));
    EXPECT_EQ("v \n", dir.read("v.txt"));
}

TEST(InPlace, NamesWithWildcardsBackslashesBlanksAndDots) {
    TempDir dir;
    const std::vector<std::string> names = {"a*b.txt", "q?.txt", "back\\slash.txt", "with blank.txt", "axxb.txt"};
    for (const std::string& name : names)
        dir.write(name, name + " \n");
    dir.write(".hidden.txt", "hidden \n");

    // Each file is rewritten from its own bytes, whatever its name holds.
    RunResult r = run_in(dir, {"-i", "-z", "*.txt"});
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    for (const std::string& name : names)
        EXPECT_EQ(name + "\r\n", dir.read(name)) << name;
    EXPECT_EQ("hidden \n", dir.read(".hidden.txt"));

    // A dot-file only with -h.
    r = run_in(dir, {"-h", "-i", "-z", "*.txt"});
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("hidden\r\n", dir.read(".hidden.txt"));
    std::vector<std::string> expected = names;
    expected.push_back(".hidden.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, tree(dir));
}

TEST(InPlace, SymbolicLinkRewritesItsFileAndStays) {
    TempDir dir;
    make_directory(dir, "work");
    make_directory(dir, "real");
    dir.write("real/target.txt", "t \n");
    ASSERT_EQ(0, ::symlink("../real/target.txt", dir.file("work/link.txt").c_str()));
    // A link beside its own file: the file is found twice but filtered once.
    dir.write("work/a.txt", "a\n");
    ASSERT_EQ(0, ::symlink("a.txt", dir.file("work/b.txt").c_str()));

    RunResult r = run_in(dir, {"-i.bak", "-z", "-x", "a", "aa", "work/*.txt"});
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("t\r\n", dir.read("real/target.txt"));
    EXPECT_EQ("t \n", dir.read("real/target.txt.bak"));
    EXPECT_EQ("aa\r\n", dir.read("work/a.txt"));
    EXPECT_EQ("a\n", dir.read("work/a.txt.bak"));
    EXPECT_EQ((std::vector<std::string>{"real/", "real/target.txt", "real/target.txt.bak", "work/", "work/a.txt",
                                        "work/a.txt.bak", "work/b.txt@", "work/link.txt@"}),
              tree(dir));

    // Named twice in one group, a file is still filtered once; a new group
    // filters it again.
    r = run_in(dir, {"-i", "-x", "a", "aa", "work/a.txt", "work/b.txt", "work/a.txt", "-i", "-z", "work/a.txt"});
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("aaaa\r\n", dir.read("work/a.txt"));
    r = run_in(dir, {"-i", "-x", "a", "aa", "work/a.txt", "-i", "-x", "a", "aa", "work/b.txt"});
    EXPECT_EQ("aaaaaaaaaaaaaaaa\r\n", dir.read("work/a.txt"));
}

TEST(InPlace, ReadOnlyAndMultiplyLinkedFilesAreNotRewritten) {
    TempDir dir;
    dir.write("a.txt", "a \n");
    dir.write("ro.txt", "ro \n");
    set_mode(dir, "ro.txt", 0444);
    dir.write("two.txt", "two \n");
    ASSERT_EQ(0, ::link(dir.file("two.txt").c_str(), dir.file("second.dat").c_str()));
    dir.write("z.txt", "z \n");

    RunResult r = run_in(dir, {"-i", "-z", "*.txt"});
    EXPECT_EQ("velm: not rewritten, read-only: ro.txt\nvelm: not rewritten, has other links: two.txt\n", r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("a\r\n", dir.read("a.txt"));
    EXPECT_EQ("ro \n", dir.read("ro.txt"));
    EXPECT_EQ(0444u, mode_of(dir.file("ro.txt")));
    EXPECT_EQ("two \n", dir.read("two.txt"));
    EXPECT_EQ("two \n", dir.read("second.dat"));
    EXPECT_EQ("z\r\n", dir.read("z.txt"));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "ro.txt", "second.dat", "two.txt", "z.txt"}), tree(dir));
}

TEST(InPlace, NameThatFindsNothingIsReportedAndTheGroupGoesOn) {
    TempDir dir;
    dir.write("a.txt", "a \n");
    RunResult r = run_in(dir, {"-i", "-z", "missing.txt", "*.none", "a.txt"});
    EXPECT_EQ("velm: no input file found: missing.txt\n", r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("a\r\n", dir.read("a.txt"));
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, tree(dir));
}

TEST(InPlace, WriteThatFailsLeavesTheOriginal) {
    // The files the run may write are limited to 64 KiB: the new file of
    // big.txt passes it (every LF becomes CR LF), that of small.txt does not.
    TempDir dir;
    std::string big;
    while (big.size() < 60000)
        big += "line\n";
    dir.write("big.txt", big);
    dir.write("small.txt", "small\n");
    Invocation how;
    how.args = {"-i", "big.txt", "small.txt"};
    how.cwd = dir.path();
    how.in_child = [] {
        const struct rlimit limit = {65536, 65536};
        return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    RunResult r = run_velm(how);
    EXPECT_EQ(std::string("velm: cannot rewrite big.txt: ") + std::strerror(EFBIG) + "\n", r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(big, dir.read("big.txt"));
    EXPECT_EQ("small\r\n", dir.read("small.txt"));
    EXPECT_EQ((std::vector<std::string>{"big.txt", "small.txt"}), tree(dir));
}

TEST(InPlace, LineAtTheCeilingLeavesTheOriginal) {
    // A line of 1000 bytes, each of them replaced by 68,000: past the
    // 64 MiB a line may grow to.
    TempDir dir;
    const std::string big = std::string(1000, 'a') + "\n";
    dir.write("big.txt", big);
    dir.write("c.txt", "a\n");
    RunResult r = run_in(dir, {"-i.bak", "-x", "a", std::string(68000, 'b'), "big.txt", "c.txt"});
    EXPECT_EQ("velm: line too long, cut at 67108864 bytes: big.txt\n"
              "velm: cannot rewrite big.txt: its text could not be filtered whole\n",
              r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(big, dir.read("big.txt"));
    EXPECT_TRUE(dir.read("c.txt") == std::string(68000, 'b') + "\r\n");
    EXPECT_EQ((std::vector<std::string>{"big.txt", "c.txt", "c.txt.bak"}), tree(dir));
}

TEST(InPlace, DirectoryThatMayNotBeWrittenLeavesItsFiles) {
    TempDir dir;
    make_directory(dir, "locked");
    dir.write("locked/a.txt", "a \n");
    dir.write("free.txt", "f \n");
    set_mode(dir, "locked", 0555);
    // Root writes any directory: the run becomes an unprivileged user then.
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));
    Invocation how;
    how.args = {"-s", "-i", "-z", "*.txt"};
    how.cwd = dir.path();
    how.in_child = [] { return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0); };
    RunResult r = run_velm(how);
    EXPECT_EQ(std::string("velm: cannot rewrite a.txt: ") + std::strerror(EACCES) + "\n", r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("a \n", dir.read("locked/a.txt"));
    EXPECT_EQ("f\r\n", dir.read("free.txt"));
    EXPECT_EQ((std::vector<std::string>{"free.txt", "locked/", "locked/a.txt"}), tree(dir));
}

TEST(InPlace, RenameThatFailsLeavesTheOriginal) {
    // The backup's name is taken by a directory, so the original cannot be
    // kept under it: nothing changes but the other file.
    TempDir dir;
    dir.write("a.txt", "a \n");
    make_directory(dir, "a.txt.bak");
    dir.write("b.txt", "b \n");
    RunResult r = run_in(dir, {"-i.bak", "-z", "*.txt"});
    EXPECT_EQ(std::string("velm: cannot rewrite a.txt: ") + std::strerror(EISDIR) + "\n", r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("a \n", dir.read("a.txt"));
    EXPECT_EQ("b\r\n", dir.read("b.txt"));
    EXPECT_EQ("b \n", dir.read("b.txt.bak"));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "a.txt.bak/", "b.txt", "b.txt.bak"}), tree(dir));
}

TEST(InPlace, InterruptedRunRemovesTheNewFile) {
    // Twenty-seven string changes that each double the a's take a while
    // (the last ones rewrite tens of MiB): the run is stopped by SIGTERM as
    // soon as its new file stands beside big.txt.
    TempDir dir;
    dir.write("big.txt", "a\r\nbb\r\n");
    std::vector<std::string> args = {velm_binary(), "-i"};
    for (int i = 0; i < 27; ++i)
        args.insert(args.end(), {"-x", "a", "aa"});
    args.push_back("big.txt");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 ||
            ::chdir(dir.path().c_str()) != 0)
            ::_exit(125);
        ::execv(argv[0], argv.data());
        ::_exit(126);
    }
    bool seen = false;
    for (int waited = 0; !seen && waited < 20000; ++waited) {
        for (const std::string& name : tree(dir))
            seen = seen || name.compare(0, 6, ".velm-") == 0;
        if (!seen)
            ::usleep(1000);
    }
    ::kill(pid, SIGTERM);
    int wstatus = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &wstatus, 0);
    } while (waited < 0 && errno == EINTR);
    ASSERT_EQ(pid, waited);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM) << wstatus;
    EXPECT_EQ("a\r\nbb\r\n", dir.read("big.txt"));
    EXPECT_EQ(std::vector<std::string>{"big.txt"}, tree(dir));
}

TEST(InPlace, RefusedWithAnOutputOrWithoutFileArguments) {
    TempDir dir;
    dir.write("a.txt", "a \n");
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    const Row rows[] = {
        {{"-i", "-oout.txt", "a.txt"}, "velm: -i and -o cannot be used together\n"},
        {{"-oout.txt", "-i", "a.txt"}, "velm: -i and -o cannot be used together\n"},
        {{"-zo", "out.txt", "-i.bak", "a.txt"}, "velm: -i and -o cannot be used together\n"},
        {{"-i", "-z"}, "velm: -i needs file arguments\n"},
        {{"-i", ""}, "velm: -i needs file arguments\n"},
        {{"-i.bak", "-z", "", "a.txt"}, "velm: -i needs file arguments\n"},
    };
    for (const Row& row : rows) {
        RunResult r = run_velm(row.args, "b \n", dir.path());
        expect_run(r, {"", row.err, 1}, row.args[0]);
        EXPECT_EQ("a \n", dir.read("a.txt"));
        EXPECT_EQ(std::vector<std::string>{"a.txt"}, tree(dir)) << row.args[0];
    }

    // File arguments before the refusal have run.
    RunResult r = run_in(dir, {"-i", "-z", "a.txt", "-i", "-oout.txt", "a.txt"});
    EXPECT_EQ("velm: -i and -o cannot be used together\n", r.err);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("a\r\n", dir.read("a.txt"));
}

}  // namespace
}  // namespace test
}  // namespace velm

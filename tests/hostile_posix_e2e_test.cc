// End-to-end tests of velm under hostile input and failing surroundings: a
// reader that goes away, a full device, full and read-only file systems and
// one without inodes, an endless line, a closed standard
// input, a directory tree deeper than a path can name and descriptors that run
// out, chains longer than any fixed table, arguments of several kilobytes,
// long runs of digits, and lines that grow to the ceiling or until memory
// runs out. Every run is bounded: pipelines run under `timeout`, so a hang
// fails the test instead of stopping it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/byte_buffer.h"
#include "support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELM_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELM_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef VELM_TEST_UNDER_ASAN
#define VELM_TEST_UNDER_ASAN 0
#endif

namespace velm {
namespace test {
namespace {

/// Runs a script with /bin/sh in dir, with VELM naming the built binary and
/// SIGPIPE at its default action (or ignored, as some parents leave it).
/// Returns the shell's exit status.
int run_shell(const std::string& script, const TempDir& dir, bool ignore_sigpipe = false)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
        const int null_in = ::open("/dev/null", O_RDONLY);
        const int sh_err = ::open(dir.file("sh.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null_in < 0 || sh_err < 0 || ::dup2(null_in, 0) < 0 || ::dup2(sh_err, 2) < 0 ||
            ::chdir(dir.path().c_str()) != 0 || ::setenv("VELM", velm_binary().c_str(), 1) != 0)
            ::_exit(125);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(126);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// What velm wrote to standard error after its banner line.
std::string after_banner(const std::string& err)
{
    const size_t end = err.find('\n');
    return end == std::string::npos ? "" : err.substr(end + 1);
}

std::string status_of(const TempDir& dir)
{
    std::string s = dir.read("status");
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

/// At most n bytes of a file, from offset on.
std::string head_of(const std::string& path, size_t offset, size_t n)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    s.resize(static_cast<size_t>(in.gcount()));
    return s;
}

// Regression: the harness waited for its child in a loop that only left on
// success, so a wait that failed (no child to wait for) spun for ever.
TEST(HostileHarness, AWaitThatFailsEndsTheRunInsteadOfSpinning) {
    TempDir dir;
    // With SIGCHLD ignored, children are reaped by the system and every wait
    // fails with ECHILD.
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(0, ::sigaction(SIGCHLD, &ignore, &saved));
    EXPECT_EQ(-1, run_shell("true", dir));
    EXPECT_THROW(run_velm({"--version"}), std::runtime_error);
    ASSERT_EQ(0, ::sigaction(SIGCHLD, &saved, nullptr));
}

TEST(HostileOutput, ReaderThatClosesEarlyEndsVelmBySigpipeSilently) {
    TempDir dir;
    std::string big;
    for (int i = 0; i < 100000; ++i)
        big += "line " + std::to_string(i) + "\n";
    dir.write("big.txt", big);
    const std::string script =
        "( timeout -s KILL 60 \"$VELM\" -z <big.txt 2>err; echo $? >status ) | head -c 1 >out";

    // The platform's way: velm dies of SIGPIPE and says nothing.
    ASSERT_EQ(0, run_shell(script, dir)) << dir.read("sh.err");
    EXPECT_EQ("141", status_of(dir));
    EXPECT_EQ("", after_banner(dir.read("err")));
    EXPECT_EQ("l", dir.read("out"));

    // With SIGPIPE ignored the write fails instead: reported once, status 2.
    ASSERT_EQ(0, run_shell(script, dir, true)) << dir.read("sh.err");
    EXPECT_EQ("2", status_of(dir));
    EXPECT_EQ("velm: write error: stdout: Broken pipe\n", after_banner(dir.read("err")));
    EXPECT_EQ("l", dir.read("out"));
}

TEST(HostileOutput, FullDeviceIsReportedOncePerArgumentNotPerFile) {
    TempDir dir;
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "line " + std::to_string(i) + "\n";
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        dir.write(name, big);
    Invocation how;
    how.args = {"*.txt"};
    how.cwd = dir.path();
    how.stdout_path = "/dev/full";
    const RunResult r = run_velm(how);
    EXPECT_EQ("velm: write error: stdout: No space left on device\n", r.err);
    EXPECT_EQ(2, r.status);
}

TEST(HostileInput, EndlessLineIsStreamedInBoundedMemory) {
    if (VELM_TEST_UNDER_ASAN)
        GTEST_SKIP() << "AddressSanitizer needs far more virtual memory than the limit allows";
    TempDir dir;
    // Three pieces' worth of output, in far less memory than the line.
    const size_t taken = 40000000;
    const std::string script =
        "ulimit -v 200000 && yes | tr -d '\\n' | "
        "( timeout -s KILL 60 \"$VELM\" -w80 2>err; echo $? >status ) | head -c " + std::to_string(taken) + " >out";
    ASSERT_EQ(0, run_shell(script, dir)) << dir.read("sh.err");
    EXPECT_EQ("141", status_of(dir));
    EXPECT_EQ("velm: line longer than 16777216 bytes, filtered in pieces: stdin\n", after_banner(dir.read("err")));

    // The line is filtered in pieces of 16 MiB; each is wrapped on its own
    // (209,715 breaks, then 16 bytes that run into the next piece).
    std::string piece;
    for (int i = 0; i < 209715; ++i)
        piece += std::string(80, 'y') + "\r\n";
    piece += std::string(16, 'y');
    std::string expected;
    while (expected.size() < taken)
        expected += piece;
    expected.resize(taken);
    const std::string out = dir.read("out");
    ASSERT_EQ(expected.size(), out.size());
    EXPECT_TRUE(expected == out) << "first difference at byte "
                                 << std::mismatch(expected.begin(), expected.end(), out.begin()).first -
                                        expected.begin();
}

TEST(HostileInput, ClosedStandardInputIsReportedNotWaitedOn) {
    TempDir dir;
    ASSERT_EQ(0, run_shell("timeout -s KILL 60 \"$VELM\" -z <&- >out 2>err; echo $? >status", dir))
        << dir.read("sh.err");
    EXPECT_EQ("2", status_of(dir));
    EXPECT_EQ("velm: read error: stdin: Bad file descriptor\n", after_banner(dir.read("err")));
    EXPECT_EQ("", dir.read("out"));
}

/// Removes everything below the directory open as fd, by names relative to
/// it, so that no path grows with the depth of the tree; closes fd.
void remove_below(int fd)
{
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    for (const std::string& name : names) {
        if (::unlinkat(fd, name.c_str(), 0) == 0)
            continue;
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (child >= 0)
            remove_below(child);
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

/// A chain of directories far deeper than a path can name (PATH_MAX is 4096
/// bytes on Linux), made and removed by names relative to each level.
class DeepTree {
public:
    static constexpr int kDepth = 120;
    static const std::string& level_name()
    {
        static const std::string name(40, 'd');
        return name;
    }

    /// Puts file texts at the given levels (0 is the top) of a tree depth
    /// levels deep.
    explicit DeepTree(const std::vector<std::pair<int, std::string>>& files, int depth = kDepth)
    {
        int fd = ::open(top_.path().c_str(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; fd >= 0; ++level) {
            for (const auto& f : files) {
                if (f.first == level) {
                    const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
                    made_ = made_ && file >= 0 &&
                            ::write(file, f.second.data(), f.second.size()) == static_cast<ssize_t>(f.second.size());
                    ::close(file);
                }
            }
            if (level == depth) {
                ::close(fd);
                break;
            }
            made_ = made_ && ::mkdirat(fd, level_name().c_str(), 0755) == 0;
            const int next = ::openat(fd, level_name().c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        made_ = made_ && fd >= 0;
    }
    ~DeepTree()
    {
        const int fd = ::open(top_.path().c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0)
            remove_below(fd);
    }

    bool made() const { return made_; }

    /// The bytes of f.txt at a level; "<missing>" when it cannot be read.
    std::string read(int level) const
    {
        int fd = ::open(top_.path().c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < level && fd >= 0; ++i) {
            const int next = ::openat(fd, level_name().c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        const int file = fd >= 0 ? ::openat(fd, "f.txt", O_RDONLY) : -1;
        if (fd >= 0)
            ::close(fd);
        if (file < 0)
            return "<missing>";
        std::string bytes;
        char block[4096];
        ssize_t n;
        while ((n = ::read(file, block, sizeof block)) > 0)
            bytes.append(block, static_cast<size_t>(n));
        ::close(file);
        return bytes;
    }
    const TempDir& top() const { return top_; }

private:
    TempDir top_;
    bool made_ = true;
};

TEST(HostileSurroundings, TreeDeeperThanAPathCanNameIsSearchedWhole) {
    const DeepTree tree({{0, "top\n"}, {5, "five\n"}, {DeepTree::kDepth, "bottom\n"}});
    ASSERT_TRUE(tree.made());
    ASSERT_GT(DeepTree::kDepth * (DeepTree::level_name().size() + 1), 4096u);

    // Files of a level first, then its sub-directory; the next argument
    // (sub-directories still included) is searched from the top again.
    const RunResult r = run_velm({"-s", "f.txt", "f.txt"}, "", tree.top().path());
    expect_run(r, {"top\r\nfive\r\nbottom\r\ntop\r\nfive\r\nbottom\r\n", "", 0});
}

// -s -i down to a file whose path is 8,041 bytes, twice what a path may
// name: a dry run names each file by its whole path, and every level's file
// is rewritten in place.
TEST(HostileSurroundings, FilesOfPathsTwiceAsLongAsAPathMayNameAreRewrittenInPlace) {
    const int depth = 196;
    const DeepTree tree({{0, "top  \n"}, {100, "middle  \n"}, {depth, "bottom  \n"}}, depth);
    ASSERT_TRUE(tree.made());
    auto path_at = [](int level) {
        std::string path;
        for (int i = 0; i < level; ++i)
            path += DeepTree::level_name() + "/";
        return path + "f.txt";
    };
    ASSERT_EQ(8041u, path_at(depth).size());
    // A dry run names each whole.
    expect_run(run_velm({"--dry-run", "-s", "-i", "-z", "*.txt"}, "", tree.top().path()),
               {"would rewrite: f.txt\nwould rewrite: " + path_at(100) + "\nwould rewrite: " + path_at(depth) + "\n",
                "", 0});
    EXPECT_EQ("bottom  \n", tree.read(depth));
    expect_run(run_velm({"-s", "-i", "-z", "*.txt"}, "", tree.top().path()), {"", "", 0});
    EXPECT_EQ("top\r\n", tree.read(0));
    EXPECT_EQ("middle\r\n", tree.read(100));
    EXPECT_EQ("bottom\r\n", tree.read(depth));
}

// File systems that refuse what -i and -o need: one full (a tmpfs of 64 KiB,
// or 16 KiB), one without free inodes, one read-only, each mounted for the
// run in a mount namespace of its own. Every failure is reported with the
// system's reason and fails the run; every file stays as it was, no name of
// velm's own is left, and a file that still fits is rewritten.
TEST(HostileSurroundings, FullAndReadOnlyFileSystemsLeaveEveryFileAsItWas) {
    // Through run_shell, not std::system: the C library's system starts the
    // shell sharing this process's memory, and the shell's peak size, which
    // the later tests read among the children's, would be this process's.
    {
        const TempDir probe;
        if (run_shell("unshare -rm true >/dev/null 2>&1", probe) != 0)
            GTEST_SKIP() << "no mount namespace can be made here (unshare -rm)";
    }
    std::string big;
    while (big.size() < 42000)
        big += "line  \n";
    struct Row {
        const char* what;
        const char* mount_options;
        bool no_inodes_left;  // empty files take every free inode before the run
        bool read_only;       // made read-only before the run
        const char* args;     // shell words; big.txt and small.txt stand in the mount, ../big.txt outside it
        std::string err;
        std::string names;    // the mount's names afterwards, but the empty files
        std::string big_after;  // "<missing>": big.txt is only outside the mount
        std::string small_after;
    };
    const Row rows[] = {
        {"full, -i", "size=64k", false, false, "-i -z big.txt small.txt",
         "velm: cannot rewrite big.txt: No space left on device\n", "big.txt\nsmall.txt\n", big, "small\r\n"},
        {"full, -i.bak", "size=64k", false, false, "-i.bak -z big.txt",
         "velm: cannot rewrite big.txt: No space left on device\n", "big.txt\nsmall.txt\n", big, "small  \n"},
        {"full, -o", "size=16k", false, false, "-z -o out.txt ../big.txt ../big.txt",
         "velm: write error: out.txt: No space left on device\n"
         "velm: write error: out.txt: No space left on device\n",
         "out.txt\nsmall.txt\n", "<missing>", "small  \n"},
        {"no inodes, -i", "size=1m,nr_inodes=8", true, false, "-i -z small.txt",
         "velm: cannot rewrite small.txt: cannot create a file in .: No space left on device\n",
         "big.txt\nsmall.txt\n", big, "small  \n"},
        {"no inodes, -o", "size=1m,nr_inodes=8", true, false, "-z -o out.txt small.txt",
         "velm: cannot open output: out.txt: No space left on device\n", "big.txt\nsmall.txt\n", big, "small  \n"},
        {"read-only, -i", "size=1m", false, true, "-i -z big.txt small.txt",
         "velm: cannot rewrite big.txt: cannot create a file in .: Read-only file system\n"
         "velm: cannot rewrite small.txt: cannot create a file in .: Read-only file system\n",
         "big.txt\nsmall.txt\n", big, "small  \n"},
        {"read-only, -o", "size=1m", false, true, "-z -o out.txt small.txt",
         "velm: cannot open output: out.txt: Read-only file system\n", "big.txt\nsmall.txt\n", big, "small  \n"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        dir.write("big.txt", big);
        make_directory(dir.file("m"));
        const std::string script =
            std::string("unshare -rm sh -c '") + "set -e; mount -t tmpfs -o " + row.mount_options +
            " none m; cd m; " + (row.big_after == "<missing>" ? "" : "cp ../big.txt .; ") + "printf \"small  \\n\" >small.txt; " +
            (row.no_inodes_left ? "i=0; while touch empty$i 2>/dev/null; do i=$((i+1)); done; " : "") +
            // A read-only bind of the mount on itself: a user namespace may
            // make one, where it may not remount the tmpfs itself read-only.
            (row.read_only ? "cd ..; mount --bind m m; mount -o remount,bind,ro m; cd m; " : "") + "set +e; LC_ALL=C \"$VELM\" " + row.args +
            " >../out 2>../err; echo $? >../status; ls -A | grep -v ^empty >../names; "
            "cp big.txt ../big.after 2>/dev/null; cp small.txt ../small.after'";
        ASSERT_EQ(0, run_shell(script, dir)) << row.what << ": " << dir.read("sh.err");
        EXPECT_EQ("2", status_of(dir)) << row.what;
        EXPECT_EQ(row.err, after_banner(dir.read("err"))) << row.what;
        EXPECT_EQ(row.names, dir.read("names")) << row.what;
        EXPECT_EQ(row.big_after, dir.read("big.after")) << row.what;
        EXPECT_EQ(row.small_after, dir.read("small.after")) << row.what;
    }
}

TEST(HostileSurroundings, SearchOutOfDescriptorsIsReportedAndComesBack) {
    if (VELM_TEST_UNDER_ASAN)
        GTEST_SKIP() << "the sanitizers' own checks need descriptors";
    const DeepTree tree({{0, "top\n"}, {5, "five\n"}, {DeepTree::kDepth, "bottom\n"}});
    ASSERT_TRUE(tree.made());

    // Each level of the search holds a descriptor: with 32 in all the
    // search runs out some twenty levels down. It says so once per
    // argument, and the next argument starts from the top again.
    const TempDir& dir = tree.top();
    ASSERT_EQ(0, run_shell("ulimit -n 32 && timeout -s KILL 60 \"$VELM\" -s f.txt f.txt >out 2>err; "
                           "echo $? >status",
                           dir))
        << dir.read("sh.err");
    EXPECT_EQ("2", status_of(dir));
    EXPECT_EQ("top\r\nfive\r\ntop\r\nfive\r\n", dir.read("out"));
    const std::string err = after_banner(dir.read("err"));
    const std::string prefix = "velm: cannot search " + DeepTree::level_name() + "/";
    const std::string suffix = ": Too many open files\n";
    size_t lines = 0;
    for (size_t at = 0; at < err.size(); ++lines) {
        const size_t end = err.find('\n', at) + 1;
        ASSERT_NE(0u, end) << err;
        const std::string line = err.substr(at, end - at);
        EXPECT_EQ(prefix, line.substr(0, prefix.size()));
        EXPECT_EQ(suffix, line.substr(line.size() - std::min(line.size(), suffix.size())));
        at = end;
    }
    EXPECT_EQ(2u, lines) << err;
}

TEST(HostileArguments, TwoHundredFilterLettersAllRun) {
    // A hundred m in one argument and a hundred x as arguments of their own:
    // one option group, two hundred filters. The first m completes the bare
    // CR, and each x adds one b behind the a.
    std::vector<std::string> args = {"-v", "-" + std::string(100, 'm')};
    for (int i = 0; i < 100; ++i)
        args.insert(args.end(), {"-x", "a", "ab"});
    const RunResult r = run_velm(args, "a\rc\r\n");
    EXPECT_EQ(hex("a" + std::string(100, 'b') + "\r\nc\r\n"), hex(r.out));
    EXPECT_EQ(0, r.status);
    std::string trace = "Verbose Mode\n";
    for (int i = 1; i <= 100; ++i)
        trace += "FilterMode #" + std::to_string(i) + " CR -> CRLF Convert\n";
    for (int i = 101; i <= 200; ++i)
        trace += "FilterMode #" + std::to_string(i) + " String Change :Src(a) Dist(ab)\n";
    trace += "output file :stdout\ninput file :stdin\n";
    EXPECT_EQ(trace, r.err);
}

TEST(HostileArguments, ArgumentsOfSeveralKilobytes) {
    TempDir dir;
    dir.write("a.txt", "\t\r\n");

    // An output name longer than the system allows: the output cannot be
    // opened, and the run goes on with the next argument.
    const std::string long_name(10000, 'n');
    RunResult r = run_velm({"-o" + long_name, "a.txt", "-e", "a.txt"}, "", dir.path());
    expect_run(r, {"\t\r\n", kOutputOpenFailed + "velm: cannot open output: " + long_name + ": File name too long\n", 2});

    // A pair of ten kilobytes each: the TAB becomes ten thousand spaces,
    // which are the source, and they become the destination.
    const std::string source(10000, ' ');
    std::string destination;
    for (int i = 0; i < 10000; ++i)
        destination += static_cast<char>('a' + i % 26);
    r = run_velm({"-v", "-d10000", "-x", source, destination, "a.txt"}, "", dir.path());
    EXPECT_EQ(destination + "\r\n", r.out);
    EXPECT_EQ("Verbose Mode\nFilterMode #1 Tab -> Space(10000) Convert\n"
              "FilterMode #2 String Change :Src(" + source + ") Dist(" + destination + ")\n"
              "output file :stdout\nSearch File[a.txt]\ninput file:a.txt\n",
              r.err);
    EXPECT_EQ(0, r.status);

    // A dictionary name longer than the system allows cannot be opened: the
    // D letter stays and changes nothing.
    r = run_velm({"-D", long_name, "a.txt"}, "", dir.path());
    expect_run(r, {"\t\r\n", "velm: cannot open dictionary: " + long_name + ": File name too long\n", 2});

    // A name no file can have finds nothing; a directory no path can name
    // cannot be searched; both are reported, and the run goes on.
    r = run_velm({long_name, long_name + "/a.txt", "a.txt"}, "", dir.path());
    EXPECT_EQ("velm: no input file found: " + long_name + "\nvelm: cannot search " + long_name +
                  "/: File name too long\nvelm: no input file found: " + long_name + "/a.txt\n",
              r.err);
    EXPECT_EQ("\t\r\n", r.out);
    EXPECT_EQ(2, r.status);
}

TEST(HostileArguments, LongRunsOfDigitsAreReadWhole) {
    // Forty digits whose value is 1 are accepted; forty zeros are refused
    // and named as typed.
    RunResult r = run_velm({"-v", "-w" + std::string(39, '0') + "1"}, "");
    EXPECT_EQ("Verbose Mode\nFilterMode #1 Line Turn :LineLen(1)\noutput file :stdout\ninput file :stdin\n", r.err);
    EXPECT_EQ(0, r.status);

    r = run_velm({"-d" + std::string(40, '0')}, "never read\n");
    expect_run(r, {"", "velm: -d" + std::string(40, '0') + ": tab width must be 1 to 32767\n", 1});
}

TEST(HostileGrowth, ChainThatReachesTheCeilingIsCutOncePerInput) {
    // Tabs to spaces with the widest step takes both lines of big.txt past
    // the ceiling: each of its 2100 and 2200 tabs gives 32767 spaces.
    TempDir dir;
    dir.write("big.txt", std::string(2100, '\t') + "\r\n" + std::string(2200, '\t') + "\r\n");
    const std::vector<std::string> chain = {"-d32767"};
    std::vector<std::string> args = chain;
    args.push_back("big.txt");
    Invocation how;
    how.args = args;
    how.cwd = dir.path();
    how.stdout_path = dir.file("out");
    RunResult r = run_velm(how);

    // Both lines of big.txt pass the ceiling: one message for the input,
    // and each line is cut to exactly the ceiling, its line end with it.
    EXPECT_EQ("velm: line too long, cut at 67108864 bytes: big.txt\n", r.err);
    EXPECT_EQ(2, r.status);
    struct stat st;
    ASSERT_EQ(0, ::stat(dir.file("out").c_str(), &st));
    EXPECT_EQ(2 * kLineCeiling, static_cast<size_t>(st.st_size));
    const size_t probe = 1 << 20;
    EXPECT_EQ(std::string(probe, ' '), head_of(dir.file("out"), 0, probe));
    EXPECT_EQ(std::string(probe, ' '), head_of(dir.file("out"), 2 * kLineCeiling - probe, probe));

    // The line and the work area hold at most the ceiling each.
    ASSERT_GT(r.peak_kib, 0);
    if (!VELM_TEST_UNDER_ASAN) {
        EXPECT_LT(r.peak_kib, 300L * 1024) << "peak resident KiB of the run";
    }

    // Every input that is cut is named once; one that is not, never.
    dir.write("c.txt", std::string(2100, '\t') + "\r\n");
    dir.write("empty.txt", "\x1a");  // the DOS end mark alone: an empty line
    how.args = chain;
    how.args.insert(how.args.end(), {"-o/dev/null", "c.txt", "empty.txt", "c.txt"});
    how.stdout_path = "";
    r = run_velm(how);
    EXPECT_EQ("velm: line too long, cut at 67108864 bytes: c.txt\n"
              "velm: line too long, cut at 67108864 bytes: c.txt\n",
              r.err);
    EXPECT_EQ(2, r.status);
}

// Regression: once the work area could not grow, every further byte asked for
// memory again, so a line that ran out of memory took hours to finish.
TEST(HostileGrowth, RunningOutOfMemoryCutsTheLineAndTheRunGoesOn) {
    if (VELM_TEST_UNDER_ASAN)
        GTEST_SKIP() << "AddressSanitizer needs far more virtual memory than the limit allows";
    TempDir dir;
    dir.write("c.txt", "aa\r\n");
    dir.write("small.txt", "small\n");
    // Each string change doubles the a's: the last ones need two buffers of
    // tens of MiB.
    std::string chain;
    for (int i = 0; i < 27; ++i)
        chain += " -x a aa";
    // 100000 KiB of address space hold well under the two 64 MiB buffers.
    ASSERT_EQ(0, run_shell("ulimit -v 100000 && timeout -s KILL 60 \"$VELM\"" + chain +
                               " c.txt -e small.txt >out 2>err; echo $? >status",
                           dir))
        << dir.read("sh.err");
    EXPECT_EQ("2", status_of(dir));
    const std::string err = after_banner(dir.read("err"));
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_EQ("velm: ", err.substr(0, 6)) << err;
    EXPECT_EQ(": c.txt\n", err.substr(err.size() - std::min<size_t>(err.size(), 8))) << err;
    struct stat st;
    ASSERT_EQ(0, ::stat(dir.file("out").c_str(), &st));
    EXPECT_GT(static_cast<size_t>(st.st_size), 1000000u);
    EXPECT_LT(static_cast<size_t>(st.st_size), kLineCeiling);
    EXPECT_EQ("small\r\n", head_of(dir.file("out"), static_cast<size_t>(st.st_size) - 7, 7));
}

// Regression: memory that ran out outside the line buffers (here the entries
// of a dictionary that never ends) threw std::bad_alloc out of main, and the
// program aborted with a core dump.
TEST(HostileGrowth, DictionaryWithoutEndIsReportedWhenMemoryRunsOut) {
    if (VELM_TEST_UNDER_ASAN)
        GTEST_SKIP() << "AddressSanitizer stops the program itself when memory runs out";
    TempDir dir;
    ASSERT_EQ(0, run_shell("ulimit -v 200000 && yes 'a b' | "
                           "( timeout -s KILL 60 \"$VELM\" -D /dev/stdin >out 2>err; echo $? >status )",
                           dir))
        << dir.read("sh.err");
    EXPECT_EQ("2", status_of(dir));
    EXPECT_EQ("velm: out of memory\n", after_banner(dir.read("err")));
    EXPECT_EQ("", dir.read("out"));
}

}  // namespace
}  // namespace test
}  // namespace velm

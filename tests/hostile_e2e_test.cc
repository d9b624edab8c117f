// End-to-end tests of velm under hostile input and failing surroundings: a
// reader that goes away, an endless line, a closed standard input, chains
// longer than any fixed table, arguments of several kilobytes, long runs of
// digits, and a chain whose growth reaches the line ceiling. Every run is
// bounded: pipelines run under `timeout`, so a hang fails the test instead
// of stopping it.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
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

const std::string kOutputOpenFailed =
    "\x8fo\x97\xcd\x83t\x83@\x83" "C\x83\x8b\x81" "F\x82\xbb\x82\xf1\x82\xc8\x83t\x83@\x83"
    "C\x83\x8b\x92m\x82\xe7\x82\xc8\x82\xa2\x82\xe6\n";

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
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// What velm wrote to standard error after its banner, when a script sent it
/// to the file name.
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

/// The first n bytes of a file.
std::string head_of(const std::string& path, size_t offset, size_t n)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    s.resize(static_cast<size_t>(in.gcount()));
    return s;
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

TEST(HostileInput, EndlessLineIsStreamedInBoundedMemory) {
    if (VELM_TEST_UNDER_ASAN)
        GTEST_SKIP() << "AddressSanitizer needs far more virtual memory than the limit allows";
    TempDir dir;
    const std::string script =
        "ulimit -v 200000 && yes | tr -d '\\n' | "
        "( timeout -s KILL 60 \"$VELM\" -w80 2>err; echo $? >status ) | head -c 10000000 >out";
    ASSERT_EQ(0, run_shell(script, dir)) << dir.read("sh.err");
    EXPECT_EQ("141", status_of(dir));
    EXPECT_EQ("", after_banner(dir.read("err")));

    // The line is read in pieces of 1023 bytes; each is wrapped on its own
    // (twelve breaks, then 63 bytes that run into the next piece).
    std::string piece;
    for (int i = 0; i < 12; ++i)
        piece += std::string(80, 'y') + "\r\n";
    piece += std::string(63, 'y');
    std::string expected;
    while (expected.size() < 10000000)
        expected += piece;
    expected.resize(10000000);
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

TEST(HostileArguments, TwoHundredFilterLettersAllRun) {
    // A hundred m in one argument and a hundred more as arguments of their
    // own: one option group, two hundred filters, each adding an LF after
    // the CR.
    std::vector<std::string> args = {"-v", "-" + std::string(100, 'm')};
    for (int i = 0; i < 100; ++i)
        args.push_back("-m");
    const RunResult r = run_velm(args, "a\r\n");
    EXPECT_EQ(hex("a\r" + std::string(201, '\n')), hex(r.out));
    EXPECT_EQ(0, r.status);
    std::string trace = "Verbose Mode\n";
    for (int i = 1; i <= 200; ++i)
        trace += "FilterMode #" + std::to_string(i) + " CR -> CRLF Convert\n";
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
    EXPECT_EQ(kOutputOpenFailed, r.err);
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
    EXPECT_EQ("velm: -d" + std::string(40, '0') + ": tab width must be 1 to 32767\n", r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(1, r.status);
}

/// The first n bytes of what `count` line turns with length 0 make of text:
/// each puts CR LF before every byte, so a prefix of the result depends only
/// on a prefix of the text.
std::string wrapped_at_zero(std::string text, int count, size_t n)
{
    for (int i = 0; i < count; ++i) {
        std::string next;
        for (size_t j = 0; j < text.size() && next.size() < n; ++j) {
            next += "\r\n";
            next += text[j];
        }
        next.resize(std::min(next.size(), n));
        text = next;
    }
    return text;
}

TEST(HostileGrowth, ChainThatReachesTheCeilingIsCutOncePerInput) {
    // Each line turn with length 0 triples a line: sixteen of them take both
    // lines of big.txt past the ceiling, each in the last turn only (a turn
    // at the ceiling still walks the whole line, which takes time).
    TempDir dir;
    dir.write("big.txt", "a\r\nbb\r\n");
    const std::vector<std::string> chain(16, "-w0");
    std::vector<std::string> args = chain;
    args.push_back("big.txt");
    Invocation how;
    how.args = args;
    how.cwd = dir.path();
    how.stdout_path = dir.file("out");
    RunResult r = run_velm(how);

    // Both lines of big.txt pass the ceiling: one message for the input,
    // and each line is cut to exactly the ceiling.
    EXPECT_EQ("velm: line too long, cut at 67108864 bytes: big.txt\n", r.err);
    EXPECT_EQ(2, r.status);
    struct stat st;
    ASSERT_EQ(0, ::stat(dir.file("out").c_str(), &st));
    EXPECT_EQ(2 * kLineCeiling, static_cast<size_t>(st.st_size));
    const size_t probe = 1 << 20;
    EXPECT_EQ(wrapped_at_zero("a\r\n", 16, probe), head_of(dir.file("out"), 0, probe));
    EXPECT_EQ(wrapped_at_zero("bb\r\n", 16, probe), head_of(dir.file("out"), kLineCeiling, probe));

    // The line and the work area hold at most the ceiling each.
    struct rusage usage;
    ASSERT_EQ(0, ::getrusage(RUSAGE_CHILDREN, &usage));
    if (!VELM_TEST_UNDER_ASAN) {
        EXPECT_LT(usage.ru_maxrss, 300L * 1024) << "peak resident KiB of the run";
    }

    // Every input that is cut is named once; one that is not, never.
    dir.write("c.txt", "c\r\n");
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

}  // namespace
}  // namespace test
}  // namespace velm

// End-to-end tests of the line loop when something fails under it: an
// output that fails while the input goes on without end, and memory that
// runs out for a line.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELM_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELM_TEST_UNDER_SANITIZER 1
#endif
#endif
#ifndef VELM_TEST_UNDER_SANITIZER
#define VELM_TEST_UNDER_SANITIZER 0
#endif

namespace velm {
namespace test {
namespace {

/// How a run on an endless input ended.
struct EndlessRun {
    bool ended = false;  ///< false: velm was still running at the time-out and was killed
    int status = -1;
    std::string err;
};

/// Runs velm with SIGPIPE ignored on standard input that repeats line
/// without end, reads wanted bytes of its output and closes it, then waits
/// at most timeout_ms for velm to end.
EndlessRun run_on_endless_input(const std::vector<std::string>& args, const std::string& line, size_t wanted,
                                int timeout_ms)
{
    EndlessRun run;
    TempDir dir;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    std::vector<std::string> argv_strings = {velm_binary()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string err_path = dir.file("stderr");
    // This process ignores SIGPIPE too, so that the writer sees EPIPE once
    // velm is gone.
    struct sigaction ignore = {};
    struct sigaction before = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || ::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(125);
        ::execv(argv[0], argv.data());
        ::_exit(126);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        ::close(in[1]);
        ::close(out[0]);
        ::sigaction(SIGPIPE, &before, nullptr);
        return run;
    }
    std::string block;
    while (block.size() < 65536)
        block += line;
    const int to_velm = in[1];
    std::thread writer([to_velm, &block] {
        // Until velm is gone: the write then fails with EPIPE.
        for (;;) {
            const ssize_t n = ::write(to_velm, block.data(), block.size());
            if (n < 0 && errno != EINTR)
                break;
        }
        ::close(to_velm);
    });
    size_t got = 0;
    char buffer[65536];
    while (got < wanted) {
        struct pollfd p = {out[0], POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0)
            break;
        const ssize_t k = ::read(out[0], buffer, sizeof buffer);
        if (k <= 0)
            break;
        got += static_cast<size_t>(k);
    }
    EXPECT_GE(got, wanted) << "velm wrote less than asked for before its output was closed";
    ::close(out[0]);

    int wstatus = 0;
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (::waitpid(pid, &wstatus, WNOHANG) == pid) {
            run.ended = true;
            break;
        }
        ::usleep(10000);
    }
    if (!run.ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &wstatus, 0);
    }
    writer.join();
    ::sigaction(SIGPIPE, &before, nullptr);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.err = dir.read("stderr");
    return run;
}

TEST(WriteError, AnEndlessInputIsReadNoFurtherOnceTheOutputFailed) {
    // Like `yes | velm -e | head -1` with SIGPIPE ignored: one thread, and
    // many, where a chain that changes every line takes the threads.
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::string line;
        size_t wanted;
    };
    const Row rows[] = {
        {"one thread", {"--jobs=1", "-e"}, "y\n", 1},
        {"one thread, after many blocks", {"--jobs=1", "-d8"}, "\tab\n", 1 << 20},
        {"threads", {"--jobs=4", "-d8"}, "\tab\n", 48u << 20},
    };
    for (const Row& r : rows) {
        const EndlessRun run = run_on_endless_input(r.args, r.line, r.wanted, 20000);
        ASSERT_TRUE(run.ended) << r.what << ": velm went on reading its endless input after its output failed";
        EXPECT_EQ(2, run.status) << r.what;
        const std::string message = "velm: write error: stdout: " + std::string(std::strerror(EPIPE)) + "\n";
        // After the banner line, the write error once and nothing else.
        const size_t banner_end = run.err.find('\n');
        ASSERT_NE(std::string::npos, banner_end) << r.what;
        EXPECT_EQ(message, run.err.substr(banner_end + 1)) << r.what;
    }
}

TEST(OutOfMemory, ALineCutWhereMemoryRanOutSaysWhereAndWhy) {
    // d makes 1,024 TABs 33,553,408 spaces, below the ceiling; under a limit
    // of 30 MB memory runs out first. The message names the length the line
    // was cut to, which is all of it that was written.
    if (VELM_TEST_UNDER_SANITIZER)
        GTEST_SKIP() << "a sanitizer maps more memory than the limit allows";
    TempDir dir;
    dir.write("tabs.txt", std::string(1024, '\t') + "\n");
    Invocation how;
    how.args = {"--jobs=1", "-d32767", "tabs.txt"};
    how.cwd = dir.path();
    how.in_child = [] {
        struct rlimit limit = {30000u * 1024, 30000u * 1024};
        return ::setrlimit(RLIMIT_AS, &limit) == 0;
    };
    const RunResult r = run_velm(how);
    ASSERT_GT(r.out.size(), 0u) << r.err;
    EXPECT_LT(r.out.size(), 1024u * 32767);
    EXPECT_EQ(std::string(r.out.size(), ' '), r.out);
    EXPECT_EQ("velm: out of memory, line cut at " + std::to_string(r.out.size()) + " bytes: tabs.txt\n", r.err);
    EXPECT_EQ(2, r.status);
}

TEST(OutOfMemory, ALineOfAPieceThatMemoryCannotHoldIsACutOfItsWholeLengthNotPieces) {
    // A line of 15 MiB, shorter than a piece, where memory holds a few MiB:
    // it is read and filtered in parts as far as memory reaches. That is a
    // cut where memory ran out, told with the length written for the whole
    // line; the message of lines longer than a piece was given instead, and
    // a cut at the 1,035 bytes of one part while megabytes were written.
    if (VELM_TEST_UNDER_SANITIZER)
        GTEST_SKIP() << "a sanitizer maps more memory than the limit allows";
    TempDir dir;
    dir.write("long.txt", std::string(15u << 20, 'a') + "\n");
    for (const char* jobs : {"--jobs=1", "--jobs=15"}) {
        Invocation how;
        how.args = {"--quiet", jobs, "-z", "long.txt"};
        how.cwd = dir.path();
        how.in_child = [] {
            struct rlimit limit = {20000000, 20000000};
            return ::setrlimit(RLIMIT_AS, &limit) == 0;
        };
        const RunResult r = run_velm(how);
        ASSERT_GT(r.out.size(), 0u) << jobs << r.err;
        EXPECT_EQ(std::string::npos, r.out.find_first_not_of("a\r\n")) << jobs;
        EXPECT_EQ("velm: out of memory, line cut at " + std::to_string(r.out.size()) + " bytes: long.txt\n", r.err)
            << jobs;
        EXPECT_EQ(2, r.status) << jobs;
    }
}

}  // namespace
}  // namespace test
}  // namespace velm

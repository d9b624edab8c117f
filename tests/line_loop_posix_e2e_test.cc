// End-to-end tests of the line loop and the argument run that need what only
// POSIX has: velm on pipes driven line by line, a full device, standard
// streams that are closed, a directory as standard input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

/// velm running with pipes for standard input and output, standard error
/// into a file; waited for at the end of the scope.
class PipedVelm {
public:
    explicit PipedVelm(const std::vector<std::string>& args, const TempDir& dir)
    {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> argv_strings = {velm_binary()};
        argv_strings.insert(argv_strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : argv_strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        const std::string err_path = dir.file("stderr");
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err < 0 || ::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(125);
            ::close(in[0]);
            ::close(in[1]);
            ::close(out[0]);
            ::close(out[1]);
            ::execv(argv[0], argv.data());
            ::_exit(126);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_velm_ = in[1];
        from_velm_ = out[0];
    }
    ~PipedVelm()
    {
        close_input();
        ::close(from_velm_);
        wait();
    }
    PipedVelm(const PipedVelm&) = delete;
    PipedVelm& operator=(const PipedVelm&) = delete;

    void write(const std::string& bytes)
    {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(to_velm_, bytes.data(), bytes.size()));
    }
    void close_input()
    {
        if (to_velm_ >= 0)
            ::close(to_velm_);
        to_velm_ = -1;
    }
    /// Reads until n bytes came, the output ended, or kDeadline passed.
    std::string read(size_t n)
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (got.size() < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            struct pollfd p = {from_velm_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[4096];
            const ssize_t k = ::read(from_velm_, buffer, std::min(sizeof buffer, n - got.size()));
            if (k <= 0)
                break;
            got.append(buffer, static_cast<size_t>(k));
        }
        return got;
    }
    /// The exit status (waits for the end, up to kDeadline; then velm is
    /// killed, the test fails and the status is -1).
    int wait()
    {
        if (pid_ > 0) {
            int wstatus = 0;
            pid_t done = 0;
            const auto deadline = std::chrono::steady_clock::now() + kDeadline;
            while (done != pid_) {
                done = ::waitpid(pid_, &wstatus, WNOHANG);
                if (done < 0 && errno != EINTR)
                    break;
                if (done == 0 && std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "velm did not end within " << kDeadline.count() << " s and was killed";
                    ::kill(pid_, SIGKILL);
                    while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
                    }
                    wstatus = -1;
                    break;
                }
                if (done == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            status_ = done == pid_ && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
            pid_ = -1;
        }
        return status_;
    }

    /// How long a read waits for the bytes asked for, and the end for the
    /// exit status: ample for a line that velm passes on at once.
    static constexpr std::chrono::seconds kDeadline{10};

private:
    pid_t pid_ = -1;
    int to_velm_ = -1;
    int from_velm_ = -1;
    int status_ = -1;
};

TEST(LineLoop, OutputFromAPipeIsFlushedBeforeEveryRead) {
    // The writer sends the next line only after the last one came out: a
    // velm that kept its output until its buffer filled would never give it.
    // Chains through the quiet path, the filters, and the skipped filters.
    struct Row {
        std::vector<std::string> args;
        std::vector<Case> lines;
    };
    const Row rows[] = {
        {{}, {{"first\n", "first\r\n"}, {"second\r\n", "second\r\n"}, {"third\n", "third\r\n"}}},
        {{"-z"}, {{"first  \n", "first\r\n"}, {"second\t\n", "second\r\n"}}},
        {{"-e", "-j"}, {{"plain\n", "plain\r\n"}, {"\x1b[1mbold\n", "bold\r\n"}, {"\x81\x40\n", "  \r\n"}}},
    };
    for (const Row& row : rows) {
        TempDir dir;
        PipedVelm velm(row.args, dir);
        for (const Case& line : row.lines) {
            velm.write(line.input);
            const std::string got = velm.read(line.expected.size());
            // A missing output ends the test: the next line would wait as long.
            ASSERT_EQ(hex(line.expected), hex(got))
                << (got.size() < line.expected.size()
                        ? "the output did not come within the deadline: velm waits for input without flushing it; "
                        : "")
                << "for " << hex(line.input) << " with " << row.args.size() << " options";
        }
        // A line without LF is whole only at the end of the input.
        velm.write("end");
        velm.close_input();
        EXPECT_EQ("end", velm.read(4));
        EXPECT_EQ(0, velm.wait());
    }
}

TEST(ArgumentRun, WriteErrorsAreReportedOnceAndFailTheRun) {
    TempDir dir;
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "line " + std::to_string(i) + "\n";
    dir.write("a.txt", big);

    Invocation how;
    how.args = {"a.txt", "a.txt"};
    how.cwd = dir.path();
    how.stdout_path = "/dev/full";
    RunResult r = run_velm(how);
    // Once per opening of the output: each file argument opens it anew.
    EXPECT_EQ("velm: write error: stdout: No space left on device\n"
              "velm: write error: stdout: No space left on device\n",
              r.err);
    EXPECT_EQ(2, r.status);

    how.args = {"-o/dev/full", "a.txt"};
    how.stdout_path = "";
    r = run_velm(how);
    EXPECT_EQ("velm: write error: /dev/full: No space left on device\n", r.err);
    EXPECT_EQ(2, r.status);

    // A short output fails only when it is flushed at the end of the argument.
    how.args = {"-o/dev/full"};
    how.input = "x\n";
    r = run_velm(how);
    EXPECT_EQ("velm: write error: /dev/full: No space left on device\n", r.err);
    EXPECT_EQ(2, r.status);

    how.args = {};
    how.close_stdout = true;
    r = run_velm(how);
    EXPECT_EQ("velm: write error: stdout: Bad file descriptor\n", r.err);
    EXPECT_EQ(2, r.status);
}

// Regression: a closed standard stream let the next file opened take its
// descriptor, so messages landed in the output file, or a later run to
// standard output wrote into the file of an earlier group.
TEST(ArgumentRun, ClosedStandardStreamsAreNeverTakenByFiles) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    Invocation how;
    how.cwd = dir.path();
    how.args = {"-v", "-oout.txt", "a.txt"};
    how.close_stderr = true;
    RunResult r = run_velm(how);
    EXPECT_EQ("A\r\n", dir.read("out.txt"));
    EXPECT_EQ(0, r.status);

    how.close_stderr = false;
    how.close_stdout = true;
    how.args = {"-oout.txt", "a.txt", "-z", "a.txt"};
    r = run_velm(how);
    EXPECT_EQ("A\r\n", dir.read("out.txt"));
    EXPECT_EQ("velm: write error: stdout: Bad file descriptor\n", r.err);
    EXPECT_EQ(2, r.status);

    // -i with both closed: the new file never takes their place, so nothing
    // of the run's own goes into it. A dry run that cannot say what it would
    // rewrite fails, and writes nothing.
    dir.write("f.txt", "f  \n");
    how.close_stderr = true;
    how.args = {"-v", "-i", "-z", "f.txt"};
    r = run_velm(how);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("f\r\n", dir.read("f.txt"));
    dir.write("f.txt", "f  \n");
    how.close_stderr = false;
    how.args = {"--dry-run", "-i", "-z", "f.txt"};
    r = run_velm(how);
    EXPECT_EQ("velm: write error: stdout: Bad file descriptor\n", r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("f  \n", dir.read("f.txt"));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "f.txt", "out.txt"}), names_in(dir.path()));
}

TEST(ArgumentRun, ReadErrorEndsTheInputAndFailsTheRun) {
    TempDir dir;
    Invocation how;
    how.stdin_path = dir.path();  // a directory: it opens, but cannot be read
    RunResult r = run_velm(how);
    expect_run(r, {"", "velm: read error: stdin: Is a directory\n", 2});
}

}  // namespace
}  // namespace test
}  // namespace velm

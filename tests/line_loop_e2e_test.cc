// End-to-end tests of the line loop and the argument run: whole lines of any
// length, lines filtered in pieces, line ends, NUL and Ctrl-Z bytes, output
// flushed for a reader that waits, output files opened anew, and failures
// reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

TEST(LineLoop, LineEndsNulAndCtrlZ) {
    const Case cases[] = {
        {"ab\ncd\r\nef\r", "ab\r\ncd\r\nef\r\n"},
        {"last line without end", "last line without end"},
        {"", ""},
        // A NUL is a byte of the line like any other.
        {std::string("a\0b\nc\n", 6), std::string("a\0b\r\nc\r\n", 8)},
        {std::string("\0\n", 2), std::string("\0\r\n", 3)},
        {std::string("\0", 1), std::string("\0", 1)},
        // Ctrl-Z goes after the line end was normalised.
        {"a\r\x1a", "a\r"},
        {"a\x1a\n", "a\r\n"},
        {"text\r\n\x1a", "text\r\n"},
        {"\x1a" "a\x1a" "b\x1a\r\n", "ab\r\n"},
        // A CR inside the line is no line end.
        {"one\rtwo\rthree\n", "one\rtwo\rthree\r\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_velm({}, c.input);
        EXPECT_EQ(hex(c.expected), hex(r.out)) << hex(c.input);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
    }
}

/// n bytes of c.
std::string run_of(size_t n, char c) { return std::string(n, c); }

/// count double-byte kanji (0x88 0x9F).
std::string kanji(size_t count)
{
    std::string s;
    for (size_t i = 0; i < count; ++i)
        s += "\x88\x9f";
    return s;
}

TEST(LineLoop, LongLinesGoThroughTheChainWhole) {
    // Lines longer than 1023 bytes: no filter sees a boundary inside them.
    std::string wrapped;  // 1040 kanji wrapped at 60 bytes: 34 rows of 30, then 20
    for (int row = 0; row < 34; ++row)
        wrapped += kanji(30) + "\r\n";
    wrapped += kanji(20) + "\r\n";
    struct Row {
        std::vector<std::string> args;
        std::string input;
        std::string expected;
    };
    const Row rows[] = {
        // The wrap counts from the start of the line and never splits a kanji.
        {{"-w60"}, kanji(1040) + "\n", wrapped},
        // Only the blanks at the very end are cut, not those at byte 1023.
        {{"-z"}, run_of(1020, 'a') + "   " + run_of(8, 'b') + "  \n", run_of(1020, 'a') + "   " + run_of(8, 'b') + "\r\n"},
        // A full-width space whose first byte stands at byte 1023.
        {{"-j"}, run_of(1022, 'x') + "\x81\x40" + "y\n", run_of(1022, 'x') + "  y\r\n"},
        // Line ends at byte 1023 and past it stay single.
        {{}, run_of(1022, 'y') + "\r\n", run_of(1022, 'y') + "\r\n"},
        {{}, run_of(1023, 'x') + "\n", run_of(1023, 'x') + "\r\n"},
        // Longer than the read block: through the quiet path and a filter.
        {{}, run_of(300000, 'q') + "\nr\n", run_of(300000, 'q') + "\r\nr\r\n"},
        {{"-e"}, run_of(200000, 'q') + "\x1b[1m" + run_of(200000, 'q') + "\n",
         run_of(400000, 'q') + "\r\n"},
        // c drops a NUL as the control code it is.
        {{"-c"}, std::string("a\0b\nc\n", 6), "ab\r\nc\r\n"},
        {{"-z"}, std::string("a\0 \n", 4), std::string("a\0\r\n", 4)},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, row.input);
        EXPECT_TRUE(row.expected == r.out) << (row.args.empty() ? "" : row.args[0]) << " on " << row.input.size()
                                           << " bytes: " << hex(r.out.substr(0, 200));
        EXPECT_EQ("", r.err);
        EXPECT_EQ(0, r.status);
    }
}

TEST(LineLoop, LinesLongerThanSixteenMebibytesAreFilteredInPiecesAndReported) {
    // Two inputs, one with two lines longer than 16 MiB: every byte comes
    // out, the piece boundaries add nothing, and each input is named once.
    TempDir dir;
    const size_t piece = 16777216;
    dir.write("long1.txt", "head\n" + run_of(piece + 10, 'a') + "\n" + run_of(piece + 5, 'b') + "\ntail\n");
    dir.write("long2.txt", run_of(piece + 1, 'c'));
    dir.write("long3.txt", "short\n");
    Invocation how;
    how.args = {"-z", "-ooutput", "long*.txt"};
    how.cwd = dir.path();
    RunResult r = run_velm(how);
    EXPECT_EQ("velm: line longer than 16777216 bytes, filtered in pieces: long1.txt\n"
              "velm: line longer than 16777216 bytes, filtered in pieces: long2.txt\n",
              r.err);
    EXPECT_EQ(2, r.status);
    const std::string expected = "head\r\n" + run_of(piece + 10, 'a') + "\r\n" + run_of(piece + 5, 'b') +
                                 "\r\ntail\r\n" + run_of(piece + 1, 'c') + "short\r\n";
    const std::string out = dir.read("output");
    EXPECT_EQ(expected.size(), out.size());
    EXPECT_TRUE(expected == out);

    // A line that a CR LF ends just past 16 MiB is whole: no message.
    dir.write("edge.txt", run_of(piece - 1, 'e') + "\r\n");
    how.args = {"-ooutput", "edge.txt"};
    r = run_velm(how);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(piece + 1, dir.read("output").size());
}

TEST(LineLoop, APieceThatReachesTheCeilingIsReportedAfterThePieces) {
    // The first piece holds 8 Mi TABs: expanded to 8 columns each it passes
    // the ceiling. Both messages are due for the one line, pieces first.
    TempDir dir;
    dir.write("tabs.txt", run_of(8 << 20, '\t') + run_of(8 << 20, 'a') + "tail\n");
    Invocation how;
    how.args = {"-d8", "-o/dev/null", "tabs.txt"};
    how.cwd = dir.path();
    const RunResult r = run_velm(how);
    EXPECT_EQ("velm: line longer than 16777216 bytes, filtered in pieces: tabs.txt\n"
              "velm: line too long, cut at 67108864 bytes: tabs.txt\n",
              r.err);
    EXPECT_EQ(2, r.status);
}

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
    /// Reads until n bytes came, the output ended, or nothing came for 20 s.
    std::string read(size_t n)
    {
        std::string got;
        while (got.size() < n) {
            struct pollfd p = {from_velm_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0)
                break;
            char buffer[4096];
            const ssize_t k = ::read(from_velm_, buffer, std::min(sizeof buffer, n - got.size()));
            if (k <= 0)
                break;
            got.append(buffer, static_cast<size_t>(k));
        }
        return got;
    }
    /// The exit status (waits for the end).
    int wait()
    {
        if (pid_ > 0) {
            int wstatus = 0;
            pid_t done;
            do {
                done = ::waitpid(pid_, &wstatus, 0);
            } while (done < 0 && errno == EINTR);
            status_ = done == pid_ && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
            pid_ = -1;
        }
        return status_;
    }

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
            EXPECT_EQ(hex(line.expected), hex(velm.read(line.expected.size())))
                << "for " << hex(line.input) << " with " << row.args.size() << " options";
        }
        // A line without LF is whole only at the end of the input.
        velm.write("end");
        velm.close_input();
        EXPECT_EQ("end", velm.read(4));
        EXPECT_EQ(0, velm.wait());
    }
}

TEST(LineLoop, LastLineOfOneInputRunsIntoTheNext) {
    TempDir dir;
    dir.write("a.txt", "a1\na2");
    dir.write("b.txt", "b1\n");
    const RunResult r = run_velm({"a.txt", "b.txt"}, "", dir.path());
    EXPECT_EQ("a1\r\na2b1\r\n", r.out);
    EXPECT_EQ(0, r.status);
}

TEST(ArgumentRun, FailedOpensAreReportedAndTheRunGoesOn) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    ::mkdir(dir.file("sub").c_str(), 0755);

    // An output that cannot be created: message, no input read, next argument run.
    RunResult r = run_velm({"-v", "-osub", "a.txt", "-onone/x.txt", "a.txt", "-z", "a.txt"}, "", dir.path());
    EXPECT_EQ("Verbose Mode\nOut File[sub]\noutput file:sub\n" + kOutputOpenFailed +
                  "velm: cannot open output: sub: Is a directory\n"
                  "Out File[none/x.txt]\noutput file:none/x.txt\n" + kOutputOpenFailed +
                  "velm: cannot open output: none/x.txt: No such file or directory\n"
                  "FilterMode #1 Right White Space Cut\noutput file :stdout\nSearch File[a.txt]\ninput file:a.txt\n",
              r.err);
    EXPECT_EQ("A\r\n", r.out);
    EXPECT_EQ(2, r.status);

    // An input found that cannot be opened: message after the verbose line,
    // the next file still filtered.
    if (!make_unopenable(dir.file("locked.txt")))
        GTEST_SKIP() << "no unopenable file can be made here";
    r = run_velm({"-v", "locked.txt", "a.txt"}, "", dir.path());
    EXPECT_EQ("Verbose Mode\noutput file :stdout\nSearch File[locked.txt]\ninput file:locked.txt\n" +
                  kInputOpenFailed + "velm: cannot open input: locked.txt: " +
                  open_failure_reason(dir.file("locked.txt")) +
                  "\noutput file :stdout\nSearch File[a.txt]\ninput file:a.txt\n",
              r.err);
    EXPECT_EQ("A\r\n", r.out);
    EXPECT_EQ(2, r.status);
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

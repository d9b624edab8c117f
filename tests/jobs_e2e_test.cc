// End-to-end tests of --jobs=N: how it is read and refused, its trace, and
// that the thread count changes nothing of what a run gives.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

/// The time one run of these tests may take, sanitizers included: the
/// threads of a run that waits for a chunk that never comes hang for good.
constexpr int kRunDeadline = 40;

TEST(Jobs, IsReadFromOneToTwoHundredFiftySixAndRefusedOtherwise) {
    struct Row {
        std::string arg;
        bool accepted;
    };
    const Row rows[] = {
        {"--jobs=1", true},     {"--jobs=256", true},    {"--jobs=008", true},  {"--jobs=16", true},
        {"--jobs", false},      {"--jobs=", false},      {"--jobs=0", false},   {"--jobs=257", false},
        {"--jobs=-1", false},   {"--jobs=4x", false},    {"--jobs= 4", false},  {"--jobs=four", false},
        {"--jobs=99999999999999999999", false},
    };
    TempDir dir;
    dir.write("a.txt", "a\tb\n");
    for (const Row& row : rows) {
        const RunResult r = run_velm({"-d4", row.arg, "a.txt"}, "", dir.path());
        if (row.accepted) {
            EXPECT_EQ("a   b\r\n", r.out) << row.arg;
            EXPECT_EQ("", r.err) << row.arg;
            EXPECT_EQ(0, r.status) << row.arg;
        } else {
            EXPECT_EQ("", r.out) << row.arg;
            EXPECT_EQ("velm: --jobs=N needs N from 1 to 256\n", r.err) << row.arg;
            EXPECT_EQ(1, r.status) << row.arg;
        }
    }
}

TEST(Jobs, BeginsAGroupAndStaysForTheLaterOnesAndTheTraceShowsIt) {
    TempDir dir;
    dir.write("a.txt", "\tA\n");
    // --jobs after a file argument begins a new group: the e of the first
    // group is gone; the number holds for the later group too.
    const RunResult r = run_velm({"-v", "--jobs=3", "-d2", "a.txt", "--jobs=5", "a.txt", "-e", "a.txt"}, "",
                                 dir.path());
    EXPECT_EQ(
        "Verbose Mode\nJobs(3)\nFilterMode #1 Tab -> Space(2) Convert\n"
        "output file :stdout\nSearch File[a.txt]\ninput file:a.txt\n"
        "Jobs(5)\noutput file :stdout\nSearch File[a.txt]\ninput file:a.txt\n"
        "FilterMode #1 Escape Sequence Cut\noutput file :stdout\nSearch File[a.txt]\ninput file:a.txt\n",
        r.err);
    EXPECT_EQ("  A\r\n\tA\r\n\tA\r\n", r.out);
    EXPECT_EQ(0, r.status);

    // After the last file argument it would have no effect: refused.
    const RunResult after = run_velm({"a.txt", "--jobs=2"}, "", dir.path());
    expect_run(after,
               {"",
                "velm: options after the last file argument have no effect: --jobs=2; put them before the file "
                "arguments\n",
                1});
}

TEST(Jobs, OneThreadAndEightGiveTheSameBytesMessagesAndStatus) {
    // A multi-MiB file of random lines with every special byte, a long line
    // among them, through the six-filter chain and a dictionary: the same
    // bytes, messages and exit status for every thread count, standard
    // input from a pipe included.
    std::mt19937 random(17);
    const char special[] = {'\0', '\x1a', '\x1b', '\b', '\t', '\x07', '\x81', '\x40', ' ', '\r', 'a', 'b'};
    std::string input;
    while (input.size() < 9000000) {
        size_t n = random() % 90;
        if (random() % 30000 == 0)
            n = 1500000 + random() % 500000;
        std::string line;
        for (size_t i = 0; i < n; ++i)
            line += random() % 7 == 0 ? special[random() % sizeof special] : static_cast<char>('c' + random() % 20);
        input += line + (random() % 9 == 0 ? "\n" : "\r\n");
    }
    TempDir dir;
    dir.write("big.txt", input);
    dir.write("dict.txt", "ab XY\ncde Z\n\\x81\\x40 __\n");
    const std::vector<std::vector<std::string>> chains = {
        {"-ebcjdz", "big.txt"},
        {"-w50", "-D", "dict.txt", "big.txt"},
    };
    for (const std::vector<std::string>& chain : chains) {
        std::vector<std::string> one = {"--jobs=1"};
        one.insert(one.end(), chain.begin(), chain.end());
        std::vector<std::string> eight = {"--jobs=8"};
        eight.insert(eight.end(), chain.begin(), chain.end());
        Invocation how;
        how.cwd = dir.path();
        how.deadline_seconds = kRunDeadline;
        how.args = one;
        const RunResult r1 = run_velm(how);
        how.args = eight;
        const RunResult r8 = run_velm(how);
        EXPECT_TRUE(r1.out == r8.out) << chain[0];
        EXPECT_GT(r1.out.size(), 8000000u) << chain[0];
        EXPECT_EQ(r1.err, r8.err) << chain[0];
        EXPECT_EQ(r1.status, r8.status) << chain[0];
    }
    // From a pipe, as standard input.
    Invocation how;
    how.cwd = dir.path();
    how.deadline_seconds = kRunDeadline;
    how.input = input;
    how.args = {"--jobs=1", "-ebcjdz"};
    const RunResult p1 = run_velm(how);
    how.args = {"--jobs=8", "-ebcjdz"};
    const RunResult p8 = run_velm(how);
    EXPECT_TRUE(p1.out == p8.out);
    EXPECT_EQ(p1.err, p8.err);
    EXPECT_EQ(0, p8.status);
}

/// Where two outputs first differ, for a failure message.
std::string first_difference(const std::string& a, const std::string& b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
           std::to_string(at);
}

TEST(Jobs, ResultsThatGrowPastWhatTheThreadsHoldComeOutInTheirTurn) {
    // 4.8 MB of short lines, each with a tab that -d64 makes 56 spaces: the
    // results grow six and a half times, past what the chunks in flight may
    // hold, so that they go straight to the output, each only once every
    // chunk before it is written.
    std::string input;
    std::string expected;
    char number[16];
    for (int i = 0; i < 480000; ++i) {
        std::snprintf(number, sizeof number, "%08d", i);
        input += std::string(number) + "\t\n";
        expected += std::string(number) + spaces(56) + "\r\n";
    }
    TempDir dir;
    dir.write("lines.txt", input);
    Invocation how;
    how.cwd = dir.path();
    how.deadline_seconds = kRunDeadline;
    how.args = {"--jobs=1", "-d64", "lines.txt"};
    const RunResult one = run_velm(how);
    EXPECT_TRUE(expected == one.out) << first_difference(expected, one.out);
    for (const char* jobs : {"--jobs=8", "--jobs=3", "--jobs=16"}) {
        how.args = {jobs, "-d64", "lines.txt"};
        const RunResult many = run_velm(how);
        EXPECT_TRUE(one.out == many.out) << jobs << ": " << first_difference(one.out, many.out);
        EXPECT_EQ("", many.err) << jobs;
        EXPECT_EQ(0, many.status) << jobs;
    }
}

#ifndef _WIN32
// Regression: from a pipe, the writer flushed the output while the thread
// whose result had passed the cap was writing it in its turn, so bytes came
// out twice or not at all, differently on every run.
TEST(JobsFromAPipe, ResultsPastTheCapComeOutWholeAndInOrder) {
    TempDir dir;
    std::string input;
    for (int i = 0; i < 6000; ++i)
        input += std::string(999, 'a') + "\r\n";
    dir.write("in.txt", input);
    const std::string expected_line = std::string(999 * 24, 'B') + "\r\n";
    // The fault showed on some runs only: several runs of eight threads.
    for (const char* jobs : {"--jobs=1", "--jobs=8", "--jobs=8", "--jobs=8", "--jobs=8", "--jobs=8"}) {
        const std::string command = "cd '" + dir.path() + "' && cat in.txt | '" + velm_binary() + "' --quiet " +
                                    jobs + " -x a " + std::string(24, 'B') + " > out.txt 2> err.txt";
        ASSERT_EQ(0, std::system(command.c_str())) << jobs;
        const std::string out = dir.read("out.txt");
        ASSERT_EQ(6000 * expected_line.size(), out.size()) << jobs;
        for (size_t at = 0; at < out.size(); at += expected_line.size())
            ASSERT_EQ(0, out.compare(at, expected_line.size(), expected_line)) << jobs << " at " << at;
        EXPECT_EQ("", dir.read("err.txt")) << jobs;
    }
}
#endif  // a POSIX shell makes the pipe

}  // namespace
}  // namespace test
}  // namespace velm

// End-to-end tests of the argument run that need what only POSIX has: a full
// device, standard streams that are closed, a directory as standard input.

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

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
    EXPECT_EQ("velm: read error: stdin: Is a directory\n", r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(2, r.status);
}

}  // namespace
}  // namespace test
}  // namespace velm

// End-to-end tests of the argument run: one output file for every option
// group, an output that cannot be opened tried again, and open failures that
// say which file and why.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

using Row = GroupRow;

/// Runs each row in a tree of its own: a directory sub and the files given
/// (name, bytes), written afresh; checks the file named checked and the run.
template <size_t N>
void expect_rows_in_fresh_trees(const Row (&rows)[N], const std::vector<std::pair<std::string, std::string>>& files,
                                const std::string& checked)
{
    for (const Row& row : rows) {
        TempDir dir;
        make_directory(dir.file("sub"));
        for (const auto& [name, bytes] : files)
            dir.write(name, bytes);
        const RunResult r = run_velm(row.args, row.stdin_bytes, dir.path());
        EXPECT_EQ(row.file, dir.read(checked)) << describe_args(row.args);
        expect_run(r, {row.out, row.err, row.status}, describe_args(row.args));
    }
}

TEST(ArgumentRun, EveryFileArgumentOfAGroupGoesIntoItsOneOutputFile) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    dir.write("b.txt", "B\n");
    dir.write("c.dat", "C\n");
    const Row rows[] = {
        {{"-oall.txt", "a.txt", "b.txt"}, "", "", "", "A\r\nB\r\n", 0},
        // What a shell makes of an unquoted *.txt, and velm's own search.
        {{"-z", "-oall.txt", "a.txt", "b.txt", "c.dat"}, "", "", "", "A\r\nB\r\nC\r\n", 0},
        {{"-oall.txt", "*.txt", "c.dat"}, "", "", "", "A\r\nB\r\nC\r\n", 0},
        // The standard-input run, an empty argument, is one of the group.
        {{"-oall.txt", "a.txt", "", "b.txt"}, "S\n", "", "", "A\r\nS\r\nB\r\n", 0},
        {{"-oall.txt"}, "S\n", "", "", "S\r\n", 0},
        // A new group with the same name adds to what the group before wrote.
        {{"-oall.txt", "a.txt", "-oall.txt", "b.txt"}, "", "", "", "A\r\nB\r\n", 0},
        // A new group without a name writes to standard output.
        {{"-oall.txt", "a.txt", "-z", "b.txt"}, "", "B\r\n", "", "A\r\n", 0},
        // A name in the next argument is the group's output as well.
        {{"-e", "-o", "all.txt", "a.txt", "b.txt"}, "", "", "", "A\r\nB\r\n", 0},
        // The verbose line is written for every file argument.
        {{"-v", "-oall.txt", "a.txt", "b.txt"}, "", "",
         "Verbose Mode\nOut File[all.txt]\noutput file:all.txt\nSearch File[a.txt]\ninput file:a.txt\n"
         "output file:all.txt\nSearch File[b.txt]\ninput file:b.txt\n",
         "A\r\nB\r\n", 0},
    };
    for (const Row& row : rows) {
        dir.write("all.txt", "old content that must go\n");
        const RunResult r = run_velm(row.args, row.stdin_bytes, dir.path());
        EXPECT_EQ(row.file, dir.read("all.txt")) << describe_args(row.args);
        expect_run(r, {row.out, row.err, row.status}, describe_args(row.args));
    }
}

// Regression: every group emptied its output file anew, so of several groups
// that named one file only the last one's output was left, with status 0.
TEST(ArgumentRun, GroupsThatNameOneOutputFileFillItOnceInOrder) {
    const std::string refused = "velm: the output file is also named as an input: all.txt\n";
    const Row rows[] = {
        {{"-z", "-o", "all.txt", "a.txt", "-e", "-o", "all.txt", "b.txt"}, "", "", "", "A\r\nB  \r\n", 0},
        {{"-oall.txt", "a.txt", "-z", "-oall.txt", "b.txt", "-e", "-oall.txt", "a.txt"}, "", "", "",
         "A  \r\nB\r\nA  \r\n", 0},
        // The same file by any spelling.
        {{"-oall.txt", "a.txt", "-z", "-o./all.txt", "b.txt", "-e", "-osub/../all.txt", "a.txt"}, "", "", "",
         "A  \r\nB\r\nA  \r\n", 0},
        // Groups in between that write elsewhere.
        {{"-oall.txt", "a.txt", "-z", "b.txt", "-e", "-oall.txt", "b.txt"}, "", "B\r\n", "", "A  \r\nB  \r\n", 0},
        {{"-oall.txt", "a.txt", "-oother.txt", "b.txt", "-z", "-oall.txt", "b.txt"}, "", "", "", "A  \r\nB\r\n", 0},
        // The later group's search passes over the file it adds to.
        {{"-oall.txt", "a.txt", "-z", "-oall.txt", "*.txt"}, "", "", "", "A  \r\nA\r\nB\r\n", 0},
        // A refused group leaves the file to the groups around it; the first
        // group that opens the file empties it.
        {{"-oall.txt", "a.txt", "-z", "-oall.txt", "all.txt", "-e", "-oall.txt", "b.txt"}, "", "", refused,
         "A  \r\nB  \r\n", 2},
        {{"-oall.txt", "all.txt", "-z", "-oall.txt", "b.txt"}, "", "", refused, "B\r\n", 2},
        // A later group may read what an earlier one wrote.
        {{"-oall.txt", "a.txt", "-z", "all.txt"}, "", "A\r\n", "", "A  \r\n", 0},
    };
    expect_rows_in_fresh_trees(rows, {{"a.txt", "A  \n"}, {"b.txt", "B  \n"}, {"all.txt", "old content that must go\n"}},
                               "all.txt");
}

// Regression: with -s a name without wildcards is that name in every
// directory of the tree; a group whose output was one of them emptied it
// and then passed it over, so the file was lost with status 0.
TEST(ArgumentRun, AGroupWhoseNameFindsItsOutputInTheTreeIsRefusedAndTheFileKept) {
    const std::string refused = "velm: the output file is also named as an input: sub/a.txt\n";
    const Row rows[] = {
        {{"-s", "-z", "-osub/a.txt", "a.txt"}, "", "", refused, "precious  \n", 2},
        {{"-s", "-z", "-osub/a.txt", "b.txt", "a.txt"}, "", "", refused, "precious  \n", 2},
        // Looking for it traces nothing: only the group's own lines come.
        {{"-v", "-s", "-z", "-o", "sub/a.txt", "a.txt"}, "", "",
         "Verbose Mode\nInclude Sub Directory\nFilterMode #1 Right White Space Cut\nOut File[]\n" + refused,
         "precious  \n", 2},
        // The file an earlier group wrote is refused as well, and the command
        // line goes on with the next group.
        {{"-z", "-osub/a.txt", "b.txt", "-s", "-osub/a.txt", "a.txt", "-e", "b.txt"}, "", "B  \r\n", refused,
         "B\r\n", 2},
        // Without -s the name is the file in the directory it names.
        {{"-z", "-osub/a.txt", "a.txt"}, "", "", "", "top\r\n", 0},
        // A wildcard that finds the output passes it over, so that a command
        // that writes among its inputs can be run again.
        {{"-s", "-z", "-osub/a.txt", "*.txt"}, "", "", "", "top\r\nB\r\n", 0},
        {{"-s", "-z", "-osub/a.txt", "a.tx?"}, "", "", "", "top\r\n", 0},
    };
    expect_rows_in_fresh_trees(rows, {{"a.txt", "top  \n"}, {"b.txt", "B  \n"}, {"sub/a.txt", "precious  \n"}},
                               "sub/a.txt");
}

// Regression: a group whose output file was the file standard output goes to
// wrote it from its own start, over what the groups before it had written
// to standard output.
TEST(ArgumentRun, AnOutputFileThatStandardOutputGoesToIsWrittenThroughIt) {
    TempDir dir;
    dir.write("a.txt", "A  \n");
    dir.write("b.txt", "B  \n");
    Invocation how;
    how.cwd = dir.path();
    how.stdout_path = dir.file("all.txt");
    for (const auto& args : {std::vector<std::string>{"a.txt", "-z", "-oall.txt", "b.txt", "-e", "a.txt"},
                             std::vector<std::string>{"-oall.txt", "a.txt", "-z", "b.txt", "-e", "-oall.txt", "a.txt"}}) {
        how.args = args;
        const RunResult r = run_velm(how);
        EXPECT_EQ("A  \r\nB\r\nA  \r\n", dir.read("all.txt")) << describe_args(args);
        expect_run(r, {"", "", 0}, describe_args(args));
    }
}

TEST(ArgumentRun, AnOutputThatCannotBeOpenedIsTriedAgainByTheNextFileArgument) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    dir.write("b.txt", "B\n");
    const std::string missing = kOutputOpenFailed + "velm: cannot open output: none/x.txt: " +
                                no_such_directory_reason() + "\n";
    RunResult r = run_velm({"-v", "-onone/x.txt", "a.txt", "b.txt"}, "", dir.path());
    EXPECT_EQ("Verbose Mode\nOut File[none/x.txt]\noutput file:none/x.txt\n" + missing + "output file:none/x.txt\n" +
                  missing,
              r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(2, r.status);

    // The next try succeeds once the directory is there: the file then holds
    // the arguments from that one on.
    make_directory(dir.file("none"));
    r = run_velm({"-onone/x.txt", "a.txt", "b.txt"}, "", dir.path());
    EXPECT_EQ("A\r\nB\r\n", dir.read("none/x.txt"));
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
}

TEST(ArgumentRun, OpenFailuresNameTheFileAndTheReason) {
    TempDir dir;
    make_directory(dir.file("sub"));
    dir.write("a.txt", "A\n");
    RunResult r = run_velm({"-osub", "a.txt", "-z", "a.txt"}, "", dir.path());
    expect_run(r, {"A\r\n", kOutputOpenFailed + "velm: cannot open output: sub: " + directory_written_reason() + "\n", 2});

    if (!make_unopenable(dir.file("sub/locked.txt")))
        GTEST_SKIP() << "no unopenable file can be made here";
    const std::string reason = open_failure_reason(dir.file("sub/locked.txt"));
    // The trace names an input by its bare name, a message by its path.
    r = run_velm({"-v", "-s", "locked.txt", "a.txt"}, "", dir.path());
    EXPECT_EQ("Verbose Mode\nInclude Sub Directory\noutput file :stdout\nSearch File[locked.txt]\n"
              "Search Sub Directory[sub]\nSearch File[locked.txt]\ninput file:locked.txt\n" +
                  kInputOpenFailed + "velm: cannot open input: sub/locked.txt: " + reason +
                  "\noutput file :stdout\nSearch File[a.txt]\ninput file:a.txt\n"
                  "Search Sub Directory[sub]\nSearch File[a.txt]\n",
              r.err);
    EXPECT_EQ("A\r\n", r.out);
    EXPECT_EQ(2, r.status);
}

}  // namespace
}  // namespace test
}  // namespace velm

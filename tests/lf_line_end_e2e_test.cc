// End-to-end tests of --lf: every CR LF of the output goes out as LF, after
// the whole chain, whatever made it; a bare CR or LF stays; the option stays
// for the later groups, and the thread count changes nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

TEST(LfLineEnd, EveryCrLfOfTheOutputGoesOutAsLf) {
    struct Row {
        std::vector<std::string> args;
        std::string input;
        std::string out;
    };
    const Row rows[] = {
        // The line ends the loop completes, and those of the input.
        {{"--lf"}, "a\r\nb\nc\rd\n", "a\nb\nc\rd\n"},
        {{"--lf"}, "last\r", "last\n"},
        {{"--lf"}, "no end", "no end"},
        {{"--lf"}, "\n\r\n\n", "\n\n\n"},
        // Line ends a filter makes, inside the line too.
        {{"--lf", "-x", "b", "\\r\\n"}, "abc\n", "a\nc\n"},
        {{"--lf", "-w3"}, "abcdefg\n", "abc\ndef\ng\n"},
        // A bare CR or LF that a filter makes stays as it is.
        {{"--lf", "-x", "b", "\\r"}, "abc\n", "a\rc\n"},
        {{"--lf", "-x", "b", "\\n"}, "abc\n", "a\nc\n"},
        // A CR LF that a filter makes from a line end and what follows.
        {{"--lf", "-x", "b\\r\\n", "\\r"}, "ab\n\n", "a\r\n"},
        // Without --lf nothing changes.
        {{}, "a\nb\r\n", "a\r\nb\r\n"},
    };
    for (const Row& row : rows)
        expect_run(run_velm(row.args, row.input), {row.out, "", 0}, describe_args(row.args));
}

TEST(LfLineEnd, BeginsAGroupStaysForTheLaterOnesAndTheTraceShowsIt) {
    TempDir dir;
    dir.write("a.txt", "a  \r\n");
    // --lf after a file argument begins a new group and holds for the rest.
    RunResult r = run_velm({"-z", "a.txt", "--lf", "a.txt", "-z", "a.txt"}, "", dir.path());
    expect_run(r, {"a\r\na  \na\n", "", 0});
    r = run_velm({"-v", "--lf", "a.txt"}, "", dir.path());
    EXPECT_EQ("Verbose Mode\nLF Line End\noutput file :stdout\nSearch File[a.txt]\ninput file:a.txt\n", r.err);
    EXPECT_EQ("a  \n", r.out);
    // Into an output file as into standard output.
    r = run_velm({"--lf", "-z", "-oout.txt", "a.txt"}, "", dir.path());
    expect_run(r, {"", "", 0});
    EXPECT_EQ("a\n", dir.read("out.txt"));
}

TEST(LfLineEnd, TheThreadsGiveWhatOneThreadGives) {
    // Several MiB, so that the threads take over, with line ends of every
    // kind and lines that the chain changes and lines it leaves.
    std::string input;
    std::string expected;
    for (int i = 0; input.size() < 6u * 1024 * 1024; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
        case 0:
            input += "line " + n + "\t \r\n";
            expected += "line " + n + "\n";
            break;
        case 1:
            input += "plain " + n + "\n";
            expected += "plain " + n + "\n";
            break;
        case 2:
            input += "cr\r" + n + "\n";
            expected += "cr\r" + n + "\n";
            break;
        default:
            input += std::string(200, 'x') + "\r\n";
            expected += std::string(200, 'x') + "\n";
            break;
        }
    }
    TempDir dir;
    dir.write("big.txt", input);
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
        const RunResult r = run_velm({jobs, "--lf", "-z", "big.txt"}, "", dir.path());
        EXPECT_EQ(0, r.status) << jobs;
        EXPECT_EQ("", r.err) << jobs;
        EXPECT_TRUE(r.out == expected) << jobs << ": the output differs, " << r.out.size() << " bytes for "
                                       << expected.size();
    }
}

}  // namespace
}  // namespace test
}  // namespace velm

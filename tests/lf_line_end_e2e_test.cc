// End-to-end tests of --lf and --line-ends: every CR LF of the output goes
// out as LF, after the whole chain, whatever made it; a bare CR or LF stays;
// kept line ends are each input's own, as its first line ends; the option
// stays for the later groups, and the thread count changes nothing.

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

TEST(LineEndsOption, KeptLineEndsAreThoseOfEachInputsFirstLine) {
    struct Row {
        const char* what;
        std::string input;
        std::string out;  // also the file's text after -i
    };
    const Row rows[] = {
        {"a first line in CR LF", "a  \r\nb\nc\r", "a\r\nb\r\nc\r\n"},
        {"a first line in LF", "a  \nb\r\nc\r", "a\nb\nc\n"},
        {"no line end", "a  ", "a"},
        {"a first line in LF, CR LF after it", "a\nb \r\nc\r\n", "a\nb\nc\n"},
        {"a first line in CR LF, LF after it", "a\r\nb \nc\n", "a\r\nb\r\nc\r\n"},
        {"line ends that a filter makes", "a\nxb\n", "a\nx\nb\n"},
        // Longer than velm's first look at an input.
        {"a long first line in LF", std::string(70000, 'a') + "\nb \r\n", std::string(70000, 'a') + "\nb\n"},
        {"a long first line in CR LF", std::string(70000, 'a') + "\r\nb\n", std::string(70000, 'a') + "\r\nb\r\n"},
    };
    TempDir dir;
    for (const Row& row : rows) {
        // Each input of one file argument decides for itself.
        dir.write("1.txt", row.input);
        dir.write("2.txt", "lf\n");
        const std::vector<std::string> args = {"--line-ends=keep", "-z", "-x", "x", "x\\r\\n", "?.txt"};
        expect_run(run_velm(args, "", dir.path()), {row.out + "lf\n", "", 0}, row.what);
        // Standard input likewise.
        expect_run(run_velm({"--line-ends=keep", "-z", "-x", "x", "x\\r\\n"}, row.input), {row.out, "", 0},
                   row.what);
        expect_run(run_velm({"--line-ends=keep", "-i", "-z", "-x", "x", "x\\r\\n", "1.txt"}, "", dir.path()),
                   {"", "", 0}, row.what);
        EXPECT_EQ(row.out, dir.read("1.txt")) << row.what;
    }
}

TEST(LineEndsOption, CrLfAndLfAreTheDefaultAndLf) {
    TempDir dir;
    dir.write("a.txt", "a\nb\r\n");
    expect_run(run_velm({"--line-ends=lf", "a.txt"}, "", dir.path()), {"a\nb\n", "", 0});
    expect_run(run_velm({"--line-ends=crlf", "a.txt"}, "", dir.path()), {"a\r\nb\r\n", "", 0});
    // The last one given holds, also --lf against --line-ends.
    expect_run(run_velm({"--lf", "--line-ends=crlf", "a.txt"}, "", dir.path()), {"a\r\nb\r\n", "", 0});
    expect_run(run_velm({"--line-ends=keep", "--lf", "a.txt"}, "", dir.path()), {"a\nb\n", "", 0});
}

TEST(LineEndsOption, BeginsAGroupStaysForTheLaterOnesAndTheTraceShowsIt) {
    TempDir dir;
    dir.write("a.txt", "a  \nb\r\n");
    RunResult r = run_velm({"-z", "a.txt", "--line-ends=keep", "a.txt", "-z", "a.txt", "--line-ends=crlf", "a.txt"},
                           "", dir.path());
    expect_run(r, {"a\r\nb\r\na  \nb\na\nb\na  \r\nb\r\n", "", 0});
    r = run_velm({"-v", "--line-ends=keep", "a.txt"}, "", dir.path());
    EXPECT_EQ("Verbose Mode\nKeep Line End\noutput file :stdout\nSearch File[a.txt]\ninput file:a.txt\n", r.err);
    r = run_velm({"-v", "--line-ends=lf", "a.txt"}, "", dir.path());
    EXPECT_EQ("Verbose Mode\nLF Line End\noutput file :stdout\nSearch File[a.txt]\ninput file:a.txt\n", r.err);
    r = run_velm({"-v", "--line-ends=crlf", "a.txt"}, "", dir.path());
    EXPECT_EQ("Verbose Mode\noutput file :stdout\nSearch File[a.txt]\ninput file:a.txt\n", r.err);
    // After the last file argument it has no effect.
    r = run_velm({"a.txt", "--line-ends=keep"}, "", dir.path());
    expect_run(r, {"", "velm: options after the last file argument have no effect: --line-ends=keep; put them "
                       "before the file arguments\n", 1});
}

TEST(LineEndsOption, AnUnknownValueIsRefused) {
    TempDir dir;
    dir.write("a.txt", "a\n");
    for (const char* arg : {"--line-ends", "--line-ends=", "--line-ends=cr", "--line-ends=LF", "--line-ends=keep ",
                            "--line-ends=crlfx", "--line-endsx"}) {
        const RunResult r = run_velm({"-v", arg, "a.txt"}, "", dir.path());
        if (std::string(arg) == "--line-endsx") {
            EXPECT_EQ(1, r.status) << arg;
            EXPECT_NE(std::string::npos, r.err.find("unknown option: --line-endsx")) << r.err;
            continue;
        }
        expect_run(r, {"", "velm: --line-ends=END needs END crlf, lf or keep\n", 1}, arg);
    }
}

TEST(LineEndsOption, KeptLineEndsAreTheSameAtEveryThreadCount) {
    // Several MiB, so that the threads take over, in two files: one whose
    // first line ends in LF, one whose first ends in CR LF, both with line
    // ends of every kind after it.
    std::string body;
    for (int i = 0; body.size() < 6u * 1024 * 1024; ++i) {
        const std::string n = std::to_string(i);
        body += i % 3 == 0 ? "line " + n + "\t \r\n" : i % 3 == 1 ? "plain " + n + "\n" : "cr\r" + n + " \n";
    }
    TempDir dir;
    dir.write("lf.txt", "first\n" + body);
    dir.write("crlf.txt", "first\r\n" + body);
    for (const char* name : {"lf.txt", "crlf.txt"}) {
        const bool lf = std::string(name) == "lf.txt";
        const RunResult as = run_velm({"--jobs=1", lf ? "--line-ends=lf" : "--line-ends=crlf", "-ebcjdz", name}, "",
                                      dir.path());
        ASSERT_EQ(0, as.status) << name;
        for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
            const RunResult r = run_velm({jobs, "--line-ends=keep", "-ebcjdz", name}, "", dir.path());
            EXPECT_EQ(0, r.status) << jobs << " " << name;
            EXPECT_EQ("", r.err) << jobs << " " << name;
            EXPECT_TRUE(r.out == as.out) << jobs << " " << name << ": the output differs, " << r.out.size()
                                         << " bytes for " << as.out.size();
        }
    }
}

}  // namespace
}  // namespace test
}  // namespace velm

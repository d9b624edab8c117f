// End-to-end tests of the line loop and the argument run: whole lines of any
// length, lines filtered in pieces, line ends, NUL and Ctrl-Z bytes, output
// files opened anew, and failures reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

TEST(LineLoop, PiecesOfALongLineEndBetweenCharacters) {
    // A 17 MiB line of kanji after one byte: a cut at 16 MiB would fall
    // between the two bytes of a kanji, and k would make a full-width kana
    // of the second one. Each piece ends where a character begins, so every
    // chain that changes no kanji gives the line as it came, from a file or
    // a pipe, at one thread or the default; the pieces are still reported.
    TempDir dir;
    std::string line = "x";
    while (line.size() < 17u << 20)
        line += "\x8a\xbf";
    line += "\r\n";
    dir.write("kanji.txt", line);
    const std::vector<std::vector<std::string>> runs = {
        {"-z", "kanji.txt"}, {"-k", "kanji.txt"}, {"--jobs=1", "-kz", "kanji.txt"}, {"-k"}};
    for (const std::vector<std::string>& args : runs) {
        Invocation how;
        how.args = args;
        how.cwd = dir.path();
        if (args.size() == 1)
            how.input = line;
        const RunResult r = run_velm(how);
        const std::string name = args.size() == 1 ? "stdin" : "kanji.txt";
        EXPECT_EQ("velm: line longer than 16777216 bytes, filtered in pieces: " + name + "\n", r.err)
            << describe_args(args);
        EXPECT_EQ(2, r.status) << describe_args(args);
        ASSERT_EQ(line.size(), r.out.size()) << describe_args(args);
        EXPECT_TRUE(line == r.out) << describe_args(args) << ": first difference at byte "
                                   << std::mismatch(line.begin(), line.end(), r.out.begin()).first - line.begin();
    }
}

TEST(LineLoop, APieceThatReachesTheCeilingIsReportedAfterThePieces) {
    // The first piece holds 8 Mi TABs: expanded to 8 columns each it passes
    // the ceiling. Both messages are due for the one line, pieces first.
    TempDir dir;
    dir.write("tabs.txt", run_of(8 << 20, '\t') + run_of(8 << 20, 'a') + "tail\n");
    Invocation how;
    how.args = {"-d8", "-o" + null_device(), "tabs.txt"};
    how.cwd = dir.path();
    const RunResult r = run_velm(how);
    EXPECT_EQ("velm: line longer than 16777216 bytes, filtered in pieces: tabs.txt\n"
              "velm: line too long, cut at 67108864 bytes: tabs.txt\n",
              r.err);
    EXPECT_EQ(2, r.status);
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
    make_directory(dir.file("sub"));

    // An output that cannot be created: message, no input read, next argument run.
    RunResult r = run_velm({"-v", "-osub", "a.txt", "-onone/x.txt", "a.txt", "-z", "a.txt"}, "", dir.path());
    EXPECT_EQ("Verbose Mode\nOut File[sub]\noutput file:sub\n" + kOutputOpenFailed +
                  "velm: cannot open output: sub: " + directory_written_reason() + "\n"
                  "Out File[none/x.txt]\noutput file:none/x.txt\n" + kOutputOpenFailed +
                  "velm: cannot open output: none/x.txt: " + no_such_directory_reason() + "\n"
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

}  // namespace
}  // namespace test
}  // namespace velm

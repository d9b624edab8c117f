// End-to-end tests of the line loop and the argument run: pieces, line ends,
// NUL and Ctrl-Z bytes, and failures reported.

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

TEST(LineLoop, LineEndsPiecesNulAndCtrlZ) {
    const std::string x1023(1023, 'x');
    const Case cases[] = {
        {"ab\ncd\r\nef\r", "ab\r\ncd\r\nef\r\n"},
        {"last line without end", "last line without end"},
        {"", ""},
        // A NUL ends the line: what follows it, its line end too, is gone.
        {std::string("a\0b\nc\n", 6), "ac\r\n"},
        {std::string("\0\n", 2), ""},
        // Ctrl-Z goes after the line end was normalised.
        {"a\r\x1a", "a\r"},
        {"a\x1a\n", "a\r\n"},
        {"text\r\n\x1a", "text\r\n"},
        {"\x1a" "a\x1a" "b\x1a\r\n", "ab\r\n"},
        // A CR inside the line is no line end.
        {"one\rtwo\rthree\n", "one\rtwo\rthree\r\n"},
        // 1022 bytes and CR LF: the CR ends the first piece, the LF is a line of its own.
        {std::string(1022, 'y') + "\r\n", std::string(1022, 'y') + "\r\n\r\n"},
        // 1023 bytes and LF: the LF alone is the second piece.
        {x1023 + "\n", x1023 + "\r\n"},
        {x1023 + x1023 + "z\n", x1023 + x1023 + "z\r\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_velm({}, c.input);
        EXPECT_EQ(hex(c.expected), hex(r.out)) << hex(c.input);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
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

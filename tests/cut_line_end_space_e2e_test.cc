// The cut, line-end and white-space filters run by the built binary on a
// Shift-JIS file, alone and in chains.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace {

using test::hex;
using test::run_velm;
using test::RunResult;
using test::TempDir;

// Line 1: a coloured word (0x93 0xFA 0x96 0x7B), LF alone as its line end.
// Line 2: a full-width space, 0x82 0xA0, blanks, a bell, an overstruck X and
//         trailing blanks.
// Line 3: leading blanks, 0x88 0x81 followed by an ASCII "@" (no full-width
//         space), trailing blank, no line end.
const std::string kFixture =
    "\x1b[1m\x93\xfa\x96\x7b\x1b[0m\n"
    "\x81\x40\x82\xa0 \t\x07_\bX  \r\n"
    " \t\x88\x81\x40z ";

struct ChainCase {
    std::vector<std::string> options;
    std::string expected;
};

TEST(CutLineEndSpaceEndToEnd, FiltersAndChainsGiveExactBytes) {
    const ChainCase cases[] = {
        {{"-e", "-b", "-c"},
         "\x93\xfa\x96\x7b\r\n"
         "\x81\x40\x82\xa0 \tX  \r\n"
         " \t\x88\x81\x40z "},
        // Every line end is CR LF already: m and l find nothing to complete.
        {{"-m"},
         "\x1b[1m\x93\xfa\x96\x7b\x1b[0m\r\n"
         "\x81\x40\x82\xa0 \t\x07_\bX  \r\n"
         " \t\x88\x81\x40z "},
        {{"-l"},
         "\x1b[1m\x93\xfa\x96\x7b\x1b[0m\r\n"
         "\x81\x40\x82\xa0 \t\x07_\bX  \r\n"
         " \t\x88\x81\x40z "},
        {{"-j"},
         "\x1b[1m\x93\xfa\x96\x7b\x1b[0m\r\n"
         "  \x82\xa0 \t\x07_\bX  \r\n"
         " \t\x88\x81\x40z "},
        {{"-z"},
         "\x1b[1m\x93\xfa\x96\x7b\x1b[0m\r\n"
         "\x81\x40\x82\xa0 \t\x07_\bX\r\n"
         " \t\x88\x81\x40z"},
        {{"-a"},
         "\x1b[1m\x93\xfa\x96\x7b\x1b[0m\r\n"
         "\x81\x40\x82\xa0 \t\x07_\bX  \r\n"
         "\x88\x81\x40z "},
        {{"-j", "-z"},
         "\x1b[1m\x93\xfa\x96\x7b\x1b[0m\r\n"
         "  \x82\xa0 \t\x07_\bX\r\n"
         " \t\x88\x81\x40z"},
        // The spaces j leaves are blanks for a; z keeps the line end that m
        // left as it was.
        {{"-e", "-j", "-a", "-m", "-z"},
         "\x93\xfa\x96\x7b\r\n"
         "\x82\xa0 \t\x07_\bX\r\n"
         "\x88\x81\x40z"},
    };
    for (const ChainCase& c : cases) {
        TempDir dir;
        dir.write("in.txt", kFixture);
        std::vector<std::string> args = c.options;
        args.push_back("in.txt");
        const RunResult r = run_velm(args, "", dir.path());
        std::string shown;
        for (const std::string& option : c.options)
            shown += option + " ";
        EXPECT_EQ(hex(c.expected), hex(r.out)) << shown;
        EXPECT_EQ("", r.err) << shown;
        EXPECT_EQ(0, r.status) << shown;
    }
}

TEST(CutLineEndSpaceEndToEnd, LineEndLettersCompleteOnlyBareCrsAndLfs) {
    struct Row {
        std::vector<std::string> options;
        std::string input;
        std::string expected;
    };
    const Row rows[] = {
        // Lines that end with CR alone, as an old Macintosh file has them:
        // read as one line, which m splits at every CR.
        {{"-m"}, "one\rtwo\rthree\r", "one\r\ntwo\r\nthree\r\n"},
        {{"-m"}, "a\rb\r\nc\r\n", "a\r\nb\r\nc\r\n"},
        {{"-l"}, "a\rb\r\n", "a\rb\r\n"},
        // An LF or a CR that a string change puts inside a line.
        {{"-x", ",", "\\n"}, "a,b\n", "a\nb\r\n"},
        {{"-x", ",", "\\n", "-l"}, "a,b\n", "a\r\nb\r\n"},
        {{"-x", ",", "\\r", "-m"}, "a,b\n", "a\r\nb\r\n"},
        {{"-x", ",", "\\n", "-m"}, "a,b\n", "a\nb\r\n"},
        // Twice, or both: a line end is never doubled.
        {{"-m", "-m", "-l", "-l"}, "abc\ndef\r\n", "abc\r\ndef\r\n"},
        {{"-l", "-m"}, "\n\r\n", "\r\n\r\n"},
    };
    for (const Row& row : rows) {
        std::string shown;
        for (const std::string& option : row.options)
            shown += option + " ";
        const RunResult r = run_velm(row.options, row.input);
        EXPECT_EQ(hex(row.expected), hex(r.out)) << shown << hex(row.input);
        EXPECT_EQ("", r.err) << shown;
        EXPECT_EQ(0, r.status) << shown;
    }
}

}  // namespace
}  // namespace velm

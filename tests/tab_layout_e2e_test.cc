// The tab, space and layout letters run through the built binary: numbers read
// from the command line, filters applied in chain order, bytes written as is.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace {

using test::hex;
using test::run_velm;
using test::TempDir;

std::string sp(size_t n) { return std::string(n, ' '); }

// Lines of the fixture: TABs between text, a run of spaces, a TAB before
// spaces, a TAB after a double-byte character, a line whose double-byte
// character would start in the last column of a 20-byte piece, and a last line
// without line end.
const std::string kTabs = "a\tb\tc\r\n";
const std::string kSpaces = "abc     de\r\n";
const std::string kTabThenSpaces = "\t        x\r\n";
const std::string kKanjiTab = "\x82\xa0\tx\r\n";
const std::string kLong = "0123456789012345678\x82\xa0" "yz\r\n";
const std::string kLast = "end";

TEST(TabLayoutEndToEnd, LettersChangeTheLinesByteForByte) {
    TempDir dir;
    dir.write("in.txt", kTabs + kSpaces + kTabThenSpaces + kKanjiTab + kLong + kLast);

    struct Run {
        std::vector<std::string> options;
        std::string expected;
        std::string err;
    };
    const Run runs[] = {
        {{"-d4"},
         "a   b   c\r\n" + kSpaces + sp(12) + "x\r\n" + "\x82\xa0  x\r\n" + kLong + kLast, ""},
        {{"-t8"}, kTabs + "abc\tde\r\n" + "\t\t x\r\n" + kKanjiTab + kLong + kLast, ""},
        // TABs are expanded first, so t sees display columns and restores them.
        {{"-d8", "-t8"}, kTabs + "abc\tde\r\n" + "\t\tx\r\n" + kKanjiTab + kLong + kLast, ""},
        {{"-w20"},
         kTabs + kSpaces + kTabThenSpaces + kKanjiTab + "0123456789012345678\r\n\x82\xa0" "yz\r\n" +
             kLast, ""},
        {{"-C40"},
         sp(16) + kTabs + sp(14) + kSpaces + sp(14) + kTabThenSpaces + sp(17) + kKanjiTab +
             sp(7) + kLong + sp(18) + kLast, ""},
        {{"-R40"},
         sp(33) + kTabs + sp(28) + kSpaces + sp(28) + kTabThenSpaces + sp(34) + kKanjiTab +
             sp(15) + kLong + sp(37) + kLast, ""},
        // The last number given to w, C or R serves all three: the lines are
        // centred in 20 columns, and only the long line needs a break; a
        // warning says so.
        {{"-C40", "-w20"},
         sp(6) + kTabs + sp(4) + kSpaces + sp(4) + kTabThenSpaces + sp(7) + kKanjiTab +
             "0123456789012345678\r\n\x82\xa0" "yz\r\n" + sp(8) + kLast,
         "velm: -w20 sets the line length of every w, W, C and R of this group, also of those before it\n"},
    };
    for (const Run& run : runs) {
        std::vector<std::string> args = run.options;
        args.push_back("in.txt");
        const test::RunResult result = run_velm(args, "", dir.path());
        std::string shown;
        for (const std::string& a : run.options)
            shown += a + " ";
        EXPECT_EQ(hex(run.expected), hex(result.out)) << shown;
        EXPECT_EQ(run.err, result.err) << shown;
        EXPECT_EQ(0, result.status) << shown;
    }
}

TEST(TabLayoutEndToEnd, WrapLeavesTheLineEndWhole) {
    struct Row {
        std::vector<std::string> options;
        std::string input;
        std::string expected;
    };
    const Row rows[] = {
        // Texts of 9, 10 and 11 bytes in 10 columns: the first two fit as
        // they are, whatever their line end was; the third breaks once.
        {{"-w10"}, "123456789\n", "123456789\r\n"},
        {{"-w10"}, "1234567890\n", "1234567890\r\n"},
        {{"-w10"}, "1234567890\r\n", "1234567890\r\n"},
        {{"-w10"}, "12345678901\n", "1234567890\r\n1\r\n"},
        {{"-w10"}, "1234567890", "1234567890"},
        // A double-byte character that would start in the last column moves
        // on; a lead byte before the line end stays apart from the CR.
        {{"-w10"}, "123456789\x82\xa0\n", "123456789\r\n\x82\xa0\r\n"},
        {{"-w3"}, "ab\x82\n", "ab\r\n\x82\r\n"},
        {{"-w4"}, "ab\x82\n", "ab\x82\r\n"},
        // Length 0 breaks before every character of the text, none after it.
        {{"-w0"}, "ab\n", "\r\na\r\nb\r\n"},
        {{"-w0"}, "\n", "\r\n"},
        // Centring still counts the line end: 3 + 2 bytes in 10 columns.
        {{"-C10"}, "abc\n", "  abc\r\n"},
    };
    for (const Row& row : rows) {
        std::string shown;
        for (const std::string& option : row.options)
            shown += option + " ";
        const test::RunResult r = run_velm(row.options, row.input);
        EXPECT_EQ(hex(row.expected), hex(r.out)) << shown << hex(row.input);
        EXPECT_EQ("", r.err) << shown;
        EXPECT_EQ(0, r.status) << shown;
    }
}

}  // namespace
}  // namespace velm

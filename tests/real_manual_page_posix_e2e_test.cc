// End-to-end test of the backspace cut on lines of real manual pages,
// rendered with overstrike and converted to Shift-JIS, against what a
// terminal shows of them. The fixture is read from the source tree.

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

TEST(RealManualPage, BackspacesAtBlanksAndLineEndsKeepWhatTheyStrikeOver) {
    // Lines of co(1) and patch(1) from manpages-ja, rendered by
    // `groff -k -man -Tutf8 | iconv -c -f UTF-8 -t CP932`: the conversion
    // drops a bold character that Shift-JIS lacks (an asterisk operator)
    // and leaves the BS of its overstrike after the bold character before
    // it, at the line's end ("/ BS / BS", "$TMPDIR/p BS p BS") or before
    // blanks. The expected bytes are what `col -bx` makes of the converted
    // lines, each byte read as a character one column wide. Taking the
    // character before such a BS back lost the "/" and the "p".
    const std::string page = read_file(source_file("tests/fixtures/overstruck_manual_page.txt"));
    const std::string shown = read_file(source_file("tests/fixtures/overstruck_manual_page.expected"));
    ASSERT_NE("<missing>", page);
    ASSERT_NE("<missing>", shown);
    expect_run(run_velm({"--lf", "-b"}, page), {shown, "", 0});
}

}  // namespace
}  // namespace test
}  // namespace velm

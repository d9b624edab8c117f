/*
 * Compares filter results byte for byte, as hex so that CR, LF and Ctrl-Z show in a failure, and
 * holds load_piece to the same line ends as normalize_line_end.
 */
#include "driver/loop/line_pass.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace velm {
namespace {

using test::Case;
using test::hex;
using test::run_filter;

TEST(NormalizeLineEnd, GivesEveryLineEndCrLf) {
    // Text without a CR or LF at its end, the empty one included, gains none.
    const Case cases[] = {
        {"ab\r", "ab\r\n"},
        {"ab\n", "ab\r\n"},
        {"\n", "\r\n"},
        {"\r", "\r\n"},
        {"ab\r\n", "ab\r\n"},
        {"ab", "ab"},
        {"", ""},
        {"a\rb\n", "a\rb\r\n"},   // only the end is looked at
        {"\n\n", "\n\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(normalize_line_end, c.input))) << hex(c.input);
}

TEST(LoadPiece, GivesTheLineOfAssignAndNormalizeLineEnd) {
    for (const char* text : {"ab\r", "ab\n", "\n", "\r", "ab\r\n", "ab", "", "a\rb\n", "\n\n", "\r\r", "\r\n\n"}) {
        const std::string input(text);
        LineBuffer line;
        load_piece(line, reinterpret_cast<const unsigned char*>(input.data()), input.size());
        // This proves agreement only; the table above pins the bytes themselves, though not for
        // \r\r and \r\n\n.
        EXPECT_EQ(hex(run_filter(normalize_line_end, input)),
                  hex(std::string(reinterpret_cast<const char*>(line.data()), line.size())))
            << hex(input);
        // A zero byte must follow the line, uncounted by size().
        EXPECT_EQ(0, line.data()[line.size()]);
    }
}

TEST(RemoveCtrlZ, RemovesEveryCtrlZWhereverItStands) {
    // The literals are split because a hex escape swallows following hex digits, here a and b.
    const Case cases[] = {
        {"\x1a" "a\x1a" "b\x1a", "ab"},
        {"\x1a", ""},
        {"a\r\x1a", "a\r"},
        {"plain\r\n", "plain\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(remove_ctrl_z, c.input))) << hex(c.input);
}

}  // namespace
}  // namespace velm

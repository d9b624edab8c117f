#include "filters/white_space_cut.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace velm {
namespace {

using test::Case;
using test::hex;
using test::run_filter;

TEST(CutRightWhiteSpace, TrimsBlanksBeforeTheLineEnd) {
    const Case cases[] = {
        {"abc  \t \r\n", "abc\r\n"},
        {"  a \r\n", "  a\r\n"},
        {"   \r\n", "\r\n"},
        {"\t\t\r\n", "\r\n"},
        {"\r\n", "\r\n"},
        {"abc  \rdef  \r\n", "abc\rdef  \r\n"},      // the tail runs from the first CR
        {"abc  \r\n\n", "abc\r\n\n"},
        {"ab \n", "ab\n"},                           // no CR: the tail runs from the LF
        {"a \nb \r\n", "a \nb\r\n"},                 // a CR anywhere wins over an earlier LF
        {"a \x81\x40\r\n", "a \x81\x40\r\n"},        // a full-width space is no blank
        {"x \t", "x"},
        {" ", ""},
        {" \t ", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(cut_right_white_space, c.input))) << hex(c.input);
}

TEST(CutRightWhiteSpace, KeepsALongLineEndTailWhole) {
    // A 1023-byte line with a CR early in it: everything from that CR on is
    // the tail, blanks included, and must survive unchanged.
    std::string tail = "\r";
    while (tail.size() < 1017)
        tail += "de \t f";
    tail.resize(1017);
    const std::string head = "ab \t  ";
    ASSERT_EQ(1023u, head.size() + tail.size());
    EXPECT_EQ(hex("ab" + tail), hex(run_filter(cut_right_white_space, head + tail)));

    // The same with a tail far longer than the start size of the buffers.
    const std::string long_tail = "\r" + std::string(5000, ' ') + "\r\n";
    EXPECT_EQ(hex("x" + long_tail), hex(run_filter(cut_right_white_space, "x " + long_tail)));
}

TEST(CutLeftWhiteSpace, TrimsBlanksAtTheStart) {
    const Case cases[] = {
        {"  \t abc\r\n", "abc\r\n"},
        {"\t x \r\n", "x \r\n"},
        {"   \r\n", "\r\n"},
        {"   ", ""},
        {"\t", ""},
        {"abc  \r\n", "abc  \r\n"},
        {"\x81\x40" "abc\r\n", "\x81\x40" "abc\r\n"},
        {" \n", "\n"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(cut_left_white_space, c.input))) << hex(c.input);
}

TEST(CutLeftWhiteSpace, MovesALongLineWhole) {
    const std::string rest = std::string(3000, 'q') + " \r\n";
    EXPECT_EQ(hex(rest), hex(run_filter(cut_left_white_space, std::string(2000, ' ') + rest)));
}

}  // namespace
}  // namespace velm

#include "filters/tab_space.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/filter_settings.h"
#include "support/reference_models.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::Case;
using test::hex;
using test::run_filter;
using test::settings;
using test::spaces;
using test::TabWidth;

TEST(NextTabStop, IsTheNextMultipleOfTheWidthAfterTheColumn) {
    struct StopCase {
        size_t column;
        int width;
        size_t stop;
    };
    const StopCase cases[] = {
        {0, 8, 8},  {7, 8, 8},          {8, 8, 16},           {9, 4, 12},
        {0, 1, 1},  {41, 1, 42},        {0, 32767, 32767},    {32767, 32767, 65534},
        // Widths the command line never stores count as 1.
        {0, 0, 1},  {13, 0, 14},        {13, -1, 14},         {5, -32768, 6},
    };
    for (const StopCase& c : cases)
        EXPECT_EQ(c.stop, next_tab_stop(c.column, c.width)) << c.column << " / " << c.width;
}

TEST(TabsToSpaces, FillsToTheNextStopCountingEveryByteOneColumn) {
    test::expect_tab_width_cases(tabs_to_spaces, {
        {8, {"a\tb\tc\r\n", "a" + spaces(7) + "b" + spaces(7) + "c\r\n"}},
        {8, {"\t\t\r\n", spaces(16) + "\r\n"}},
        {8, {"abcdefgh\tx\r\n", "abcdefgh" + spaces(8) + "x\r\n"}},  // a TAB on a stop moves a width
        {8, {"\x82\xa0\tx\r\n", "\x82\xa0" + spaces(6) + "x\r\n"}},
        {8, {"a\rb\tc\r\n", "a\rb" + spaces(5) + "c\r\n"}},          // a CR sets nothing back
        {8, {"abc  def\r\n", "abc  def\r\n"}},
        {8, {"", ""}},
        {8, {"\t", spaces(8)}},
        {4, {"a\tb\tc\r\n", "a" + spaces(3) + "b" + spaces(3) + "c\r\n"}},
        {4, {"abc\tde\tf\r\n", "abc de  f\r\n"}},
        {4, {"abcdefgh\tx\r\n", "abcdefgh" + spaces(4) + "x\r\n"}},
        {1, {"a\t\tb\t\r\n", "a  b \r\n"}},
        // Widths the command line refuses behave as width 1, never divide by zero.
        {0, {"a\t\tb\r\n", "a  b\r\n"}},
        {-7, {"\tb\r\n", " b\r\n"}},
    });
}

TEST(TabsToSpaces, KeepsEveryByteOfAHugeExpansion) {
    // 1022 TABs with the widest step the command line accepts grow a line to
    // over 32 MiB; the result must come out whole.
    TabWidth width(32767);
    const std::string input = std::string(1022, '\t') + "\r\n";
    const std::string expected = spaces(size_t{1022} * 32767) + "\r\n";
    bool cut = true;
    const std::string result = run_filter(tabs_to_spaces, input, settings, &cut);
    EXPECT_FALSE(cut);
    ASSERT_EQ(expected.size(), result.size());
    EXPECT_TRUE(result == expected);
}

TEST(SpacesToTabs, SettlesEachRunStopByStop) {
    test::expect_tab_width_cases(spaces_to_tabs, {
        {8, {"abc" + spaces(5) + "de\r\n", "abc\tde\r\n"}},
        {8, {spaces(8) + "x\r\n", "\tx\r\n"}},
        {8, {"abcdefg d\r\n", "abcdefg d\r\n"}},              // one space before a stop stays
        {8, {"a" + spaces(6) + "b\r\n", "a" + spaces(6) + "b\r\n"}},  // b at 7: the stop is not reached
        {8, {"a" + spaces(7) + "b\r\n", "a\tb\r\n"}},
        {8, {spaces(4) + "x" + spaces(3) + "y" + spaces(7) + "z\r\n", spaces(4) + "x\ty\tz\r\n"}},
        {8, {"ab" + spaces(6) + "\r\n", "ab\t\r\n"}},             // the CR stands on the stop
        {8, {"\x82\xa0" + spaces(6) + "x\r\n", "\x82\xa0\tx\r\n"}},
        {8, {"\t" + spaces(8) + "x\r\n", "\t\t x\r\n"}},           // the TAB counts one column
        {8, {"ab" + spaces(6), "ab" + spaces(6)}},                    // the line ends before the stop
        {8, {"", ""}},
        {8, {spaces(17), "\t\t "}},
        {4, {"abc" + spaces(5) + "de\r\n", "abc \tde\r\n"}},
        {4, {spaces(8) + "x\r\n", "\t\tx\r\n"}},
        {4, {"ab  cd\r\n", "ab\tcd\r\n"}},
        {4, {"abc d\r\n", "abc d\r\n"}},
        {4, {"a" + spaces(6) + "b\r\n", "a\t   b\r\n"}},
        {4, {"ab" + spaces(6) + "\tx\r\n", "ab\t\t\tx\r\n"}},
        {4, {spaces(4) + "x" + spaces(3) + "y" + spaces(7) + "z\r\n", "\tx\ty\t\tz\r\n"}},
        {4, {"ab" + spaces(6), "ab\t" + spaces(4)}},
        // Width 1: no more than one space is ever held back, nothing changes.
        {1, {"a" + spaces(9) + "b  \r\n", "a" + spaces(9) + "b  \r\n"}},
        {0, {"a" + spaces(9) + "b\r\n", "a" + spaces(9) + "b\r\n"}},
        {-1, {spaces(8) + "\r\n", spaces(8) + "\r\n"}},
    });
}

TEST(SpacesToTabs, HandlesTheWidestStep) {
    const std::string tail = spaces(10) + "x\r\n";
    test::expect_tab_width_cases(spaces_to_tabs, {
        {32767, {spaces(32767) + tail, "\t" + tail}},
        {32767, {"a" + spaces(32766) + "b" + tail, "a\tb" + tail}},
        {32767, {"a" + spaces(32765) + "b\r\n", "a" + spaces(32765) + "b\r\n"}},
    });
}

TEST(TabSpace, MatchesTheByteByByteRulesOnMixedLines) {
    // The filters jump from TAB to TAB and from stop to stop and copy the
    // bytes between in one piece; on any line they must give the bytes of
    // the plain models.
    std::mt19937 random(20261220);
    const char alphabet[] = {' ', ' ', ' ', ' ', '\t', '\t', 'a', '\r', '\n', '\x82', '\xa0'};
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        const size_t length = random() % 48;
        for (size_t i = 0; i < length; ++i)
            line += alphabet[random() % sizeof alphabet];
        const int16_t w = static_cast<int16_t>(1 + random() % 9);
        TabWidth width(w);
        ASSERT_EQ(hex(reference::tabs_to_spaces(line, w).bytes), hex(run_filter(tabs_to_spaces, line)))
            << "d, tab width " << w << ": " << hex(line);
        ASSERT_EQ(hex(reference::spaces_to_tabs(line, w).bytes), hex(run_filter(spaces_to_tabs, line)))
            << "t, tab width " << w << ": " << hex(line);
    }
}

}  // namespace
}  // namespace velm

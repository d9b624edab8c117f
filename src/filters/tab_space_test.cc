#include "filters/tab_space.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/filter_settings.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::Case;
using test::hex;
using test::run_filter;

std::string sp(size_t n) { return std::string(n, ' '); }

/// tab_width for the life of a scope.
struct TabWidth : test::ScopedSetting {
    explicit TabWidth(int16_t value) : ScopedSetting(settings.tab_width, value) {}
};

/// Runs filter on every row with tab_width set to the row's number.
void expect_cases(FilterFunction filter, const std::vector<test::NumberCase>& cases)
{
    test::expect_cases(filter, settings.tab_width, "tab width", cases);
}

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
    expect_cases(tabs_to_spaces, {
        {8, {"a\tb\tc\r\n", "a" + sp(7) + "b" + sp(7) + "c\r\n"}},
        {8, {"\t\t\r\n", sp(16) + "\r\n"}},
        {8, {"abcdefgh\tx\r\n", "abcdefgh" + sp(8) + "x\r\n"}},  // a TAB on a stop moves a width
        {8, {"\x82\xa0\tx\r\n", "\x82\xa0" + sp(6) + "x\r\n"}},
        {8, {"a\rb\tc\r\n", "a\rb" + sp(5) + "c\r\n"}},          // a CR sets nothing back
        {8, {"abc  def\r\n", "abc  def\r\n"}},
        {8, {"", ""}},
        {8, {"\t", sp(8)}},
        {4, {"a\tb\tc\r\n", "a" + sp(3) + "b" + sp(3) + "c\r\n"}},
        {4, {"abc\tde\tf\r\n", "abc de  f\r\n"}},
        {4, {"abcdefgh\tx\r\n", "abcdefgh" + sp(4) + "x\r\n"}},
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
    const std::string expected = sp(size_t{1022} * 32767) + "\r\n";
    bool cut = true;
    const std::string result = run_filter(tabs_to_spaces, input, settings, &cut);
    EXPECT_FALSE(cut);
    ASSERT_EQ(expected.size(), result.size());
    EXPECT_TRUE(result == expected);
}

TEST(SpacesToTabs, SettlesEachRunStopByStop) {
    expect_cases(spaces_to_tabs, {
        {8, {"abc" + sp(5) + "de\r\n", "abc\tde\r\n"}},
        {8, {sp(8) + "x\r\n", "\tx\r\n"}},
        {8, {"abcdefg d\r\n", "abcdefg d\r\n"}},              // one space before a stop stays
        {8, {"a" + sp(6) + "b\r\n", "a" + sp(6) + "b\r\n"}},  // b at 7: the stop is not reached
        {8, {"a" + sp(7) + "b\r\n", "a\tb\r\n"}},
        {8, {sp(4) + "x" + sp(3) + "y" + sp(7) + "z\r\n", sp(4) + "x\ty\tz\r\n"}},
        {8, {"ab" + sp(6) + "\r\n", "ab\t\r\n"}},             // the CR stands on the stop
        {8, {"\x82\xa0" + sp(6) + "x\r\n", "\x82\xa0\tx\r\n"}},
        {8, {"\t" + sp(8) + "x\r\n", "\t\t x\r\n"}},           // the TAB counts one column
        {8, {"ab" + sp(6), "ab" + sp(6)}},                    // the line ends before the stop
        {8, {"", ""}},
        {8, {sp(17), "\t\t "}},
        {4, {"abc" + sp(5) + "de\r\n", "abc \tde\r\n"}},
        {4, {sp(8) + "x\r\n", "\t\tx\r\n"}},
        {4, {"ab  cd\r\n", "ab\tcd\r\n"}},
        {4, {"abc d\r\n", "abc d\r\n"}},
        {4, {"a" + sp(6) + "b\r\n", "a\t   b\r\n"}},
        {4, {"ab" + sp(6) + "\tx\r\n", "ab\t\t\tx\r\n"}},
        {4, {sp(4) + "x" + sp(3) + "y" + sp(7) + "z\r\n", "\tx\ty\t\tz\r\n"}},
        {4, {"ab" + sp(6), "ab\t" + sp(4)}},
        // Width 1: no more than one space is ever held back, nothing changes.
        {1, {"a" + sp(9) + "b  \r\n", "a" + sp(9) + "b  \r\n"}},
        {0, {"a" + sp(9) + "b\r\n", "a" + sp(9) + "b\r\n"}},
        {-1, {sp(8) + "\r\n", sp(8) + "\r\n"}},
    });
}

TEST(SpacesToTabs, HandlesTheWidestStep) {
    const std::string tail = sp(10) + "x\r\n";
    expect_cases(spaces_to_tabs, {
        {32767, {sp(32767) + tail, "\t" + tail}},
        {32767, {"a" + sp(32766) + "b" + tail, "a\tb" + tail}},
        {32767, {"a" + sp(32765) + "b\r\n", "a" + sp(32765) + "b\r\n"}},
    });
}

// The byte-by-byte rules the filters follow, written out plainly. The filters
// jump from TAB to TAB and from stop to stop and copy the bytes between in one
// piece; on any line they must give the same bytes as these.
std::string reference_tabs_to_spaces(const std::string& line, int width)
{
    std::string out;
    for (char c : line) {
        if (c == '\t') {
            const size_t target = (out.size() / width + 1) * width;
            while (out.size() < target)
                out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string reference_spaces_to_tabs(const std::string& line, int width)
{
    std::string out;
    size_t held = 0;
    for (size_t column = 0; column < line.size(); ++column) {
        const char c = line[column];
        if (column % width == 0) {
            if (held == 1) {
                out += ' ';
                held = 0;
            } else if (held >= 2) {
                out += '\t';
                if (c == ' ') {
                    held = 1;
                } else {
                    out += c;
                    held = 0;
                }
                continue;
            }
        }
        if (c == ' ') {
            ++held;
        } else {
            out.append(held, ' ');
            out += c;
            held = 0;
        }
    }
    out.append(held, ' ');
    return out;
}

TEST(TabSpace, MatchesTheByteByByteRulesOnMixedLines) {
    std::mt19937 random(20261220);
    const char alphabet[] = {' ', ' ', ' ', ' ', '\t', '\t', 'a', '\r', '\n', '\x82', '\xa0'};
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        const size_t length = random() % 48;
        for (size_t i = 0; i < length; ++i)
            line += alphabet[random() % sizeof alphabet];
        const int16_t w = static_cast<int16_t>(1 + random() % 9);
        TabWidth width(w);
        ASSERT_EQ(hex(reference_tabs_to_spaces(line, w)), hex(run_filter(tabs_to_spaces, line)))
            << "d, tab width " << w << ": " << hex(line);
        ASSERT_EQ(hex(reference_spaces_to_tabs(line, w)), hex(run_filter(spaces_to_tabs, line)))
            << "t, tab width " << w << ": " << hex(line);
    }
}

}  // namespace
}  // namespace velm

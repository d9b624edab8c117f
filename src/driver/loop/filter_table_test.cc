#include "driver/loop/filter_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "replace/string_change.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::settings;

TEST(FilterTable, TheTraceShowsTheValuesInEffectAndThePairAsTyped) {
    settings.tab_width = 4;
    settings.line_length = 60;
    settings.dictionary_path = "words.dic";
    ASSERT_TRUE(set_string_change(settings, "\\\\n", "[\\\\]"));
    const test::Case rows[] = {
        {"e", "Escape Sequence Cut\n"},
        {"d", "Tab -> Space(4) Convert\n"},
        {"t", "Space(4) -> Tab Convert\n"},
        {"C", "String Centering :LineLen(60)\n"},
        {"x", "String Change :Src(\\\\n) Dist([\\\\])\n"},
        {"D", "String Change with Dictonary :Dic(words.dic)\n"},
        {"q", ""},
    };
    for (const test::Case& row : rows)
        EXPECT_EQ(row.expected, describe_filter(row.input[0], settings)) << row.input;

    // A refused pair leaves the one before in the trace.
    ASSERT_TRUE(set_string_change(settings, "old", "new"));
    EXPECT_FALSE(set_string_change(settings, "\\x00", "x"));
    EXPECT_EQ("String Change :Src(old) Dist(new)\n", describe_filter('x', settings));
}

// The chain cuts a line into lines only after a letter marked as making line
// feeds: an unmarked one that wrote an LF inside its result would hand it to
// the later filters inside one line. So over random lines, with the line end
// the loop gives or none, no unmarked letter's result holds an LF but its last
// byte.
TEST(FilterTable, NoLetterMarkedAsMakingNoLineFeedsWritesOneInsideALine) {
    const test::ScopedSetting tab(settings.tab_width, 4);
    const test::ScopedSetting length(settings.line_length, 12);
    const std::string bytes[] = {"a", "Z", " ", " ", "\t", "\r", "\x1b", "[", "1;", "m", "*", "=", "\b",
                                 "\x01", "\x1a", "\x7f", "\x81\x40", "\x82\xa0", "\x88\x9f", "\x82",
                                 "\xb1", "\xde", "\xa1"};
    std::mt19937 rng(14);
    size_t letters = 0;
    for (int c = 1; c < 256; ++c) {
        const FilterLetter* entry = find_filter_letter(static_cast<char>(c));
        if (entry == nullptr || entry->makes_line_feeds)
            continue;
        ++letters;
        for (int round = 0; round < 4000; ++round) {
            std::string line;
            for (size_t n = rng() % 40; n > 0; --n)
                line += bytes[rng() % (sizeof bytes / sizeof bytes[0])];
            if (rng() % 4 != 0)
                line += "\r\n";
            const std::string out = test::run_filter(entry->filter, line);
            const size_t lf = out.find('\n');
            ASSERT_TRUE(lf == std::string::npos || lf + 1 == out.size())
                << entry->letter << ": " << test::hex(line) << " -> " << test::hex(out);
        }
    }
    EXPECT_GT(letters, 0u);
}

}  // namespace
}  // namespace velm

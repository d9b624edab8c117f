#include "driver/filter_table.h"

#include <gtest/gtest.h>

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

TEST(FilterTable, TheLettersThatCanMakeLineFeedsAreMarked) {
    // The chain cuts a line into lines only after these: a letter left
    // unmarked would hand its LFs to the later filters inside one line, and
    // a letter marked wrongly would make every line it passes be searched.
    for (char letter : std::string("ebclmjdtzawCRxDkW")) {
        const FilterLetter* entry = find_filter_letter(letter);
        ASSERT_NE(nullptr, entry) << letter;
        EXPECT_EQ(std::string("lmwWxD").find(letter) != std::string::npos, entry->makes_line_feeds) << letter;
    }
}

}  // namespace
}  // namespace velm

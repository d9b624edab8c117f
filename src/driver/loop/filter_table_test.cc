#include "driver/loop/filter_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "driver/loop/line_pass.h"
#include "replace/dictionary.h"
#include "replace/string_change.h"
#include "support/filter_letters.h"
#include "support/reference_models.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::hex;
using test::run_filter;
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

TEST(FilterTable, EveryLetterRunsTheFilterItsModelDescribes) {
    // The table is the one place that ties a letter to its filter: on random
    // lines, each letter's filter must give what the model of that letter
    // gives, so that no letter runs another letter's filter.
    std::mt19937 random(15);
    const char* const pieces[] = {"a", "  ", " ", "\t", "\r", "\n", "\x1b[m", "\b", "\x07", "\x81\x40", "\x81", "xy", "ay", "b",
                                  "\xb6", "\xde", "\x81\x42"};
    ASSERT_TRUE(set_string_change(settings, "xy", "Y"));
    settings.dictionary = std::make_shared<const Dictionary>(std::vector<ReplacementPair>{{"ay", "b"}, {"b", "cc"}});
    settings.tab_width = 4;
    settings.line_length = 6;
    for (char letter : std::string("ebclmjdtzawCRxDkW")) {
        ASSERT_NE(nullptr, filter_for_letter(letter)) << letter;
        int changed = 0;
        for (int round = 0; round < 300; ++round) {
            std::string line;
            for (size_t n = random() % 12; n > 0; --n)
                line += pieces[random() % (sizeof pieces / sizeof pieces[0])];
            const std::string got = run_filter(filter_for_letter(letter), line);
            ASSERT_EQ(hex(reference::filter(letter, line, settings).bytes), hex(got)) << letter << ": " << hex(line);
            changed += got != line;
        }
        EXPECT_GT(changed, 10) << letter;  // the lines exercise every filter
    }
}

TEST(TriggerForLetter, FindsSomethingInEveryLineItsFilterChanges) {
    // The line loop skips a filter on a line where its trigger finds nothing,
    // and it looks for the triggers before the line end step: on random lines
    // a changed line must hold a find, and the line end step must never make
    // a trigger find something in a line where it found nothing.
    std::mt19937 random(20261220);
    const unsigned char alphabet[] = {0x00, 0x07, 0x08, 0x09, 0x0a, 0x0d, 0x1a, 0x1b, 0x1f, 0x20, 0x7f,
                                      0x81, 0x40, 0x82, 0xa0, '[', 'm', '=', '*', 'a', 0xb1, 0xde, 0xe0};
    ASSERT_TRUE(set_string_change(settings, "\\x1b" "a", "b"));
    // Sources of one and two bytes, a whole character and one that ends on a
    // lead byte standing alone.
    settings.dictionary = std::make_shared<const Dictionary>(
        std::vector<ReplacementPair>{{"am", "Q"}, {"\x82\xa0", "k"}, {"=", "\x81"}, {"a\x82", "Z"}});
    int changed = 0;
    for (char letter : std::string("ebclmjdtzawCRxDkW")) {
        const TriggerFinder trigger = trigger_for_letter(letter, settings);
        if (trigger == nullptr)
            continue;
        for (int round = 0; round < 3000; ++round) {
            std::string line;
            for (size_t n = random() % 40; n > 0; --n)
                line += static_cast<char>(alphabet[random() % sizeof alphabet]);
            const auto* p = reinterpret_cast<const unsigned char*>(line.data());
            const bool found = trigger(p, p + line.size(), settings) != p + line.size();
            const std::string normal = run_filter(normalize_line_end, line);
            const auto* q = reinterpret_cast<const unsigned char*>(normal.data());
            if (!found) {
                ASSERT_EQ(q + normal.size(), trigger(q, q + normal.size(), settings)) << letter << ": " << hex(line);
                ASSERT_EQ(hex(normal), hex(run_filter(filter_for_letter(letter), normal))) << letter << ": " << hex(line);
            } else {
                changed += run_filter(filter_for_letter(letter), normal) != normal;
            }
        }
    }
    EXPECT_GT(changed, 1000);  // the lines exercise the filters

    // A source that holds a line end byte could be made by the line end step.
    for (const char* source : {"\\r", "a\\n", "\\r\\n"}) {
        ASSERT_TRUE(set_string_change(settings, source, "b"));
        EXPECT_EQ(nullptr, trigger_for_letter('x', settings)) << source;
    }
}

}  // namespace
}  // namespace velm

#include "replace/string_change.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/filter_settings.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::hex;
using test::run_filter;

/// The pair as typed, the line, and what the x filter makes of it.
struct Row {
    std::string source;
    std::string destination;
    std::string line;
    std::string expected;
};

class StringChangeTest : public ::testing::Test {
protected:
    void SetUp() override { reset_settings(); }
    void TearDown() override { reset_settings(); }
};

TEST_F(StringChangeTest, ReplacesFromTheLeftWithoutOverlap) {
    const Row rows[] = {
        {"abc", "XYZ", "123abc456abc\r\n", "123XYZ456XYZ\r\n"},
        {"aa", "b", "aaaaa\r\n", "bba\r\n"},
        // A destination that holds the source is not searched again.
        {"a", "aa", "aba\r\n", "aabaa\r\n"},
        {"\\s\\s", "\\s", "a   b\r\n", "a  b\r\n"},
        {"\\t", "\\s\\s\\s\\s", "a\tb\r\n", "a    b\r\n"},
        {"\\r\\n", "\\n", "abc\r\n", "abc\n"},
        {"abc", "\\x00", "xabcyabc\r\n", "xy\r\n"},
        {"\\\\n", "\\n", "a\\nb\r\n", "a\nb\r\n"},
        // Matching ignores character boundaries: A is the second byte here.
        {"A", "B", "\x83" "AA\r\n", "\x83" "BB\r\n"},
        {"xyz", "abc", "abc\r\n", "abc\r\n"},
        {"abcdef", "x", "abc\r\n", "abc\r\n"},
        {"abc", "x", "ABC\r\n", "ABC\r\n"},
        {"abc", "x", "", ""},
        {"a", "b", "a", "b"},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(set_string_change(settings, r.source, r.destination)) << r.source;
        EXPECT_EQ(hex(r.expected), hex(run_filter(apply_string_change, r.line)))
            << r.source << " -> " << r.destination << " in " << hex(r.line);
    }
}

TEST_F(StringChangeTest, ChainWithTwoXAppliesThePairTwice) {
    ASSERT_TRUE(set_string_change(settings, "a", "aa"));
    const auto twice = [](LineBuffer& line, FilterContext& context) {
        apply_string_change(line, context);
        apply_string_change(line, context);
    };
    EXPECT_EQ(hex("aaaabaaaa\r\n"), hex(run_filter(twice, "aba\r\n")));
}

TEST_F(StringChangeTest, PairIsExpandedExactlyOnceAndKeptAsTyped) {
    ASSERT_TRUE(set_string_change(settings, "\\\\n", "[\\\\]"));
    EXPECT_EQ("\\\\n", settings.string_change.source);
    EXPECT_EQ("[\\\\]", settings.string_change.destination);
    EXPECT_EQ("\\n", settings.string_change_expanded.source);
    EXPECT_EQ("[\\]", settings.string_change_expanded.destination);
    // The first line and a later one are searched for the same backslash-n.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hex("a[\\]b\n\r\n"), hex(run_filter(apply_string_change, "a\\nb\n\r\n"))) << i;
    }
}

TEST_F(StringChangeTest, EmptySourceIsRefusedAndNothingStored) {
    ASSERT_TRUE(set_string_change(settings, "old", "new"));
    EXPECT_FALSE(set_string_change(settings, "", "x"));
    EXPECT_FALSE(set_string_change(settings, "\\x00", "x"));
    EXPECT_FALSE(set_string_change(settings, "\\x00abc", "x"));
    EXPECT_EQ("old", settings.string_change.source);
    EXPECT_EQ("new", settings.string_change_expanded.destination);
    // An empty destination is allowed: it deletes.
    EXPECT_TRUE(set_string_change(settings, "o", ""));
    EXPECT_EQ(hex("fbar"), hex(run_filter(apply_string_change, "foobar")));
}

TEST_F(StringChangeTest, LineWithoutOccurrenceKeepsItsStorage) {
    FilterContext context(settings);
    LineBuffer line;
    const std::string text = "no match here\r\n";
    line.assign(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    const unsigned char* before = line.data();
    replace_pair(line, context, "xyz", "q");
    EXPECT_EQ(before, line.data());
    EXPECT_EQ(text, std::string(reinterpret_cast<const char*>(line.data()), line.size()));
}

TEST_F(StringChangeTest, LongResultsComeOutWhole) {
    const std::string line = std::string(3000, 'a') + "\r\n";
    const std::string destination(700, 'z');
    ASSERT_TRUE(set_string_change(settings, "a", destination));
    bool cut = true;
    const std::string result = run_filter(apply_string_change, line, settings, &cut);
    ASSERT_EQ(3000u * 700u + 2u, result.size());
    EXPECT_EQ(std::string(3000u * 700u, 'z') + "\r\n", result);
    EXPECT_FALSE(cut);
}

/// Replaces occurrences of s one position at a time: the meaning of
/// replace_pair, written as plainly as possible.
std::string naive_replace(const std::string& line, const std::string& s, const std::string& d)
{
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        if (line.compare(i, s.size(), s) == 0) {
            out += d;
            i += s.size();
        } else {
            out += line[i++];
        }
    }
    return out;
}

TEST_F(StringChangeTest, AgreesWithPlainReplacementOnRandomLines) {
    std::mt19937 rng(12345);
    const auto random_text = [&rng](size_t max_length, const char* alphabet, size_t letters) {
        std::string s(std::uniform_int_distribution<size_t>(0, max_length)(rng), ' ');
        for (char& c : s)
            c = alphabet[std::uniform_int_distribution<size_t>(0, letters - 1)(rng)];
        return s;
    };
    FilterContext context(settings);
    for (int round = 0; round < 20000; ++round) {
        // Long runs of one letter and long needles reach the fallback search.
        const bool long_run = round % 10 == 0;
        const std::string line = random_text(long_run ? 3000 : 40, long_run ? "aaaaaaab" : "ab\x82", 3 + 5 * long_run);
        std::string source = random_text(long_run ? 60 : 4, "ab", 2);
        if (source.empty())
            source = "a";
        const std::string destination = random_text(4, "abc", 3);
        LineBuffer buffer;
        buffer.assign(reinterpret_cast<const unsigned char*>(line.data()), line.size());
        replace_pair(buffer, context, source, destination);
        ASSERT_EQ(hex(naive_replace(line, source, destination)),
                  hex(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size())))
            << "line " << hex(line) << " source " << hex(source) << " destination " << hex(destination);
    }
}

}  // namespace
}  // namespace velm

#include "replace/string_change.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/byte_classes.h"
#include "common/filter_settings.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::settings;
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

TEST_F(StringChangeTest, MatchesOnlyWholeCharacters) {
    const Row rows[] = {
        // A second byte is no character of its own: ア (0x83 0x41) keeps its A.
        {"A", "B", "\x83" "AA\r\n", "\x83" "AB\r\n"},
        {"A", "B", "\x83" "A\r\n", "\x83" "A\r\n"},
        {"A", "B", "\xf0" "AA" "\xfc" "A\r\n", "\xf0" "AB" "\xfc" "A\r\n"},  // the top of the lead range
        // A source that straddles two characters: あ's tail and か's lead.
        {"\xa9\x82", "X", "a\x82\xa9\x82\xe7z\r\n", "a\x82\xa9\x82\xe7z\r\n"},
        {"\xa9\x82\xe7", "X", "a\x82\xa9\x82\xe7z\r\n", "a\x82\xa9\x82\xe7z\r\n"},
        {"\x82\xe7", "X", "a\x82\xa9\x82\xe7z\r\n", "a\x82\xa9Xz\r\n"},
        {"\x82\xa9\x82\xe7", "X", "a\x82\xa9\x82\xe7z\r\n", "aXz\r\n"},
        // Boundaries come from the walk from the line's start: in a run of
        // lead-range bytes every other one starts a character.
        {"\x88\x88", "X", "\x88\x88\x88\x88\x88\r\n", "XX\x88\r\n"},
        {"\x88\x88", "X", "a\x88\x88\x88", "aX\x88"},
        {"\x88" "a", "X", "\x88\x88" "a\x88" "a", "\x88\x88" "aX"},
        // A source that ends in a lead byte without its partner ends at a
        // boundary only where it ends the line: the lead takes any byte
        // after it along, a CR too.
        {"\x82", "X", "ab\x82", "abX"},
        {"b\x82", "X", "ab\x82", "aX"},
        {"\x82", "X", "ab\x82\r\n", "ab\x82\r\n"},
        {"\x82", "X", "\x82" "a\x82", "\x82" "aX"},
        {"\x82", "X", "\x82\x82\x82", "\x82\x82X"},
        {"\x82", "X", "\x82\x82", "\x82\x82"},
        {"\x82\r", "X", "ab\x82\r\n", "abX\n"},
        // Half-width katakana are single-byte characters, matched anywhere
        // a character starts, and a lead byte may begin the source.
        {"\xb1", "X", "\xb1\x82\xb1\xb1\r\n", "X\x82\xb1X\r\n"},
        {"\x82\xa0", "X", "\x82\x82\xa0\x82\xa0\r\n", "\x82\x82\xa0X\r\n"},
        // Single-byte text is matched as before.
        {"ab", "X", "abab\x82\xa0" "ab\r\n", "XX\x82\xa0X\r\n"},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(set_string_change(settings, r.source, r.destination)) << r.source;
        EXPECT_EQ(hex(r.expected), hex(run_filter(apply_string_change, r.line)))
            << r.source << " -> " << r.destination << " in " << hex(r.line);
    }
}

TEST_F(StringChangeTest, OnePassJudgesTheBoundariesOfTheLineAsItWas) {
    // The first occurrence turns 0x88 a into 0x88 0x88: the next a now
    // follows a lead byte in the result, but it started a character in the
    // line the pass began with, so it is replaced too.
    ASSERT_TRUE(set_string_change(settings, "a", "\x88"));
    EXPECT_EQ(hex("\x88\x88\r\n"), hex(run_filter(apply_string_change, "aa\r\n")));
    // The next pass walks the changed line afresh: the 0x88 that led 0x88 c
    // now stands behind the new lead byte as its second byte.
    const auto twice = [](LineBuffer& line, FilterContext& context) {
        apply_string_change(line, context);
        ASSERT_TRUE(set_string_change(settings, "\x88\x88", "b"));
        apply_string_change(line, context);
    };
    EXPECT_EQ(hex("bc"), hex(run_filter(twice, "a\x88" "c")));
}

TEST_F(StringChangeTest, ChainWithTwoXAppliesThePairTwice) {
    ASSERT_TRUE(set_string_change(settings, "a", "aa"));
    const auto twice = [](LineBuffer& line, FilterContext& context) {
        apply_string_change(line, context);
        apply_string_change(line, context);
    };
    EXPECT_EQ(hex("aaaabaaaa\r\n"), hex(run_filter(twice, "aba\r\n")));
}

TEST_F(StringChangeTest, EscapesAreExpandedOnceAndTheTraceShowsThePairAsTyped) {
    ASSERT_TRUE(set_string_change(settings, "\\\\n", "[\\\\]"));
    EXPECT_EQ("\\\\n", settings.string_change.source);  // what the trace shows
    EXPECT_EQ("[\\\\]", settings.string_change.destination);
    // The first line and a later one are searched for the same backslash-n,
    // and it is replaced by one backslash in brackets.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hex("a[\\]b\n\r\n"), hex(run_filter(apply_string_change, "a\\nb\n\r\n"))) << i;
    }
}

TEST_F(StringChangeTest, EmptySourceIsRefusedAndNothingStored) {
    ASSERT_TRUE(set_string_change(settings, "old", "new"));
    EXPECT_FALSE(set_string_change(settings, "", "x"));
    EXPECT_FALSE(set_string_change(settings, "\\x00", "x"));
    EXPECT_FALSE(set_string_change(settings, "\\x00abc", "x"));
    // The pair before the refused ones is still the one in effect.
    EXPECT_EQ("old", settings.string_change.source);
    EXPECT_EQ("new", settings.string_change.destination);
    EXPECT_EQ("a new b\r\n", run_filter(apply_string_change, "a old b\r\n"));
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

/// Replaces the occurrences of s that begin and end at character boundaries,
/// found by walking the line character by character: the meaning of
/// replace_pair, written as plainly as possible.
std::string naive_replace(const std::string& line, const std::string& s, const std::string& d)
{
    std::vector<bool> boundary(line.size() + 1, false);
    for (size_t i = 0; i < line.size();) {
        boundary[i] = true;
        i += is_sjis_lead(static_cast<unsigned char>(line[i])) ? 2 : 1;
    }
    boundary[line.size()] = true;
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        if (boundary[i] && i + s.size() <= line.size() && boundary[i + s.size()] &&
            line.compare(i, s.size(), s) == 0) {
            out += d;
            i += s.size();
        } else {
            out += line[i++];
        }
    }
    return out;
}

TEST_F(StringChangeTest, AgreesWithTheCharacterWalkOnRandomLines) {
    std::mt19937 rng(12345);
    const auto random_text = [&rng](size_t max_length, const std::string& alphabet) {
        std::string s(std::uniform_int_distribution<size_t>(0, max_length)(rng), ' ');
        for (char& c : s)
            c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
        return s;
    };
    // Lead bytes, bytes that are a lead or a second byte, half-width katakana
    // and ASCII, so that sources meet the line across character boundaries.
    const std::string mixed = "ab\x82\x88\xa0\xb1\xe0";
    FilterContext context(settings);
    for (int round = 0; round < 30000; ++round) {
        std::string line;
        std::string source;
        if (round % 10 == 0) {
            // Long runs, and long sources taken from the line itself, so
            // that candidates overlap and the fallback searches take over.
            line = random_text(3000, round % 20 == 0 ? "aaaaaaab" : "\x88\x88\x88\x88\x88\x88" "a");
            const size_t at = std::uniform_int_distribution<size_t>(0, line.size())(rng);
            source = line.substr(at, std::uniform_int_distribution<size_t>(1, 60)(rng));
        } else {
            line = random_text(40, mixed);
            source = random_text(4, mixed);
        }
        if (source.empty())
            source = "a";
        const std::string destination = random_text(4, "abc\x82");
        LineBuffer buffer;
        buffer.assign(reinterpret_cast<const unsigned char*>(line.data()), line.size());
        replace_pair(buffer, context, source, destination);
        ASSERT_EQ(hex(naive_replace(line, source, destination)),
                  hex(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size())))
            << "line " << hex(line) << " source " << hex(source) << " destination " << hex(destination);
    }
}

TEST_F(StringChangeTest, RunOfRejectedCandidatesStillFindsTheOccurrences) {
    // A periodic source matches the bytes at every second position of a run
    // of 0x88 a pairs, always from a second byte; the search hands over to
    // its linear scan, which must find the same occurrences in what follows
    // the run: copies of the source (some behind a lead byte) in random text.
    std::mt19937 rng(4141);
    const auto pick = [&rng](size_t low, size_t high) { return std::uniform_int_distribution<size_t>(low, high)(rng); };
    const std::string tails[] = {"a", "ab", "a\x82", "a\x88\x40", "aa"};
    const std::string filler = "ab\x82\x88\x40";
    FilterContext context(settings);
    for (int round = 0; round < 300; ++round) {
        std::string source;
        for (size_t i = pick(3, 60); i > 0; --i)
            source += "a\x88";
        source += tails[round % 5];
        std::string line;
        for (size_t i = pick(300, 3000); i > 0; --i)
            line += "\x88" "a";
        for (size_t i = pick(0, 8); i > 0; --i) {
            for (size_t j = pick(0, 6); j > 0; --j)
                line += filler[pick(0, filler.size() - 1)];
            line += source;
        }
        LineBuffer buffer;
        buffer.assign(reinterpret_cast<const unsigned char*>(line.data()), line.size());
        replace_pair(buffer, context, source, "X");
        ASSERT_EQ(hex(naive_replace(line, source, "X")),
                  hex(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size())))
            << "line " << hex(line) << " source " << hex(source);
    }

    std::string source;
    for (int i = 0; i < 50; ++i)
        source += "a\x88";
    source += "a";
    std::string run;
    for (int i = 0; i < 5000; ++i)
        run += "\x88" "a";
    const std::string line = run + "b" + source + "\x88\x40" + source;
    LineBuffer buffer;
    buffer.assign(reinterpret_cast<const unsigned char*>(line.data()), line.size());
    replace_pair(buffer, context, source, "X");
    EXPECT_EQ(hex(run + "bX\x88\x40X"), hex(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size())));
}

}  // namespace
}  // namespace velm

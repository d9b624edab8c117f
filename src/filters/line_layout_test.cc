#include "filters/line_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/byte_classes.h"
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
using test::LineLength;

TEST(WrapLine, BreaksSoThatNoPieceIsLongerAndNoCharacterIsSplit) {
    test::expect_line_length_cases(wrap_line, {
        {4, {"abcdefghij\r\n", "abcd\r\nefgh\r\nij\r\n"}},
        {4, {"abcdefgh", "abcd\r\nefgh"}},  // no break after the last character
        {4, {"", ""}},
        // A double-byte character that would start in the last column moves on;
        // one that starts a column earlier fills the piece.
        {5, {"abcd\x83\x41" "e\r\n", "abcd\r\n\x83\x41" "e\r\n"}},
        {6, {"abcd\x83\x41" "e\r\n", "abcd\x83\x41\r\ne\r\n"}},
        {4, {"\x82\xa0\x82\xa2\x82\xa4\r\n", "\x82\xa0\x82\xa2\r\n\x82\xa4\r\n"}},
        {4, {"a\x82\xa0\x82\xa2\r\n", "a\x82\xa0\r\n\x82\xa2\r\n"}},
        // The top of the lead range, 0xF0-0xFC, leads too.
        {4, {"a\xf0\x40\xfc\x40" "b\r\n", "a\xf0\x40\r\n\xfc\x40" "b\r\n"}},
        // A second byte in the lead range still belongs to its lead.
        {3, {"\x88\x88\x88\x88" "a", "\x88\x88\r\n\x88\x88" "a"}},
        // Half-width katakana are single bytes.
        {4, {"\xb1\xb2\xb3\xb4\xb5\r\n", "\xb1\xb2\xb3\xb4\r\n\xb5\r\n"}},
        // A lead byte that ends the line is a double-byte character, break
        // before it included.
        {3, {"abc\x82", "abc\r\n\x82"}},
        {4, {"abc\x82", "abc\r\n\x82"}},
        {5, {"abc\x82", "abc\x82"}},
        {1, {"a\x82", "a\r\n\x82"}},
        // Length 1: a break before every double-byte character and before every
        // single byte except the first; 0 or less: before every character.
        {1, {"\x82\xa0" "a", "\r\n\x82\xa0\r\na"}},
        {0, {"\x82\xa0", "\r\n\x82\xa0"}},
        {-1, {"ab", "\r\na\r\nb"}},
        {0, {"", ""}},
        {32767, {std::string(1023, 'x'), std::string(1023, 'x')}},
    });
}

TEST(WrapLine, LeavesTheLineEndOutOfTheCountAndUnbroken) {
    test::expect_line_length_cases(wrap_line, {
        // A text of length - 1 or length bytes fits: the line stays as it is.
        {5, {"abc\r\n", "abc\r\n"}},
        {5, {"abcd\r\n", "abcd\r\n"}},
        {5, {"abcde\r\n", "abcde\r\n"}},
        {5, {"abcdef\r\n", "abcde\r\nf\r\n"}},
        {20, {std::string(19, 'x') + "\r\n", std::string(19, 'x') + "\r\n"}},
        {20, {std::string(20, 'x') + "\r\n", std::string(20, 'x') + "\r\n"}},
        {4, {"abcdefgh\r\n", "abcd\r\nefgh\r\n"}},  // no empty piece before the line end
        // The line end follows the last piece: a CR or LF alone too.
        {3, {"abcd\r", "abc\r\nd\r"}},
        {3, {"abcd\n", "abc\r\nd\n"}},
        {3, {"abc\r", "abc\r"}},
        {3, {"abc\n", "abc\n"}},
        // A lead byte that ends the text stands alone, counted as two; it
        // never takes the CR of the line end as its second byte.
        {80, {"ab\x82\r\n", "ab\x82\r\n"}},
        {4, {"ab\x82\r\n", "ab\x82\r\n"}},
        {3, {"ab\x82\r\n", "ab\r\n\x82\r\n"}},
        {4, {"abc\x82\r\n", "abc\r\n\x82\r\n"}},
        {3, {"ab\x82\r", "ab\r\n\x82\r"}},
        // A CR or LF inside the text counts like any byte and resets nothing;
        // only the last two bytes (CR LF) or the last byte are the line end.
        {3, {"a\rbc\r\n", "a\rb\r\nc\r\n"}},
        {2, {"ab\n\r\n", "ab\r\n\n\r\n"}},
        {2, {"ab\r\r", "ab\r\n\r\r"}},
        {2, {"\x82\r\n", "\x82\r\n"}},
        // Length 1 and 0: breaks only before the characters of the text.
        {1, {"ab\x82\xa0" "c\r\n", "a\r\nb\r\n\x82\xa0\r\nc\r\n"}},
        {0, {"ab\r\n", "\r\na\r\nb\r\n"}},
        {0, {"\r\n", "\r\n"}},
        {0, {"\n", "\n"}},
        {0, {"\r\r\n", "\r\n\r\r\n"}},
        {1, {"\r\r\n", "\r\r\n"}},
    });
}

TEST(WrapLine, KeepsEveryByteOfAPieceThatNearlyTriples) {
    // A full 1023-byte piece with line length 0 or 1 gets a break before
    // (nearly) every byte: about three times its size, all of it kept.
    const std::string piece(1023, 'k');
    std::string before_every;
    for (char c : piece)
        before_every += std::string("\r\n") + c;
    std::string double_bytes;
    std::string double_bytes_broken;
    for (int i = 0; i < 511; ++i) {
        double_bytes += "\x82\xa0";
        double_bytes_broken += "\r\n\x82\xa0";
    }
    double_bytes += "\x82";
    double_bytes_broken += "\r\n\x82";

    const test::NumberCase cases[] = {
        {0, {piece, before_every}},
        {1, {piece, before_every.substr(2)}},
        {1, {double_bytes, double_bytes_broken}},
    };
    for (const test::NumberCase& row : cases) {
        LineLength length(row.number);
        bool cut = true;
        EXPECT_EQ(hex(row.c.expected), hex(run_filter(wrap_line, row.c.input, settings, &cut))) << row.number;
        EXPECT_FALSE(cut) << row.number;
    }
    EXPECT_EQ(size_t{3069}, before_every.size());
}

TEST(WrapLine, MatchesTheCharacterByCharacterRuleOnMixedLines) {
    // The filter copies whole pieces between breaks; on any line it must give
    // the bytes of the plain character-by-character rule.
    std::mt19937 random(1220);
    const char alphabet[] = {'a', 'a', 'a', '\r', '\n', ' ', '\x82', '\xa0', '\xe0', '\xfc', '\xb1', '\x40'};
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        const size_t n = random() % 40;
        for (size_t i = 0; i < n; ++i)
            line += alphabet[random() % sizeof alphabet];
        const int16_t l = static_cast<int16_t>(static_cast<int>(random() % 14) - 1);
        LineLength length(l);
        ASSERT_EQ(hex(reference::wrap(line, l).bytes), hex(run_filter(wrap_line, line)))
            << "line length " << l << ": " << hex(line);
    }
}

TEST(WrapLine, MatchesTheCharacterByCharacterRuleOnLongLines) {
    // The filter jumps to the column where a break can come and judges the
    // character boundary there from the lead-range bytes before it; long
    // runs of lead-range bytes (second bytes in the lead range too) and
    // lengths up to beyond the line test that judgement.
    std::mt19937 random(8080);
    const char alphabet[] = {'a', '\x82', '\x88', '\x9f', '\xe0', '\xfc', '\x81', '\x40', '\xa0', '\xb1', '\r', '\n', '\x80', '\xfd'};
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        const size_t n = random() % 300;
        const size_t kinds = 1 + random() % sizeof alphabet;  // some lines nearly all lead bytes
        for (size_t i = 0; i < n; ++i)
            line += alphabet[random() % kinds];
        const int16_t l = static_cast<int16_t>(random() % 90);
        LineLength length(l);
        ASSERT_EQ(hex(reference::wrap(line, l).bytes), hex(run_filter(wrap_line, line)))
            << "line length " << l << ": " << hex(line);
    }
}

TEST(CenterLine, PutsHalfTheShortfallRoundedDownBeforeTheLine) {
    test::expect_line_length_cases(center_line, {
        {10, {"abc\r\n", spaces(2) + "abc\r\n"}},  // odd shortfall: 2, not 3
        {11, {"abc\r\n", spaces(3) + "abc\r\n"}},
        {10, {"abc", spaces(3) + "abc"}},
        {9, {"\x82\xa0\r\n", spaces(2) + "\x82\xa0\r\n"}},
        {10, {"abcdefg\r\n", "abcdefg\r\n"}},  // one short: no indent
        {10, {"abcdefgh\r\n", "abcdefgh\r\n"}},
        {10, {"abcdefghij\r\n", "abcdefghij\r\n"}},
        {10, {"  ab\r\n", spaces(2) + "  ab\r\n"}},  // blanks already there count
        {10, {"", spaces(5)}},
        {11, {"", spaces(5)}},
        {0, {"", ""}},
        {-3, {"", ""}},
        {32767, {"", spaces(16383)}},
        {32767, {"abc\r\n", spaces(16381) + "abc\r\n"}},
        {32767, {std::string(1023, 'q'), spaces(15872) + std::string(1023, 'q')}},
    });
}

TEST(RightAlignLine, PutsTheWholeShortfallBeforeTheLine) {
    test::expect_line_length_cases(right_align_line, {
        {10, {"abc\r\n", spaces(5) + "abc\r\n"}},
        {11, {"abc\r\n", spaces(6) + "abc\r\n"}},
        {10, {"abc", spaces(7) + "abc"}},
        {9, {"\x82\xa0\r\n", spaces(5) + "\x82\xa0\r\n"}},
        {10, {"abcdefg\r\n", " abcdefg\r\n"}},
        {10, {"abcdefgh\r\n", "abcdefgh\r\n"}},
        {10, {"abcdefghij\r\n", "abcdefghij\r\n"}},
        {10, {"", spaces(10)}},
        {0, {"", ""}},
        {-3, {"ab", "ab"}},
        {32767, {"", spaces(32767)}},
        {32767, {"abc\r\n", spaces(32762) + "abc\r\n"}},
        {32767, {std::string(1023, 'q'), spaces(31744) + std::string(1023, 'q')}},
    });
}

}  // namespace
}  // namespace velm

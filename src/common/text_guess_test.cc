#include "common/text_guess.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace velm {
namespace {

BlockGuess guess(const std::string& s, TextEncoding encoding = TextEncoding::kShiftJis)
{
    return guess_text(reinterpret_cast<const unsigned char*>(s.data()), s.size(), encoding);
}

struct GuessCase {
    std::string bytes;
    TextGuess expected;
};

void expect_guesses(const std::vector<GuessCase>& cases)
{
    for (const GuessCase& c : cases)
        EXPECT_EQ(static_cast<int>(c.expected), static_cast<int>(guess(c.bytes).kind)) << test::hex(c.bytes);
}

// "日本語のテキスト" in UTF-8, Shift-JIS and EUC-JP.
const std::string kUtf8Text = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad";
const std::string kSjisText = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67";
const std::string kEucText = "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xc6\xa5\xad\xa5\xb9\xa5\xc8";

TEST(GuessText, TellsUnicodeTextFromShiftJis) {
    expect_guesses({
        {kUtf8Text + "\n", TextGuess::kUtf8},
        {"plain ASCII text\n", TextGuess::kText},  // valid UTF-8, but no multi-byte character
        {"\xc3\xa9\xc3\xa9\xc3\xa9", TextGuess::kText},  // three are not enough
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xf0\x9f\x98\x80", TextGuess::kUtf8},
        {kSjisText + "\r\n", TextGuess::kText},
        {kUtf8Text + kSjisText, TextGuess::kText},          // one invalid byte anywhere: not UTF-8
        {kUtf8Text + "\xe3\x81", TextGuess::kUtf8},         // a character cut by the end is left out
        {std::string("\xff\xfe" "a\0\x1a\0", 6), TextGuess::kUtf16},  // its NUL bytes make it no binary
        {std::string("\xfe\xff\0a\0b", 6), TextGuess::kUtf16},
        {"\xff", TextGuess::kText},
        {"", TextGuess::kText},
        // Overlong forms, surrogates and code points past U+10FFFF are no
        // UTF-8.
        {"\xc0\xaf\xc0\xaf\xc0\xaf\xc0\xaf", TextGuess::kText},
        {"\xe0\x80\xaf\xe0\x80\xaf\xe0\x80\xaf\xe0\x80\xaf", TextGuess::kText},
        {"\xed\xa0\x80\xed\xa0\x80\xed\xa0\x80\xed\xa0\x80", TextGuess::kText},
        {"\xf4\x90\x80\x80\xf4\x90\x80\x80\xf4\x90\x80\x80\xf4\x90\x80\x80", TextGuess::kText},
        {"\xe3\x81\xe3\x81\xe3\x81\xe3\x81\xe3\x81", TextGuess::kText},  // a third byte missing inside
    });
}

TEST(GuessText, TellsEucJpFromShiftJis) {
    expect_guesses({
        {kEucText + "\n", TextGuess::kEucJp},
        // Four double-byte characters are enough, three are not.
        {"\xb4\xc1\xbb\xfa\xa4\xab\xa4\xca", TextGuess::kEucJp},
        {"\xb4\xc1\xbb\xfa\xa4\xab", TextGuess::kText},
        // Without a byte of 0xE0 or above, as "あいうえ" is, it may as well be
        // half-width katakana in Shift-JIS.
        {"\xa4\xa2\xa4\xa4\xa4\xa6\xa4\xa8", TextGuess::kText},
        // Shift-JIS text of half-width katakana alone, and real Shift-JIS.
        {"\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xdf\xa1", TextGuess::kText},
        {kSjisText, TextGuess::kText},
        // One byte that begins no EUC-JP character anywhere: not EUC-JP.
        {kEucText + "\x82\xa0", TextGuess::kText},
        {kEucText + "\xff", TextGuess::kText},
        {kEucText + "\xa4" "a", TextGuess::kText},  // a second byte below 0xA1
        // Half-width katakana (0x8E and 0xA1-0xDF) and JIS X 0212 (0x8F and
        // two bytes) are EUC-JP characters, but count for none of the four.
        {kEucText + "\x8e\xb1\x8f\xb0\xa1", TextGuess::kEucJp},
        {"\x8e\xb1\x8e\xb2\x8f\xe0\xa1\x8f\xb0\xa1\x8f\xb0\xa1\xb4\xc1", TextGuess::kText},
        {kEucText + "\x8e\xe0", TextGuess::kText},  // no half-width katakana
        {kEucText + "\x8f\xb0", TextGuess::kEucJp},  // cut by the end: left out
    });
}

TEST(GuessText, BinaryByANulOrByControlCodes) {
    // 99 bytes of text around one control code is one in a hundred: text; a
    // second makes it binary.
    const std::string ninety_eight(98, 'a');
    expect_guesses({
        {ninety_eight + "\x01" "a", TextGuess::kText},
        {ninety_eight + "\x01\x01", TextGuess::kBinaryControls},
        {ninety_eight + "\x0b\x7f", TextGuess::kBinaryControls},  // VT and DEL count
        {std::string(90, 'a') + "\x1f\x1e\x1d\x1c\x19\x18\x17\x16\x15\x14", TextGuess::kBinaryControls},
        // TAB, CR, LF, FF, ESC, BS and Ctrl-Z are text.
        {kSjisText + "\t\r\n\f\x1b[1m\b\x1a\t\r\n\f\x1b\b\x1a\x1a\x1a", TextGuess::kText},
        // A NUL, however few, before UTF-8 or EUC-JP is looked for.
        {kUtf8Text + std::string(1, '\0'), TextGuess::kBinaryNul},
        {std::string(1000, 'a') + std::string(1, '\0') + kEucText, TextGuess::kBinaryNul},
        // The header of a program and of a compressed file.
        {std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3e\0", 20), TextGuess::kBinaryNul},
        {std::string("\x1f\x8b\x08\x08\x3c\x9e\x5a\x65\x00\x03", 10), TextGuess::kBinaryNul},
    });
    // The place of the first NUL, counted from 1.
    EXPECT_EQ(1u, guess(std::string("\0a\0", 3)).nul_at);
    EXPECT_EQ(8u, guess(std::string("\x7f" "ELF\x02\x01\x01\0\0", 9)).nul_at);
    const BlockGuess controls = guess(std::string(180, 'a') + "\x01\x02\x03");
    EXPECT_EQ(3u, controls.control_codes);
    EXPECT_EQ(183u, controls.looked_at);
}

TEST(GuessText, LooksAtTheFirstBlockOnly) {
    // Past the block anything may follow; a character across its end is
    // left out, not counted as invalid.
    // Two ASCII bytes, then three-byte characters: one of them begins two
    // bytes before the end of the block.
    std::string text = "aa";
    while (text.size() < kTextGuessBlock + 100)
        text += "\xe3\x81\x82";
    ASSERT_EQ(2u, (kTextGuessBlock - 2) % 3);
    EXPECT_EQ(static_cast<int>(TextGuess::kUtf8), static_cast<int>(guess(text + "\x82\xa0 shift-jis after").kind));
    const std::string block(kTextGuessBlock, 'a');
    expect_guesses({
        {block + "\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82", TextGuess::kText},
        {block + kEucText, TextGuess::kText},
        {block + std::string(1, '\0'), TextGuess::kText},
        {block + std::string(1000, '\x01'), TextGuess::kText},
        // An EUC-JP character across the end of the block is left out.
        {std::string(kTextGuessBlock - 17, 'a') + kEucText + "\xa4\xa2", TextGuess::kEucJp},
    });
    EXPECT_EQ(kTextGuessBlock, guess(block + "more").looked_at);
}

TEST(GuessText, ReasonsAsTheMessagesGiveThem) {
    EXPECT_EQ("binary: a NUL byte at byte 1001", guess_reason(guess(std::string(1000, 'a') + std::string(1, '\0'))));
    EXPECT_EQ("binary: 3 of its first 183 bytes are control codes",
              guess_reason(guess(std::string(180, 'a') + "\x01\x02\x03")));
    EXPECT_EQ("UTF-16: a byte order mark", guess_reason(guess("\xff\xfe" "a")));
    EXPECT_EQ("it looks like UTF-8", guess_reason(guess(kUtf8Text)));
    EXPECT_EQ("it looks like EUC-JP", guess_reason(guess(kEucText)));
    EXPECT_EQ("", guess_reason(guess(kSjisText)));
    EXPECT_STREQ("Shift-JIS", encoding_name(TextEncoding::kShiftJis));
}

}  // namespace
}  // namespace velm

#include "common/text_guess.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace velm {
namespace {

TextGuess guess(const std::string& s)
{
    return guess_text(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

struct GuessCase {
    std::string bytes;
    TextGuess expected;
};

TEST(GuessText, TellsUnicodeTextFromShiftJis) {
    // "日本語のテキスト" in UTF-8, and in Shift-JIS.
    const std::string utf8 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad";
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67";
    const GuessCase cases[] = {
        {utf8 + "\n", TextGuess::kUtf8},
        {"plain ASCII text\n", TextGuess::kShiftJis},  // valid UTF-8, but no multi-byte character
        {"\xc3\xa9\xc3\xa9\xc3\xa9", TextGuess::kShiftJis},  // three are not enough
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xf0\x9f\x98\x80", TextGuess::kUtf8},
        {sjis + "\r\n", TextGuess::kShiftJis},
        {utf8 + sjis, TextGuess::kShiftJis},               // one invalid byte anywhere: not UTF-8
        {utf8 + "\xe3\x81", TextGuess::kUtf8},             // a character cut by the end is left out
        {"\xff\xfe" "a\0b\0", TextGuess::kUtf16},
        {"\xfe\xff\0a\0b", TextGuess::kUtf16},
        {"\xff", TextGuess::kShiftJis},
        {"", TextGuess::kShiftJis},
        // Overlong forms, surrogates and code points past U+10FFFF are no
        // UTF-8.
        {"\xc0\xaf\xc0\xaf\xc0\xaf\xc0\xaf", TextGuess::kShiftJis},
        {"\xe0\x80\xaf\xe0\x80\xaf\xe0\x80\xaf\xe0\x80\xaf", TextGuess::kShiftJis},
        {"\xed\xa0\x80\xed\xa0\x80\xed\xa0\x80\xed\xa0\x80", TextGuess::kShiftJis},
        {"\xf4\x90\x80\x80\xf4\x90\x80\x80\xf4\x90\x80\x80\xf4\x90\x80\x80", TextGuess::kShiftJis},
        {"\xe3\x81\xe3\x81\xe3\x81\xe3\x81\xe3\x81", TextGuess::kShiftJis},  // a third byte missing inside
        // Half-width katakana in Shift-JIS (single bytes 0xA1-0xDF).
        {"\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8", TextGuess::kShiftJis},
    };
    for (const GuessCase& c : cases)
        EXPECT_EQ(static_cast<int>(c.expected), static_cast<int>(guess(c.bytes))) << test::hex(c.bytes);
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
    EXPECT_EQ(static_cast<int>(TextGuess::kUtf8), static_cast<int>(guess(text + "\x82\xa0 shift-jis after")));
    const std::string late = std::string(kTextGuessBlock, 'a') + "\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82";
    EXPECT_EQ(static_cast<int>(TextGuess::kShiftJis), static_cast<int>(guess(late)));
}

}  // namespace
}  // namespace velm

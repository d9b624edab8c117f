#include "filters/japanese_wrap.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/byte_classes.h"
#include "support/reference_models.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::hex;
using test::LineLength;
using test::run_filter;
using test::settings;

struct WrapCase {
    int16_t length;
    std::string input;
    std::string expected;
};

TEST(JapaneseWrap, EachRuleAndWhereItStops) {
    // What each piece shows, in UTF-8, with | for the CR LF put in.
    const WrapCase cases[] = {
        {6, "\x82\xa0\x82\xa2\x82\xa4\x81" "B\x82\xa6\x82\xa8", "\x82\xa0\x82\xa2\x82\xa4\x81" "B\r\n\x82\xa6\x82\xa8"},  // a character that may not begin a piece hangs: あいう。 | えお
        {6, "\x82\xa0\x82\xa2\x82\xa4\x81" "B\x81v\x82\xa6\x82\xa8", "\x82\xa0\x82\xa2\r\n\x82\xa4\x81" "B\x81v\r\n\x82\xa6\x82\xa8"},  // two of them: the break goes before the character they follow: あい | う。」 | えお
        {4, "\xb1\xb2\xb3\xb4\xaf\xb6", "\xb1\xb2\xb3\xb4\xaf\r\n\xb6"},  // half-width: one hangs: ｱｲｳｴｯ | ｶ
        {4, "\xb1\xb2\xb3\xb4\xa1\xa3\xb6", "\xb1\xb2\xb3\r\n\xb4\xa1\xa3\xb6"},  // half-width: two of them: ｱｲｳ | ｴ｡｣ｶ
        {6, "\x82\xa0\x82\xa2\x82\xa4\x82\xc1\x82\xa6", "\x82\xa0\x82\xa2\x82\xa4\x82\xc1\r\n\x82\xa6"},  // small kana: あいうっ | え
        {4, "\x82\xa0\x82\xa2\x81" "A\x82\xa4", "\x82\xa0\x82\xa2\x81" "A\r\n\x82\xa4"},  // a hanging double-byte character goes two bytes past the length: あい、 | う
        {6, "\x81u\x82\xa4\x82\xa6\x81v", "\x81u\x82\xa4\x82\xa6\x81v"},  // the last character hangs without a break: 「うえ」
        {4, "\x82\xa0\x81v\x81v\x81v\x81v", "\x82\xa0\x81v\r\n\x81v\x81v\x81v"},  // nowhere to move: the break stays where w makes it: あ」 | 」」」
        {6, "\x82\xa0\x82\xa2\x81u\x82\xa4\x82\xa6\x81v", "\x82\xa0\x82\xa2\r\n\x81u\x82\xa4\x82\xa6\x81v"},  // an opening bracket never ends a piece: あい | 「うえ」
        {8, "abc (hello)", "abc \r\n(hello)"},  // nor one at the start of a run: abc  | (hello)
        {8, "abc hello world", "abc \r\nhello \r\nworld"},  // a word that fits goes to the next piece: abc  | hello  | world
        {6, "ab don't", "ab \r\ndon't"},  // marks inside a run: ab  | don't
        {4, "ab 3.14", "ab \r\n3.14"},  // a full stop inside a run: ab  | 3.14
        {4, "ab abcdefgh", "ab a\r\nbcde\r\nfgh"},  // a run longer than the length is split as w splits it: ab a | bcde | fgh
        {5, "hello, world", "hello, \r\nworld"},  // the comma that ends a run hangs, the blank after it too: hello,  | world
        {5, "abcde   fgh", "abcde   \r\nfgh"},  // blanks at a break stay before it: abcde    | fgh
        {5, "ab cd ))", "ab \r\ncd ))"},  // blanks, then what may not begin a piece: the break goes before what the blanks follow: ab  | cd ))
        {5, "\x82\xa0\x82\xa2 \x81[\x81[", "\x82\xa0\r\n\x82\xa2 \x81[\x81["},  // the same in double-byte text: あ | い ーー
        {10, "I like it. Next", "I like it. \r\nNext"},  // the blank after a run stays before the break: I like it.  | Next
        {6, "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab", "\x82\xa0\x82\xa2\x82\xa4\r\n\x82\xa6\x82\xa8\x82\xa9\r\n\x82\xab"},  // a line of only kana: あいう | えおか | き
        {4, "\xb1\xb2\xb3\xb4\xb5\xb6", "\xb1\xb2\xb3\xb4\r\n\xb5\xb6"},  // half-width kana are one byte: ｱｲｳｴ | ｵｶ
        {5, "abcd\x82\xa0", "abcd\r\n\x82\xa0"},  // a double-byte character is never split: abcd | あ
        {10, "\x82\xa0\x82\xa2\x82\xa4", "\x82\xa0\x82\xa2\x82\xa4"},  // shorter than the length: あいう
        {10, "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8", "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8"},  // as long as the length: あいうえお
        {6, "\x82\xa0\x82\xa2\x82\xa4\r\n", "\x82\xa0\x82\xa2\x82\xa4\r\n"},  // the line end is not counted: あいう
        {6, "\x82\xa0\x82\xa2\x82\xa4\x81" "B\x82\xa6\x82\xa8\r\n", "\x82\xa0\x82\xa2\x82\xa4\x81" "B\r\n\x82\xa6\x82\xa8\r\n"},  // the line end follows the last piece: あいう。 | えお
        {0, "\x82\xa0\x81" "A\x82\xa2", "\x82\xa0\x81" "A\r\n\x82\xa2"},  // length 0: one character a piece, and no empty one: あ、 | い
        {1, "a\x82\xa0" "b", "a\r\n\x82\xa0\r\nb"},  // length 1: a | あ | b
    };
    for (const WrapCase& c : cases) {
        LineLength length(c.length);
        EXPECT_EQ(hex(c.expected), hex(run_filter(wrap_japanese_line, c.input))) << c.length << ": " << hex(c.input);
    }
}

TEST(JapaneseWrap, RunsOfAsciiAndDoubledLeadersStayWholeWhereTheyFit) {
    // What each piece shows, with | for the CR LF put in.
    const WrapCase cases[] = {
        // Every ASCII character but the blank is part of the run: names,
        // paths, addresses and numbers go to the next piece whole.
        {14, "see groff_font(5) now", "see \r\ngroff_font(5) \r\nnow"},  // see  | groff_font(5)  | now
        {20, "files in /usr/share/groff here", "files in \r\n/usr/share/groff \r\nhere"},
        {10, "total 1,000,000 yen", "total \r\n1,000,000 \r\nyen"},
        {20, "write user@example.com now", "write \r\nuser@example.com now"},
        {6, "ab \x1b[1mX", "ab \r\n\x1b[1mX"},  // control codes are ASCII too: an escape sequence stays whole
        {16, "\x90\xdd\x92\xe8\x82\xcd/etc/velmrc\x82\xc9", "\x90\xdd\x92\xe8\x82\xcd\r\n/etc/velmrc\x82\xc9"},  // 設定は | /etc/velmrcに
        // The line end is not part of the run; a CR inside the line is,
        // like any other ASCII character.
        {14, "see groff_font(5)\r\n", "see \r\ngroff_font(5)\r\n"},
        {12, "groff_font(5)\r\n", "groff_font(5)\r\n"},  // ) hangs before the line end: no break
        {6, "ab cd\ref", "ab \r\ncd\ref"},
        // A longer run is split where w splits it, also with a length of 1.
        {1, "a,b", "a\r\n,\r\nb"},
        {14, "mail user@example.com", "mail user@exam\r\nple.com"},
        {14, "see /usr/share/groff", "see /usr/share\r\n/groff"},
        // A run that ends with a character that may not begin a piece: the
        // character hangs and the run stays in the piece, or, one past the
        // length, the run goes to a piece of its own and hangs there.
        {8, "ab hello, x", "ab hello, \r\nx"},
        {6, "\x82\xa0\x82\xa2(x)", "\x82\xa0\x82\xa2(x)"},  // あい(x): ) hangs, no break
        {13, "see groff_font(5), now", "see \r\ngroff_font(5), \r\nnow"},
        // ... but not where what follows may not begin a piece either:
        // nowhere to move, the break stays where w makes it.
        {5, "hello,\x81v", "hello\r\n,\x81v"},  // hello | ,」
        // A run that begins with a character that may not begin a piece
        // takes the character before it along.
        {6, "\x82\xa0\x82\xa2\x82\xa4)x", "\x82\xa0\x82\xa2\r\n\x82\xa4)x"},  // あい | う)x
        // An opening bracket before a run goes with it; with nothing before
        // the bracket the run is split where w splits it.
        {8, "\x82\xa0\x82\xa2\x81uvelm", "\x82\xa0\x82\xa2\r\n\x81uvelm"},                    // あい | 「velm
        {6, "\x81uvelmrc\x81v", "\x81uvelm\r\nrc\x81v"},                                        // 「velm | rc」
        // Blanks at a break stay before it, and a run behind them that
        // begins with what may not begin a piece moves the break back.
        {6, "ab cd ),x", "ab \r\ncd ),x"},
        // The leaders ‥ … and the dash —, doubled or more, stay together;
        // two different ones may be broken between.
        {6, "\x82\xa0\x82\xa2\x81\x63\x81\x63", "\x82\xa0\x82\xa2\r\n\x81\x63\x81\x63"},  // あい | ……
        {6, "\x82\xa0\x82\xa2\x81\x64\x81\x64", "\x82\xa0\x82\xa2\r\n\x81\x64\x81\x64"},  // あい | ‥‥
        {6, "\x82\xa0\x82\xa2\x81\x5c\x81\x5c", "\x82\xa0\x82\xa2\r\n\x81\x5c\x81\x5c"},  // あい | ——
        {6, "\x82\xa0\x81\x5c\x81\x5c\x81\x5c\x82\xa2", "\x82\xa0\r\n\x81\x5c\x81\x5c\x81\x5c\r\n\x82\xa2"},  // あ | ——— | い
        {6, "\x82\xa0\x82\xa2\x81\x63\x81\x64", "\x82\xa0\x82\xa2\x81\x63\r\n\x81\x64"},  // あい… | ‥
        {6, "\x82\xa0\x82\xa2\x81\x63\x81\x63\x81\x42", "\x82\xa0\x82\xa2\r\n\x81\x63\x81\x63\x81\x42"},  // あい | ……。
        {6, "\x82\xa0\x82\xa2\x81u\x81\x63\x81\x63", "\x82\xa0\x82\xa2\r\n\x81u\x81\x63\x81\x63"},  // あい | 「……
        {5, "\x82\xa0\x81\x63\x81\x63\x81\x63", "\x82\xa0\x81\x63\r\n\x81\x63\x81\x63"},  // longer than the length: あ… | ……
        {5, "ab\x81\x63\x81\x63" "cd", "ab\r\n\x81\x63\x81\x63\r\ncd"},  // ab | …… | cd
    };
    for (const WrapCase& c : cases) {
        LineLength length(c.length);
        EXPECT_EQ(hex(c.expected), hex(run_filter(wrap_japanese_line, c.input))) << c.length << ": " << hex(c.input);
    }
}

/// Shift-JIS characters and words of the kinds the rules tell apart: kana and
/// kanji, punctuation that may not begin a piece, brackets that may not end
/// one, small kana, ASCII words, marks and control codes, the leaders and the
/// dash, half-width kana, blanks, a CR and a lone lead byte.
const char* const kPieces[] = {
    "\x82\xa0", "\x8a\xbf", "\x83\x4a", "\x81\x41", "\x81\x42", "\x81\x75", "\x81\x76", "\x81\x69",
    "\x81\x6a", "\x82\xc1", "\x81\x5b", "\x81\x40", "ab", "don't", "3.14", "-", ".", "'", ",", "(",
    ")", "x", " ", "\t", "\xb1", "\xaf", "\xa2", "\xa3", "\xa1", "\xde", "\r", "\x82",
    "groff_font(5)", "/", "@", "\x01", "!", "\x81\x63", "\x81\x64", "\x81\x5c",
};

TEST(JapaneseWrap, EqualsItsModelOnRandomLines) {
    std::mt19937 random(40);
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        for (int n = random() % 14; n > 0; --n)
            line += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
        if (random() % 3 == 0)
            line += "\r\n";
        LineLength length(static_cast<int16_t>(random() % 12));
        EXPECT_EQ(hex(reference::japanese_wrap(line, settings.line_length).bytes),
                  hex(run_filter(wrap_japanese_line, line)))
            << settings.line_length << ": " << hex(line);
    }
    // Longer lines and lengths, with long runs of one piece (a word, closing
    // brackets, small kana): the walk that begins shortly before the break
    // and the one over the whole piece must agree.
    for (int round = 0; round < 1500; ++round) {
        std::string line;
        for (int n = random() % 200; n > 0; --n) {
            const char* piece = kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
            for (int repeat = random() % 6 == 0 ? random() % 90 : 1; repeat > 0; --repeat)
                line += piece;
        }
        LineLength length(static_cast<int16_t>(2 + random() % 150));
        EXPECT_EQ(hex(reference::japanese_wrap(line, settings.line_length).bytes),
                  hex(run_filter(wrap_japanese_line, line)))
            << settings.line_length << ": " << hex(line);
    }
}

// The property check: prose of many lengths, made of sentences the way
// Japanese text mixes kana, kanji, punctuation, brackets, ASCII words and
// half-width kana.

/// The Shift-JIS characters of s, each with its width.
struct Character {
    std::string bytes;
    int width;
};

std::vector<Character> characters(const std::string& s)
{
    std::vector<Character> out;
    for (size_t i = 0; i < s.size();) {
        const bool lead = is_sjis_lead(static_cast<unsigned char>(s[i]));
        const size_t n = lead && i + 1 < s.size() ? 2 : 1;
        out.push_back({s.substr(i, n), lead ? 2 : 1});
        i += n;
    }
    return out;
}

bool one_of(const std::string& c, const char* set)
{
    for (const Character& s : characters(set)) {
        if (s.bytes == c)
            return true;
    }
    return false;
}

/// Whether no break may fall between the characters `before` and c: both
/// ASCII characters other than the blank, or twice one of the leaders and
/// the dash.
bool joins(const std::string& before, const std::string& c)
{
    const auto ascii = [](const std::string& x) {
        return x.size() == 1 && static_cast<unsigned char>(x[0]) < 0x80 && !is_blank(static_cast<unsigned char>(x[0]));
    };
    if (ascii(before) && ascii(c))
        return true;
    return before == c && (c == "\x81\x63" || c == "\x81\x64" || c == "\x81\x5c");
}

std::string prose(std::mt19937& random)
{
    // 私は / 東京で / コーヒーを / ちょっと / 飲んだ / Shift-JIS / don't / 3.14 / ｶﾀｶﾅ / ｷｬｯﾌﾟ / …… / ——
    const char* const words[] = {
        "\x8e\x84\x82\xcd", "\x93\x8c\x8b\x9e\x82\xc5", "\x83\x52\x81\x5b\x83\x71\x81\x5b\x82\xf0",
        "\x82\xbf\x82\xe5\x82\xc1\x82\xc6", "\x88\xf9\x82\xf1\x82\xbe", "Shift-JIS", "don't", "3.14",
        "\xb6\xc0\xb6\xc5", "\xb7\xac\xaf\xcc\xdf", "velm", "e-mail", "groff_font(5)", "/usr/bin", "1,000,000",
        "a@b.jp", "\x81\x63\x81\x63", "\x81\x5c\x81\x5c",
    };
    // 、 / 。 / 。」 / ）。 / ！？ / , / . / ｡ / ､
    const char* const stops[] = {
        "\x81\x41", "\x81\x42", "\x81\x42\x81\x76", "\x81\x6a\x81\x42", "\x81\x49\x81\x48", ", ", ". ", "\xa1", "\xa4",
    };
    // 「 / （ / ( / ｢
    const char* const opens[] = {"\x81\x75", "\x81\x69", "(", "\xa2"};
    std::string s;
    bool ascii_before = false;  // s ends with an ASCII word
    for (int sentence = 1 + random() % 12; sentence > 0; --sentence) {
        if (random() % 4 == 0)
            s += opens[random() % 4];
        for (int n = 1 + random() % 8; n > 0; --n) {
            const std::string word = words[random() % (sizeof words / sizeof words[0])];
            // ASCII words stand apart from each other, as in prose.
            const bool ascii = static_cast<unsigned char>(word[0]) < 0x80;
            if (ascii && ascii_before)
                s += " ";
            s += word;
            ascii_before = ascii;
            if (n > 1 && random() % 3 == 0) {
                s += " ";
                ascii_before = false;
            }
        }
        s += stops[random() % (sizeof stops / sizeof stops[0])];
        ascii_before = false;
    }
    return s;
}

/// The pieces of a wrapped text, cut at every CR LF.
std::vector<std::string> pieces_of(const std::string& wrapped)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = wrapped.find("\r\n", from)) != std::string::npos; from = at + 2)
        out.push_back(wrapped.substr(from, at - from));
    out.push_back(wrapped.substr(from));
    return out;
}

TEST(JapaneseWrap, ProseOfManyLengthsKeepsEveryRule) {
    std::mt19937 random(4051);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = prose(random);
        const int16_t length = static_cast<int16_t>(16 + random() % 70);
        LineLength scoped(length);
        const std::string wrapped = run_filter(wrap_japanese_line, text + "\r\n");
        ASSERT_GE(wrapped.size(), 2u);
        ASSERT_EQ("\r\n", wrapped.substr(wrapped.size() - 2)) << hex(text);
        const std::vector<std::string> pieces = pieces_of(wrapped.substr(0, wrapped.size() - 2));
        std::string joined;
        for (const std::string& p : pieces)
            joined += p;
        ASSERT_EQ(hex(text), hex(joined)) << length;  // no byte dropped, none added

        std::vector<Character> last_chars;  // of the piece before, its end blanks left out
        std::string last_raw;               // the last character of the piece before
        for (size_t i = 0; i < pieces.size(); ++i) {
            const std::string& piece = pieces[i];
            const std::string what = std::to_string(length) + ", piece " + std::to_string(i) + " of " + hex(text);
            std::vector<Character> chars = characters(piece);
            ASSERT_FALSE(chars.empty()) << what;
            // No double-byte character split: the piece ends on a boundary.
            EXPECT_EQ(chars.back().bytes.size(), static_cast<size_t>(chars.back().width)) << what;
            // No run of ASCII characters but the blank, and no doubled
            // leader or dash, is split: in prose each fits in a piece.
            if (i > 0) {
                EXPECT_FALSE(joins(last_raw, chars.front().bytes)) << what;
            }
            last_raw = chars.back().bytes;
            // Blanks at its end aside, a piece is at most one hanging
            // character longer than the length.
            while (chars.size() > 1 && (chars.back().bytes == " " || chars.back().bytes == "\t"))
                chars.pop_back();
            int width = 0;
            for (const Character& c : chars)
                width += c.width;
            const bool hangs = one_of(chars.back().bytes, kNoLineStart);
            EXPECT_LE(width, length + (hangs ? chars.back().width : 0)) << what;
            if (i > 0) {
                // Prose never needs a piece to begin with such a character, to
                // end with an opening bracket, or a word to be split.
                EXPECT_FALSE(one_of(chars.front().bytes, kNoLineStart)) << what;
                EXPECT_FALSE(one_of(last_chars.back().bytes, kNoLineEnd)) << what;
            }
            last_chars = chars;
        }
    }
}

}  // namespace
}  // namespace velm

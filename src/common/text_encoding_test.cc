#include "common/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace {

using Name = Encoding::Name;

const char* name_of(Name name)
{
    switch (name) {
    case Name::kShiftJis: return "Shift-JIS";
    case Name::kUtf8: return "UTF-8";
    case Name::kEucJp: return "EUC-JP";
    }
    return "?";
}

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string form(const CharacterForm& f) { return std::string(reinterpret_cast<const char*>(f.bytes), f.length); }

/// The characters of s as the encoding cuts it, each "length:columns".
std::string characters(Encoding encoding, const std::string& s)
{
    std::string out;
    const unsigned char* const end = bytes(s) + s.size();
    for (const unsigned char* p = bytes(s); p != end;) {
        const size_t length = encoding.char_length(p, end);
        out += (out.empty() ? "" : " ") + std::to_string(length) + ":" + std::to_string(encoding.columns(p, length));
        p += length;
    }
    return out;
}

struct CharacterCase {
    Name encoding;
    std::string bytes;
    const char* expected;  // each character's length:columns
};

TEST(TextEncoding, CutsCharactersAndCountsTheirColumns) {
    const CharacterCase cases[] = {
        {Name::kShiftJis, "A\x82\xa0\xb1", "1:1 2:2 1:1"},          // A, hiragana a, half-width a
        {Name::kShiftJis, "\x81\x40\x82", "2:2 1:1"},               // a lead byte cut by the end
        {Name::kShiftJis, "\x80\xa0\xfd", "1:1 1:1 1:1"},           // no lead bytes

        {Name::kUtf8, "A\xe3\x81\x82", "1:1 3:2"},                  // A, hiragana a
        {Name::kUtf8, "\xf0\x9f\x98\x80", "4:2"},                   // an emoji: U+1F600
        {Name::kUtf8, "e\xcc\x81", "1:1 2:0"},                      // U+0301, Ambiguous but combining
        {Name::kUtf8, "\xe3\x82\xab\xe3\x82\x99", "3:2 3:0"},       // ka and U+3099, Wide but combining
        {Name::kUtf8, "\xe2\x83\x9d", "3:0"},                       // U+20DD, an enclosing mark (Me)
        {Name::kUtf8, "\xe2\x80\x8a\xe2\x80\x8b\xe2\x80\x8f\xe2\x80\x90", "3:1 3:0 3:0 3:2"},  // U+200A-U+2010
        {Name::kUtf8, "\xe2\x81\xa0\xef\xbb\xbf", "3:0 3:0"},       // U+2060, U+FEFF
        {Name::kUtf8, "\xc2\xa0\xc2\xa1", "2:1 2:2"},               // U+00A0, U+00A1 (Ambiguous)
        {Name::kUtf8, "\xe3\x80\x80", "3:2"},                       // U+3000
        {Name::kUtf8, "\xef\xbd\xa0\xef\xbd\xa1\xef\xbe\x9f\xef\xbe\xa0", "3:2 3:1 3:1 3:1"},  // U+FF60-U+FFA0
        {Name::kUtf8, "\xf0\x9f\x98", "1:1 1:1 1:1"},               // a four-byte character cut by the end
        {Name::kUtf8, "\xf0\x9f\x98" "A", "1:1 1:1 1:1 1:1"},       // ... and broken by an ASCII byte
        {Name::kUtf8, "\xe3\x81", "1:1 1:1"},
        {Name::kUtf8, "\xc0\xaf\xc1\xbf", "1:1 1:1 1:1 1:1"},       // overlong forms
        {Name::kUtf8, "\xe0\x80\xaf\xe0\x9f\xbf", "1:1 1:1 1:1 1:1 1:1 1:1"},
        {Name::kUtf8, "\xf0\x80\x80\xaf\xf0\x8f\xbf\xbf", "1:1 1:1 1:1 1:1 1:1 1:1 1:1 1:1"},
        {Name::kUtf8, "\xe0\xa0\x80\xf0\x90\x80\x80", "3:1 4:1"},   // the shortest forms of U+0800, U+10000
        {Name::kUtf8, "\xed\xa0\x80\xed\xbf\xbf", "1:1 1:1 1:1 1:1 1:1 1:1"},  // surrogates
        {Name::kUtf8, "\xed\x9f\xbb\xee\x80\x80", "3:1 3:2"},       // U+D7FB, U+E000 (private use: Ambiguous)
        {Name::kUtf8, "\xf4\x90\x80\x80\xf5\x80\x80\x80", "1:1 1:1 1:1 1:1 1:1 1:1 1:1 1:1"},  // past U+10FFFF
        {Name::kUtf8, "\xf4\x8f\xbf\xbf", "4:2"},                   // U+10FFFF
        {Name::kUtf8, "\x80\xbf\xfe\xff", "1:1 1:1 1:1 1:1"},       // bytes that begin nothing
        {Name::kUtf8, "\x1b\t\x7f", "1:1 1:1 1:1"},                 // control codes: one column, as in Shift-JIS

        {Name::kEucJp, "A\xa4\xa2\xa1\xa1", "1:1 2:2 2:2"},         // A, hiragana a, the full-width space
        {Name::kEucJp, "\x8e\xb1\x8e\xdf", "2:1 2:1"},              // half-width a and semi-voiced mark
        {Name::kEucJp, "\x8f\xb0\xa1", "3:2"},                      // a JIS X 0212 kanji
        {Name::kEucJp, "\x8e\x41", "2:1"},                          // 0x8E takes the byte after it, whatever it is
        {Name::kEucJp, "\x8e", "1:1"},                              // cut by the end
        {Name::kEucJp, "\x8f\xb0", "1:1 1:1"},
        {Name::kEucJp, "\xa4", "1:1"},
        {Name::kEucJp, "\x80\xa0\xff\x8d", "1:1 1:1 1:1 1:1"},      // bytes alone
    };
    for (const CharacterCase& c : cases)
        EXPECT_EQ(c.expected, characters(Encoding(c.encoding), c.bytes)) << name_of(c.encoding) << " " << test::hex(c.bytes);
}

struct FormCase {
    Name encoding;
    std::string full_width_space;
    std::string first_kana;  // U+FF61
    std::string last_kana;   // U+FF9F
    std::vector<std::string> no_kana;
};

TEST(TextEncoding, WritesTheFullWidthSpaceAndTheHalfWidthKanaInItsForms) {
    const FormCase cases[] = {
        {Name::kShiftJis, "\x81\x40", "\xa1", "\xdf", {"\xa0", "\xe0", "\x81\x40", "A"}},
        {Name::kUtf8, "\xe3\x80\x80", "\xef\xbd\xa1", "\xef\xbe\x9f",
         {"\xef\xbd\xa0", "\xef\xbe\xa0", "\xef\xbc\xa1", "\xef\xbd", "\xa1"}},
        {Name::kEucJp, "\xa1\xa1", "\x8e\xa1", "\x8e\xdf", {"\x8e\xa0", "\x8e\xe0", "\x8e", "\xa1\xa1", "\xa1"}},
    };
    for (const FormCase& c : cases) {
        const Encoding encoding(c.encoding);
        SCOPED_TRACE(name_of(c.encoding));
        EXPECT_EQ(test::hex(c.full_width_space), test::hex(form(encoding.full_width_space())));
        EXPECT_EQ(std::to_string(c.full_width_space.size()) + ":2", characters(encoding, c.full_width_space));
        EXPECT_EQ(test::hex(c.first_kana), test::hex(form(encoding.half_width_kana_form(0))));
        EXPECT_EQ(test::hex(c.last_kana), test::hex(form(encoding.half_width_kana_form(kHalfWidthKanaCount - 1))));
        // Every form is one character, found again as the kana of its index.
        std::set<std::string> seen;
        for (int i = 0; i < kHalfWidthKanaCount; ++i) {
            const std::string kana = form(encoding.half_width_kana_form(i));
            const unsigned char* const end = bytes(kana) + kana.size();
            size_t length = 0;
            EXPECT_EQ(i, encoding.half_width_kana(bytes(kana), end, length)) << test::hex(kana);
            EXPECT_EQ(kana.size(), length) << test::hex(kana);
            EXPECT_EQ(kana.size(), encoding.char_length(bytes(kana), end)) << test::hex(kana);
            EXPECT_EQ(1, encoding.columns(bytes(kana), kana.size())) << test::hex(kana);
            if (c.encoding == Name::kUtf8) {
                EXPECT_EQ(static_cast<char32_t>(0xFF61 + i), Utf8Text::code_point(bytes(kana), kana.size()));
            }
            seen.insert(kana);
        }
        EXPECT_EQ(static_cast<size_t>(kHalfWidthKanaCount), seen.size());
        for (const std::string& other : c.no_kana) {
            size_t length = 0;
            EXPECT_EQ(-1, encoding.half_width_kana(bytes(other), bytes(other) + other.size(), length))
                << test::hex(other);
        }
    }
}

/// The start of each byte's character in [0, n) when s is cut forward from
/// its first byte, and n for n.
std::vector<size_t> starts_by_walking(Encoding encoding, const std::vector<unsigned char>& s)
{
    std::vector<size_t> starts(s.size() + 1, s.size());
    const unsigned char* const end = s.data() + s.size();
    for (size_t i = 0; i < s.size();) {
        const size_t length = encoding.char_length(s.data() + i, end);
        EXPECT_LE(length, encoding.max_char_length());
        for (size_t k = 0; k < length; ++k)
            starts[i + k] = i;
        i += length;
    }
    return starts;
}

std::string hex_of(const std::vector<unsigned char>& s) { return test::hex(std::string(s.begin(), s.end())); }

/// Random text of the bytes that make each encoding's characters, and of the
/// bytes around them, so that every kind of character, cut and stray byte
/// comes often.
std::vector<unsigned char> random_text(Name encoding, std::mt19937& random)
{
    static const std::vector<unsigned char> alphabets[] = {
        {0x41, 0x0A, 0x5C, 0x40, 0x7F, 0x80, 0x81, 0x82, 0x9F, 0xA0, 0xA1, 0xDF, 0xE0, 0xFC, 0xFD},
        {0x41, 0x0A, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE3, 0xED, 0xEF,
         0xF0, 0xF3, 0xF4, 0xF5, 0xFF},
        {0x41, 0x0A, 0x80, 0x8D, 0x8E, 0x8F, 0x90, 0xA0, 0xA1, 0xB0, 0xDF, 0xE0, 0xFE, 0xFF},
    };
    const std::vector<unsigned char>& alphabet = alphabets[static_cast<int>(encoding)];
    std::vector<unsigned char> s(random() % 13);
    for (unsigned char& b : s)
        b = alphabet[random() % alphabet.size()];
    return s;
}

constexpr Name kNames[] = {Name::kShiftJis, Name::kUtf8, Name::kEucJp};

/// The start of a character of each encoding that wants more bytes, put
/// right before a text so that a search that looked before the text's start
/// would take it for the start of the text's first character.
std::vector<unsigned char> before_the_text(Name encoding)
{
    switch (encoding) {
    case Name::kShiftJis: return {0x81};
    case Name::kUtf8: return {0xF0, 0x90};
    case Name::kEucJp: return {0x8F};
    }
    return {};
}

TEST(TextEncoding, FindsTheStartOfTheCharacterThatHoldsAByte) {
    std::mt19937 random(34);
    for (const Name name : kNames) {
        const Encoding encoding(name);
        for (int round = 0; round < 20000; ++round) {
            // Each text at the end of a buffer of its own size, so that a read
            // past its end is one that the sanitizer sees.
            const std::vector<unsigned char> s = random_text(name, random);
            const std::vector<size_t> starts = starts_by_walking(encoding, s);
            std::vector<unsigned char> buffer = before_the_text(name);
            const size_t boundary = buffer.size();
            buffer.insert(buffer.end(), s.begin(), s.end());
            const unsigned char* const text = buffer.data() + boundary;
            for (size_t i = 0; i <= s.size(); ++i) {
                const unsigned char* const found = encoding.character_start(text, text + i, text + s.size());
                ASSERT_EQ(starts[i], static_cast<size_t>(found - text)) << name_of(name) << " " << hex_of(s) << " at " << i;
            }
        }
    }
}

TEST(TextEncoding, CutsAPieceOfALineThatGoesOnWhereNoContinuationPartsACharacter) {
    // The bytes after the cut are not known. Every lead byte is taken whole
    // by one of these continuations, so the cut is right when it parts no
    // character in any of them and lies as far on as that allows.
    const std::vector<std::vector<unsigned char>> continuations = {
        {0x80, 0x80, 0x80}, {0x90, 0x80, 0x80}, {0xA0, 0x80, 0x80}, {0xA1, 0xA1, 0xA1}, {0x41}, {0x0A}};
    std::mt19937 random(34);
    for (const Name name : kNames) {
        const Encoding encoding(name);
        const auto cut = encoding.cut_function();
        for (int round = 0; round < 20000; ++round) {
            const std::vector<unsigned char> before = random_text(name, random);
            std::vector<std::vector<size_t>> starts;
            for (const std::vector<unsigned char>& after : continuations) {
                std::vector<unsigned char> s = before;
                s.insert(s.end(), after.begin(), after.end());
                starts.push_back(starts_by_walking(encoding, s));
            }
            size_t expected = before.size();
            for (;; --expected) {
                bool everywhere = true;
                for (const std::vector<size_t>& start : starts)
                    everywhere = everywhere && start[expected] == expected;
                if (everywhere)
                    break;
            }
            // Only the bytes before the cut are there to be read.
            std::vector<unsigned char> buffer = before_the_text(name);
            const size_t boundary = buffer.size();
            buffer.insert(buffer.end(), before.begin(), before.end());
            const unsigned char* const text = buffer.data() + boundary;
            const size_t found = static_cast<size_t>(cut(text, text + before.size()) - text);
            ASSERT_EQ(expected, found) << name_of(name) << " " << hex_of(before);
            // A piece of the longest character's length or more is never cut
            // to nothing.
            if (before.size() >= encoding.max_char_length()) {
                ASSERT_NE(0u, found) << name_of(name) << " " << hex_of(before);
            }
        }
    }
}

/// Bytes from the hexadecimal digits of a line of the list.
std::string from_hex(const std::string& digits)
{
    std::string out;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

TEST(TextEncoding, EveryCharacterOfCp932TakesItsShiftJisBytesAsColumnsInEveryEncoding) {
    // The four single bytes that the cp932 codec reads as characters of
    // private use, U+F8F0-U+F8F3, have no other form: as bytes alone they
    // take one column in Shift-JIS, but in UTF-8 they are characters of
    // private use, which Unicode calls Ambiguous, and so take two.
    const std::set<std::string> wider_in_utf8 = {"\xa0", "\xfd", "\xfe", "\xff"};

    std::ifstream list(test::source_file("src/common/cp932_forms.txt"));
    ASSERT_TRUE(list) << test::source_file("src/common/cp932_forms.txt");
    size_t listed = 0, in_euc_jp = 0, wider_seen = 0, kana_seen = 0;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string sjis_digits, utf8_digits, euc_digits, code;
        ASSERT_TRUE(fields >> sjis_digits >> utf8_digits >> euc_digits >> code) << line;
        const std::string sjis = from_hex(sjis_digits);
        const std::string utf8 = from_hex(utf8_digits);
        const std::string whole_sjis = std::to_string(sjis.size()) + ":" + std::to_string(sjis.size());
        ASSERT_EQ(whole_sjis, characters(Encoding(Name::kShiftJis), sjis)) << line;
        const bool wider = wider_in_utf8.count(sjis) != 0;
        const std::string whole_utf8 = std::to_string(utf8.size()) + ":" + std::to_string(sjis.size() + (wider ? 1 : 0));
        EXPECT_EQ(whole_utf8, characters(Encoding(Name::kUtf8), utf8)) << line;
        EXPECT_EQ(std::stoul(code.substr(2), nullptr, 16), Utf8Text::code_point(bytes(utf8), utf8.size())) << line;
        wider_seen += wider ? 1 : 0;
        const std::string euc = euc_digits != "-" ? from_hex(euc_digits) : "";
        if (!euc.empty()) {
            const std::string whole_euc = std::to_string(euc.size()) + ":" + std::to_string(sjis.size());
            EXPECT_EQ(whole_euc, characters(Encoding(Name::kEucJp), euc)) << line;
            ++in_euc_jp;
        }
        // The forms the encodings give for the full-width space and the
        // half-width katakana are those of the same characters.
        size_t length = 0;
        const int kana = ShiftJisText::half_width_kana(bytes(sjis), bytes(sjis) + sjis.size(), length);
        if (kana >= 0) {
            EXPECT_EQ(utf8, form(Utf8Text::half_width_kana_form(kana))) << line;
            EXPECT_EQ(euc, form(EucJpText::half_width_kana_form(kana))) << line;
            ++kana_seen;
        }
        if (sjis == form(ShiftJisText::full_width_space)) {
            EXPECT_EQ(utf8, form(Utf8Text::full_width_space)) << line;
            EXPECT_EQ(euc, form(EucJpText::full_width_space)) << line;
        }
        ++listed;
    }
    // Every byte of the half-width set, every double-byte code of JIS X 0208
    // and of the extensions: thousands of each.
    EXPECT_GT(listed, 9000u);
    EXPECT_GT(in_euc_jp, 7000u);
    EXPECT_EQ(wider_in_utf8.size(), wider_seen);
    EXPECT_EQ(static_cast<size_t>(kHalfWidthKanaCount), kana_seen);
}

TEST(TextEncoding, IsShiftJisUnlessNamedAndNamesTheUnicodeVersionOfItsWidthTable) {
    EXPECT_EQ(Name::kShiftJis, Encoding().name());
    std::ifstream table(test::source_file("src/common/unicode_width.inc"));
    std::string first_line;
    ASSERT_TRUE(std::getline(table, first_line));
    EXPECT_NE(std::string::npos, first_line.find(std::string("from Unicode ") + unicode_width_version() + " "))
        << first_line;
}

}  // namespace
}  // namespace velm

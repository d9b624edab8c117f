#include "common/text_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace {

using test::hex;

constexpr Encoding S{Encoding::Name::kShiftJis};
constexpr Encoding U{Encoding::Name::kUtf8};
constexpr Encoding E{Encoding::Name::kEucJp};

std::string converted(Encoding from, Encoding to, const std::string& text, size_t* marks = nullptr)
{
    std::string out;
    size_t n = convert_text(from, to, text, out);
    if (marks != nullptr)
        *marks = n;
    return out;
}

/// The UTF-8 bytes of a character.
std::string utf8(char32_t cp)
{
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

/// The bytes of a code of one to three bytes, big-endian.
std::string bytes_of(unsigned code)
{
    std::string out;
    if (code > 0xFFFF)
        out += static_cast<char>(code >> 16);
    if (code > 0xFF)
        out += static_cast<char>(code >> 8);
    out += static_cast<char>(code);
    return out;
}

TEST(TextConversion, EachPairOfEncodingsWritesTheTablesCharacters) {
    struct Row {
        Encoding from, to;
        std::string in, out;
    };
    const Row rows[] = {
        // あ, the half-width ｱ, the wave dash 0x81 0x60 (U+FF5E) and ① of NEC's row 13
        {S, U, "a\x82\xa0\xb1\x81\x60\x87\x40", "a\xe3\x81\x82\xef\xbd\xb1\xef\xbd\x9e\xe2\x91\xa0"},
        {S, E, "a\x82\xa0\xb1\x81\x60\x87\x40", "a\xa4\xa2\x8e\xb1\xa1\xc1\xad\xa1"},
        {U, S, "a\xe3\x81\x82\xef\xbd\xb1\xef\xbd\x9e\xe2\x91\xa0", "a\x82\xa0\xb1\x81\x60\x87\x40"},
        {U, E, "a\xe3\x81\x82\xef\xbd\xb1\xef\xbd\x9e\xe2\x91\xa0", "a\xa4\xa2\x8e\xb1\xa1\xc1\xad\xa1"},
        {E, S, "a\xa4\xa2\x8e\xb1\xa1\xc1\xad\xa1", "a\x82\xa0\xb1\x81\x60\x87\x40"},
        {E, U, "a\xa4\xa2\x8e\xb1\xa1\xc1\xad\xa1", "a\xe3\x81\x82\xef\xbd\xb1\xef\xbd\x9e\xe2\x91\xa0"},
        // U+301C, which no code decodes to, is written as the cp932 codec writes it
        {U, S, "\xe3\x80\x9c", "\x81\x60"},
        {U, E, "\xe3\x80\x9c", "\xa1\xc1"},
        // JIS X 0212: 丂 (U+4E02), and 纊, an IBM kanji of CP932 that EUC-JP writes there
        {E, U, "\x8f\xb0\xa1", "\xe4\xb8\x82"},
        {U, E, "\xe4\xb8\x82", "\x8f\xb0\xa1"},
        {S, E, "\xed\x40", "\x8f\xd4\xe3"},
        {E, S, "\x8f\xd4\xe3", "\xed\x40"},
        // the same encoding: each character as the tables write it
        {S, S, "\xfb\xfc\xee\xe0\x87\x90", "\xee\xe0\xee\xe0\x81\xe0"},   // 髙 twice, ≒ of row 13
        {E, E, "\xad\xf0", "\xa2\xe2"},                                    // ≒ of row 13
        {U, U, "a\xe3\x81\x82\xf0\x9f\x98\x80", "a\xe3\x81\x82\xf0\x9f\x98\x80"},
        // ASCII as it is, 0x5C and 0x7E too, NUL, CR and LF
        {S, U, std::string("\\~\0\r\n", 5), std::string("\\~\0\r\n", 5)},
        {U, E, std::string("\\~\0\r\n", 5), std::string("\\~\0\r\n", 5)},
    };
    for (const Row& r : rows) {
        size_t marks = 99;
        EXPECT_EQ(hex(r.out), hex(converted(r.from, r.to, r.in, &marks))) << hex(r.in);
        EXPECT_EQ(0u, marks) << hex(r.in);
    }
}

TEST(TextConversion, WhatTheTargetCannotWriteIsMarkedAndCounted) {
    struct Row {
        Encoding from, to;
        std::string in, out;
        size_t marks;
    };
    const Row rows[] = {
        {U, S, "a\xf0\x9f\x98\x80" "b", "a\x81\xac" "b", 1},               // an emoji
        {U, E, "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", "\xa2\xae\xa2\xae", 2},
        {S, E, "\xee\xef\xfa\x40", "\xa2\xae\xa2\xae", 2},                 // ⅰ of NEC's IBM rows and of IBM's
        {U, E, "\xe2\x85\xb0", "\xa2\xae", 1},
        {E, S, "\x8f\xb0\xa1", "\x81\xac", 1},                             // 丂, JIS X 0212 only
        {U, S, "\xc2\xa5", "\x81\xac", 1},                                 // ¥: neither writes it
        {U, E, "\xc2\xa5", "\xa2\xae", 1},
        {U, S, "\xef\xbb\xbf" "a", "\x81\xac" "a", 1},                     // a byte-order mark is the caller's
        {S, U, "\x81\xac", "\xe3\x80\x93", 0},                             // the geta mark itself counts not
    };
    for (const Row& r : rows) {
        size_t marks = 99;
        EXPECT_EQ(hex(r.out), hex(converted(r.from, r.to, r.in, &marks))) << hex(r.in);
        EXPECT_EQ(r.marks, marks) << hex(r.in);
    }
}

TEST(TextConversion, EachByteThatBeginsNoCharacterIsOneMarkAndTheNextIsReadAnew) {
    struct Row {
        Encoding from, to;
        std::string in, out;
        size_t marks;
    };
    const std::string fffd = "\xef\xbf\xbd";
    const Row rows[] = {
        {S, U, "\x85\x40\x85\xb1", fffd + "@" + fffd + "\xef\xbd\xb1", 2},   // no CP932 code
        {S, S, "\x82\n", "\x81\xac\n", 1},                                     // no second byte
        {S, S, "a\x82", "a\x81\xac", 1},                                         // the range's end
        {S, S, "\x82\x20\x82\xa0", "\x81\xac\x20\x82\xa0", 1},
        {E, U, "\x8e\xe0", fffd + fffd, 2},               // 0x8E and a byte beyond the katakana
        {E, U, "\xa1" "A\xff\x80", fffd + "A" + fffd + fffd, 3},
        // row 89 (CP932's IBM rows): 0xF9 begins nothing, 0xA1 0xA9 is ？, 0xA1 0x0A nothing
        {E, U, "\xf9\xa1\xa9\xa1\n", fffd + "\xef\xbc\x9f" + fffd + "\n", 2},
        {E, E, "\x8f\xa1\xa1\x8f\xb0" "a", "\xa2\xae\xa1\xa1\xa2\xae\xa2\xae" "a", 3},
        {E, U, "\x8f\xb0\n", fffd + fffd + "\n", 2},
        {U, U, "\xc0\x80\xc1\xbf", fffd + fffd + fffd + fffd, 4},            // overlong
        {U, U, "\xe0\x80\xaf\xed\xa0\x80", fffd + fffd + fffd + fffd + fffd + fffd, 6},  // overlong, surrogate
        {U, U, "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd, 4},            // beyond U+10FFFF
        {U, U, "\xe3\x81" "a\xe3\x81", fffd + fffd + "a" + fffd + fffd, 4},  // cut short
        {U, S, "\x80\xe3\x81\x82", "\x81\xac\x82\xa0", 1},
        {U, E, "\xff", "\xa2\xae", 1},
    };
    for (const Row& r : rows) {
        size_t marks = 99;
        EXPECT_EQ(hex(r.out), hex(converted(r.from, r.to, r.in, &marks))) << hex(r.in);
        EXPECT_EQ(r.marks, marks) << hex(r.in);
    }
}

/// Every character that two encodings share goes from one to the other and
/// back unchanged, through the converter, for every code of the tables.
TEST(TextConversion, EverySharedCharacterRoundTrips) {
    const Encoding all[] = {S, U, E};
    std::vector<char32_t> characters;
    for (unsigned code = 0; code < 0x10000; ++code) {
        char32_t cp;
        unsigned back;
        if (unicode_of_sjis(code, cp)) {
            characters.push_back(cp);
            ASSERT_TRUE(sjis_of_unicode(cp, back)) << std::hex << code;
        }
        const unsigned euc[] = {code >= 0x100 ? code : 0, code >= 0xA1A1 ? 0x8F0000 | code : 0};
        for (unsigned e : euc) {
            if (e && unicode_of_euc_jp(e, cp)) {
                characters.push_back(cp);
                ASSERT_TRUE(euc_jp_of_unicode(cp, back)) << std::hex << e;
            }
        }
    }
    size_t shared_by_all = 0;
    for (char32_t cp : characters) {
        std::string form[3] = {"", utf8(cp), ""};
        unsigned code;
        if (sjis_of_unicode(cp, code))
            form[0] = bytes_of(code);
        if (euc_jp_of_unicode(cp, code))
            form[2] = bytes_of(code);
        shared_by_all += !form[0].empty() && !form[2].empty();
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                if (form[a].empty() || form[b].empty())
                    continue;
                size_t marks = 99;
                ASSERT_EQ(hex(form[b]), hex(converted(all[a], all[b], form[a], &marks))) << "U+" << std::hex << cp;
                ASSERT_EQ(0u, marks);
            }
        }
    }
    // JIS X 0208 with NEC's row 13 in both, at the least
    EXPECT_GE(shared_by_all, 6879u + 83u - 13u);
}

TEST(TextConversion, EveryCodeDecodesToACharacterThatIsWrittenWithTheCodecsCode) {
    // A code that decodes writes its character back as itself, or as the one
    // code of that character that the codec writes; never as a mark.
    size_t codes = 0, other = 0;
    for (unsigned code = 0x80; code < 0x10000; ++code) {
        char32_t cp;
        unsigned back;
        if (!unicode_of_sjis(code, cp))
            continue;
        ++codes;
        ASSERT_TRUE(sjis_of_unicode(cp, back)) << std::hex << code;
        if (back != code) {
            ++other;
            char32_t again;
            ASSERT_TRUE(unicode_of_sjis(back, again));
            EXPECT_EQ(cp, again) << std::hex << code;
            EXPECT_EQ(hex(bytes_of(back)), hex(converted(S, S, bytes_of(code)))) << std::hex << code;
        }
    }
    EXPECT_EQ(9800u - 128u, codes);  // CP932's codes but ASCII
    EXPECT_GT(other, 0u);
}

TEST(TextConversion, WholeLinesGiveWhatTheWholeTextGives) {
    // The ASCII run's word steps end on every byte in turn before a character
    // of every width.
    std::string text;
    const std::string characters[] = {"\x82\xa0", "\xb1", "\xfb\xfc", "\x82", "\x85\x40"};
    for (size_t run = 0; run < 20; ++run)
        for (const std::string& c : characters)
            text += std::string(run, 'a') + c + (run % 3 ? "\n" : "");
    text += "\n";
    const Encoding all[] = {S, U, E};
    for (Encoding from : all) {
        std::string source = text;
        if (from.name() != S.name())  // with broken bytes of its own at the end
            source = converted(S, from, text) + (from.name() == U.name() ? "\xe3\x81\n" : "\x8f\xb0\n");
        for (Encoding to : all) {
            size_t whole_marks, line_marks = 0;
            std::string whole = converted(from, to, source, &whole_marks), by_lines;
            for (size_t at = 0; at < source.size();) {
                size_t lf = source.find('\n', at);
                size_t next = lf == std::string::npos ? source.size() : lf + 1;
                line_marks += convert_text(from, to, source.substr(at, next - at), by_lines);
                at = next;
            }
            EXPECT_EQ(hex(whole), hex(by_lines));
            EXPECT_EQ(whole_marks, line_marks);
            EXPECT_GT(whole_marks, 0u);
        }
    }
}

TEST(TextConversion, TheLargestGrowthStaysWithinTheBound) {
    struct Row {
        Encoding from, to;
        std::string in;
    };
    const Row rows[] = {
        {S, U, "\xb1\xa0\xfd"}, {E, U, "\x80\xff\x8e"}, {U, E, "\xc3\xa9\x80"}, {S, E, "\xb1\xfa\x40"},
    };
    for (const Row& r : rows) {
        std::string in;
        for (int i = 0; i < 100; ++i)
            in += r.in;
        std::vector<unsigned char> out(max_converted_size(in.size()) + 1, 0x55);
        const auto* p = reinterpret_cast<const unsigned char*>(in.data());
        ConversionResult got = convert_text(r.from, r.to, p, p + in.size(), out.data());
        EXPECT_LE(static_cast<size_t>(got.end - out.data()), max_converted_size(in.size())) << hex(r.in);
        EXPECT_EQ(0x55, out.back());
    }
}

TEST(TextConversion, TellsAUtf8ByteOrderMark) {
    const std::string rows[] = {"\xef\xbb\xbf", "\xef\xbb\xbf" "a", "\xef\xbb", "\xef\xbb\xbe", "", "a\xef\xbb\xbf"};
    const bool bom[] = {true, true, false, false, false, false};
    for (size_t i = 0; i < 6; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(rows[i].data());
        EXPECT_EQ(bom[i], begins_with_utf8_bom(p, p + rows[i].size())) << hex(rows[i]);
    }
}

}  // namespace
}  // namespace velm

/*
 * Runs tables of locale strings and Shift-JIS byte strings through the POSIX encoding helpers and
 * compares each result with a fixed expectation. Character set names are tested first as
 * conversion targets, then as the encoding a whole text is converted to, and last as the part cut
 * out of a locale's name. Locale values are passed as arguments, so no test depends on the
 * environment it runs in or on another test.
 */
#include "platform/message_encoding_posix.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace velm {
namespace platform {
namespace {

using test::hex;

// A name outside the ASCII and Shift-JIS groups comes back as the target itself, as EUC-JP does;
// whether a converter exists for it is settled only when a text is converted.
TEST(ConversionTarget, Utf8IsConvertedAsciiAndShiftJisAreNot) {
    struct Row {
        const char* codeset;
        std::string target;
    };
    const Row rows[] = {
        {"UTF-8", "UTF-8"},
        {"utf8", "UTF-8"},
        {"Utf_8", "UTF-8"},
        {"ANSI_X3.4-1968", ""},  // the C and POSIX locales
        {"ASCII", ""},
        {"SHIFT_JIS", ""},
        {"SJIS", ""},
        {"CP932", ""},
        {"WINDOWS-31J", ""},
        {"", ""},
        {"EUC-JP", "EUC-JP"},
        {"ISO-8859-1", "ISO-8859-1"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.target, conversion_target(row.codeset)) << row.codeset;
    EXPECT_EQ("", conversion_target(nullptr));
}

TEST(TextForCodeset, ConvertsWholeTextsOrLeavesThemAsTheyAre) {
    // These 11 bytes mix one-byte and two-byte characters: UTF-8 needs 15 for them and EUC-JP 12,
    // so lengths change as well as values.
    const std::string sjis = "ESC \x8d\xed\x8f\x9c \xb1\n";  // ESC 削除 ｱ (half-width)
    struct Row {
        const char* codeset;
        std::string sjis;
        std::string expected;
    };
    const Row rows[] = {
        {"UTF-8", sjis, "ESC \xe5\x89\x8a\xe9\x99\xa4 \xef\xbd\xb1\n"},
        {"EUC-JP", sjis, "ESC \xba\xef\xbd\xfc \x8e\xb1\n"},
        {"ANSI_X3.4-1968", sjis, sjis},
        {"SHIFT_JIS", sjis, sjis},
        // Latin-1 has no form for the kanji: the whole text as it is.
        {"ISO-8859-1", sjis, sjis},
        {"NO-SUCH-CHARACTER-SET", sjis, sjis},
        // A lead byte without its second byte is no CP932 text.
        {"UTF-8", "ab\x83", "ab\x83"},
        {"UTF-8", "", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(hex(row.expected), hex(text_for_codeset(row.codeset, row.sjis))) << row.codeset;
}

TEST(TextForCodeset, ResultLongerThanThreeTimesTheText) {
    // Four bytes for each byte: the converted text outgrows a first guess.
    const std::string ascii(1000, 'a');
    std::string expected;
    // The explicit length keeps the three leading zero bytes, which would otherwise end the
    // literal at once. 1000 letters thus give 4000 bytes, with no byte order mark in front.
    for (size_t i = 0; i < ascii.size(); ++i)
        expected += std::string("\0\0\0a", 4);
    EXPECT_EQ(expected, text_for_codeset("UTF-32BE", ascii));
}

// The deciding variable need not be Japanese: "C" in the first place hides a Japanese value in the
// last. The "ja" prefix is matched with regard to case.
TEST(LanguageForLocale, TheFirstSetVariableDecides) {
    struct Row {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        Language expected;
    };
    const Row rows[] = {
        {nullptr, nullptr, nullptr, Language::kEnglish},
        {"C", nullptr, "ja_JP.UTF-8", Language::kEnglish},
        {"", nullptr, "ja_JP.UTF-8", Language::kJapanese},  // empty counts as unset
        {nullptr, "ja_JP.eucJP", "C", Language::kJapanese},
        {nullptr, "en_US.UTF-8", "ja_JP.UTF-8", Language::kEnglish},
        {"ja", nullptr, nullptr, Language::kJapanese},
        {"JA_JP", nullptr, nullptr, Language::kEnglish},
    };
    // A null prints as "-", which keeps it apart from an empty string in a failure message.
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, language_for_locale(row.lc_all, row.lc_messages, row.lang))
            << (row.lc_all ? row.lc_all : "-") << " " << (row.lc_messages ? row.lc_messages : "-") << " "
            << (row.lang ? row.lang : "-");
}

// The name keeps the spelling it had in the locale, so "utf8" is not turned into "UTF-8" here.
TEST(CodesetOfLocaleName, OnlyUtf8AndShiftJisNamesCount) {
    struct Row {
        const char* name;
        std::string codeset;
    };
    const Row rows[] = {
        {"ja_JP.UTF-8", "UTF-8"}, {"ja_JP.utf8@x", "utf8"}, {"ja_JP.SJIS", "SJIS"},
        {"ja_JP.Shift_JIS", "Shift_JIS"}, {"ja_JP.CP932", "CP932"}, {"ja_JP.PCK", "PCK"},
        {"ja_JP.eucJP", ""}, {"ja_JP", ""}, {"", ""}, {nullptr, ""}, {"C.", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.codeset, codeset_of_locale_name(row.name)) << (row.name ? row.name : "(null)");
}

}  // namespace
}  // namespace platform
}  // namespace velm

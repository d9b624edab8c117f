#include "replace/escapes.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace velm {
namespace {

using test::Case;
using test::hex;

std::string expanded(std::string s)
{
    expand_escapes(s);
    return s;
}

void expect_cases(const Case* begin, const Case* end)
{
    for (const Case* c = begin; c != end; ++c)
        EXPECT_EQ(hex(c->expected), hex(expanded(c->input))) << hex(c->input);
}

TEST(ExpandEscapes, EscapeLettersAndHexBytes) {
    const Case cases[] = {
        {"a\\tb", "a\tb"},
        {"\\e[1m", "\x1b[1m"},
        {"\\x1b[0m", "\x1b[0m"},
        {"\\X41", "A"},
        {"\\x414", "A4"},
        {"\\x82\\xa0", "\x82\xa0"},
        {"\\xFf\\xfF", "\xff\xff"},
        {"\\r\\n", "\r\n"},
        {"\\s\\s", "  "},
        {"\\n\\l\\r\\g\\c\\h\\t\\z\\e\\s", "\n\n\r\x07\x03\x08\t\x1a\x1b "},
        // Only the lower-case letters are escape letters; \X is the one other.
        {"\\N\\S\\T\\Z", "NSTZ"},
        {"\\q\\0\\\"", "q0\""},
        {"", ""},
        {"plain text, no escape", "plain text, no escape"},
        // One hexadecimal digit: its value, and the byte behind it goes too.
        {"\\x4g!", "\x04!"},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(ExpandEscapes, DoubledBackslashIsNeverExaminedAgain) {
    const Case cases[] = {
        {"C:\\\\DOS", "C:\\DOS"},
        {"\\\\\\\\", "\\\\"},
        {"\\\\n", "\\n"},
        {"\\\\\\n", "\\\n"},
    };
    expect_cases(std::begin(cases), std::end(cases));
    // Expanding twice is not expanding once: the left backslash then escapes.
    EXPECT_EQ(hex("\n"), hex(expanded(expanded("\\\\n"))));
}

TEST(ExpandEscapes, WalksInDoubleByteCharacters) {
    const Case cases[] = {
        // A second byte 0x5C begins no escape; the backslash after it does.
        {"\x95\x5c\\n", "\x95\x5c\n"},
        // A backslash before a double-byte character keeps the character whole.
        {"\\\x95\x5cn", "\x95\x5cn"},
        {"\x95\x5c\x95\x5c", "\x95\x5c\x95\x5c"},
        // A lead byte that an escape gives takes no partner: the backslash
        // behind it begins an escape of its own.
        {"\\x82\\n", "\x82\n"},
        {"\\x95\\\\n", "\x95\\n"},
        // A lead byte at the very end is kept, alone or behind a backslash.
        {"ab\x82", "ab\x82"},
        {"ab\\\x82", "ab\x82"},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(ExpandEscapes, ZeroByteEndsTheText) {
    const Case cases[] = {
        {"a\\x00b", "a"},
        {"\\x00", ""},
        {"ab\\X00\\ncd", "ab"},
        {"\\x0g!", ""},  // one digit 0 is the value 0
        {std::string("ab\0\\ncd", 7), "ab"},  // a NUL in the text ends it too
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(ExpandEscapes, EscapesCutByTheEndOfTheText) {
    const Case cases[] = {
        // A last lone backslash stays a backslash.
        {"\\", "\\"},
        {"ab\\", "ab\\"},
        {"ab\\\\\\", "ab\\\\"},
        // \x with nothing behind it gives the x as typed.
        {"ab\\x", "abx"},
        {"ab\\X", "abX"},
        // One byte behind the x: a digit gives its value, anything else the x.
        {"ab\\x4", "ab\x04"},
        {"ab\\xA", "ab\n"},
        {"ab\\x0", "ab"},
        {"ab\\xg", "abx"},
        // Two bytes behind the x, the first no digit: the x, both bytes taken.
        {"\\xgh", "x"},
        {"\\Xgh1", "X1"},
        {"\\x\\n", "x"},
        {"\\x\x82\xa0z", "xz"},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(ExpandEscapes, ByteArrayVariantReadsNothingBehindItsLength) {
    struct Row {
        std::string buffer;
        size_t length;
        std::string expected;
    };
    const Row rows[] = {
        {"\\x41", 2, "x"},  // the 41 lies behind the length
        {"\\x41", 3, "\x04"},
        {"\\n", 1, "\\"},
        {"\\\x95\x5c", 2, "\x95"},
        {"a\\tb", 4, "a\tb"},
    };
    for (const Row& r : rows) {
        std::string b = r.buffer;
        const size_t n = expand_escapes(reinterpret_cast<unsigned char*>(&b[0]), r.length);
        EXPECT_EQ(hex(r.expected), hex(b.substr(0, n))) << hex(r.buffer) << " length " << r.length;
    }
}

}  // namespace
}  // namespace velm

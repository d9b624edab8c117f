#include "filters/line_end.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace velm {
namespace {

using test::Case;
using test::hex;
using test::run_filter;

std::string repeat(const std::string& piece, size_t times)
{
    std::string s;
    for (size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

TEST(CrToCrlf, WritesLfAfterEveryCr) {
    const Case cases[] = {
        {"abc\r\n", "abc\r\n\n"},
        {"one\rtwo\rthree", "one\r\ntwo\r\nthree"},
        {"one\rtwo\r\n", "one\r\ntwo\r\n\n"},
        {"\r\n", "\r\n\n"},
        {"\r\n\n", "\r\n\n\n"},             // m twice on a line end
        {"\r\r", "\r\n\r\n"},
        {"abc", "abc"},
        {"a\nb", "a\nb"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(cr_to_crlf, c.input))) << hex(c.input);
}

TEST(LfToCrlf, WritesCrBeforeEveryLf) {
    const Case cases[] = {
        {"abc\r\n", "abc\r\r\n"},
        {"a\rb\r\n", "a\rb\r\r\n"},
        {"\r\n", "\r\r\n"},
        {"\r\r\n", "\r\r\r\n"},             // l twice on a line end
        {"\n\n", "\r\n\r\n"},
        {"abc", "abc"},
        {"a\rb", "a\rb"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(lf_to_crlf, c.input))) << hex(c.input);
}

TEST(LineEndConversion, LinesFullOfLineEndsComeOutWhole) {
    // A 1024-byte piece of an input whose lines end with CR alone doubles in
    // length; nothing of it may be lost.
    const std::string crs(1024, '\r');
    const std::string from_m = run_filter(cr_to_crlf, crs);
    EXPECT_EQ(2048u, from_m.size());
    EXPECT_EQ(repeat("\r\n", 1024), from_m);

    const std::string lfs(1024, '\n');
    const std::string from_l = run_filter(lf_to_crlf, lfs);
    EXPECT_EQ(2048u, from_l.size());
    EXPECT_EQ(repeat("\r\n", 1024), from_l);

    EXPECT_EQ(repeat("ab\r\n", 600) + "\n", run_filter(cr_to_crlf, repeat("ab\r", 600) + "\n"));
}

TEST(ZenkakuSpaceToSpaces, ConvertsOnlyWholeFullWidthSpaces) {
    const Case cases[] = {
        {"\x81\x40" "a\x81\x40\r\n", "  a  \r\n"},
        {"\x81\x40\x81\x40x\r\n", "    x\r\n"},
        {"\x88\x81\x40\r\n", "\x88\x81\x40\r\n"},         // 0x88 0x81 is one character
        {"\xb1\x81\x40\r\n", "\xb1  \r\n"},                // half-width katakana is one byte
        {"\x81\x41\x40\r\n", "\x81\x41\x40\r\n"},
        {"\x82\x40\r\n", "\x82\x40\r\n"},                  // another lead byte with 0x40
        {"\x88\x81\x40\x81\x40\r\n", "\x88\x81\x40  \r\n"},
        {"\x81\x81\x40\x81\x40", "\x81\x81\x40  "},
        {"\xe0\x81\x40\xfc\x81\x40", "\xe0\x81\x40\xfc\x81\x40"},
        {"\x9f\x81\x81\x40", "\x9f\x81  "},
        {"\x82\r\x81\x40", "\x82\r  "},                    // a lead byte takes a CR along
        {"ab\x82", "ab\x82"},                              // lone lead byte at the end
        {"\x81\x40\x81", "  \x81"},
        {"\x81\x40\x88", "  \x88"},
        {"\x81", "\x81"},
        {"\x40\x81", "\x40\x81"},
        {"no wide space\r\n", "no wide space\r\n"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(zenkaku_space_to_spaces, c.input))) << hex(c.input);
}

TEST(ZenkakuSpaceToSpaces, LongLineKeepsItsCharacterBoundaries) {
    // 1000 double-byte characters whose second bytes are 0x81, then a raw
    // 0x81 0x40 that is the tail of the last one, then a real full-width space.
    const std::string chars = repeat("\x88\x81", 1000);
    EXPECT_EQ(hex(chars + "\x40  \r\n"),
              hex(run_filter(zenkaku_space_to_spaces, chars + "\x40\x81\x40\r\n")));
}

}  // namespace
}  // namespace velm

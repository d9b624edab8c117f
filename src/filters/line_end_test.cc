#include "filters/line_end.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "common/byte_classes.h"

#include "support/reference_models.h"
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

TEST(CrToCrlf, CompletesEveryCrThatNoLfFollows) {
    const Case cases[] = {
        {"abc\r\n", "abc\r\n"},                      // a complete line end stays
        {"\r\n", "\r\n"},
        {"one\rtwo\rthree", "one\r\ntwo\r\nthree"},
        {"one\rtwo\r\n", "one\r\ntwo\r\n"},
        {"a\r\nb\rc\r\n", "a\r\nb\r\nc\r\n"},
        {"\r\r", "\r\n\r\n"},
        {"\r\r\n", "\r\n\r\n"},
        {"ab\r", "ab\r\n"},                           // a CR that ends the line
        {"\r", "\r\n"},
        {"\n\r", "\n\r\n"},
        {"\r\n\n", "\r\n\n"},                        // a bare LF is l's business
        {"\x82\r\n", "\x82\r\n"},                    // bytes, not characters
        {"abc", "abc"},
        {"a\nb", "a\nb"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(cr_to_crlf, c.input))) << hex(c.input);
}

TEST(LfToCrlf, CompletesEveryLfThatNoCrPrecedes) {
    const Case cases[] = {
        {"abc\r\n", "abc\r\n"},                      // a complete line end stays
        {"\r\n", "\r\n"},
        {"a\rb\r\n", "a\rb\r\n"},                    // a bare CR is m's business
        {"a\nb\r\n", "a\r\nb\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"\r\n\n", "\r\n\r\n"},
        {"\n", "\r\n"},                               // an LF that begins the line
        {"ab\n", "ab\r\n"},
        {"\n\r", "\r\n\r"},
        {"abc", "abc"},
        {"a\rb", "a\rb"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(lf_to_crlf, c.input))) << hex(c.input);
}

TEST(LineEndConversion, SecondPassChangesNothing) {
    // Each filter leaves only complete line ends of its kind, so running it
    // again, or running the other one after it, changes nothing more.
    const std::string lines[] = {"a\rb\nc\r\n", "\n\r\r\n\n\r", "\r\r\n\n", "plain"};
    for (const std::string& line : lines) {
        const std::string after_m = run_filter(cr_to_crlf, line);
        EXPECT_EQ(hex(after_m), hex(run_filter(cr_to_crlf, after_m))) << hex(line);
        const std::string after_l = run_filter(lf_to_crlf, line);
        EXPECT_EQ(hex(after_l), hex(run_filter(lf_to_crlf, after_l))) << hex(line);
        const std::string both = run_filter(lf_to_crlf, after_m);
        EXPECT_EQ(hex(both), hex(run_filter(cr_to_crlf, both))) << hex(line);
    }
}

TEST(LineEndConversion, LinesFullOfLineEndsComeOutWhole) {
    // A line made of bare CRs, or of bare LFs, doubles in length; nothing of
    // it may be lost.
    const std::string crs(1024, '\r');
    const std::string from_m = run_filter(cr_to_crlf, crs);
    EXPECT_EQ(2048u, from_m.size());
    EXPECT_EQ(repeat("\r\n", 1024), from_m);

    const std::string lfs(1024, '\n');
    const std::string from_l = run_filter(lf_to_crlf, lfs);
    EXPECT_EQ(2048u, from_l.size());
    EXPECT_EQ(repeat("\r\n", 1024), from_l);

    EXPECT_EQ(repeat("ab\r\n", 600), run_filter(cr_to_crlf, repeat("ab\r", 599) + "ab\r\n"));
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

TEST(ZenkakuSpaceToSpaces, MatchesTheCharacterWalkOnRandomLines) {
    // On random lines dense with raw pairs, the filter must give the bytes
    // of a plain walk (the pair search itself is tested with every unit).
    std::mt19937 random(8140);
    const unsigned char alphabet[] = {0x81, 0x81, 0x81, 0x40, 0x40, 0x88, 0xe0, 0xb1, 'a', '\r'};
    for (int round = 0; round < 4000; ++round) {
        const size_t n = random() % 80;
        std::string line(n, 'a');
        for (char& c : line) {
            if (random() % 3 == 0)
                c = static_cast<char>(alphabet[random() % sizeof alphabet]);
        }
        ASSERT_EQ(hex(reference::zenkaku_space(line).bytes), hex(run_filter(zenkaku_space_to_spaces, line)))
            << hex(line);
    }
}

}  // namespace
}  // namespace velm

#include "filters/cut_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace {

using test::Case;
using test::hex;
using test::run_filter;
using test::units_up_to;

TEST(CutFilters, EmptyLineStaysEmpty) {
    for (auto filter : {cut_escape_sequences, cut_backspaces, cut_control_codes})
        EXPECT_EQ("", run_filter(filter, ""));
}

TEST(CutEscapeSequences, SequenceEndsAtLetterStarOrEquals) {
    const Case cases[] = {
        {"\x1b[1;32mHello\x1b[0m\r\n", "Hello\r\n"},
        {"\x1b*ABC\r\n", "ABC\r\n"},
        {"A\x1b=!(B\r\n", "AB\r\n"},
        {"ab\x1b$Bcd\x1b(Jef\r\n", "abcdef\r\n"},
        {"\x1b[2J\x1b[10;5H\x82\xa0X\r\n", "\x82\xa0X\r\n"},
        {"\x1b\x1b[mZ\r\n", "Z\r\n"},                       // a second ESC is part of it
        {"ab\x1b(\x82" "ayz\r\n", "abyz\r\n"},             // second byte 0x61 is a letter
        {";2mabc\r\n", ";2mabc\r\n"},                      // no sequence carried in
        {"plain text\r\n", "plain text\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(cut_escape_sequences, c.input))) << hex(c.input);
}

TEST(CutEscapeSequences, SequenceAtTheEndOfTheLineEndsWithIt) {
    const Case cases[] = {
        {"ab\x1b[1\r\n", "ab"},             // open sequence eats the line end
        {"\x1b=\r\n", ""},                  // "=" takes CR and LF as its two bytes
        {"x\x1b=!", "x"},                   // only one byte left after "="
        {"x\x1b=", "x"},                    // none left
        {"x\x1b", "x"},                     // ESC is the last byte
        {"\x1b=\x1b\x1bQ", "Q"},            // "=" takes two ESCs without opening one
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(cut_escape_sequences, c.input))) << hex(c.input);
}

TEST(CutBackspaces, EachBackspaceTakesBackOneOutputByte) {
    const Case cases[] = {
        {"A\bA_\bB\r\n", "AB\r\n"},
        {"\bx\r\n", "\bx\r\n"},             // nothing before it: it stays
        {"a\b\bb\r\n", "\bb\r\n"},
        {"\b\bx\r\n", "x\r\n"},             // the second BS takes back the first
        {"\x82\xa0\bX\r\n", "\x82X\r\n"},   // only the second byte goes
        {"ab\r\n\b", "ab\r"},               // the line end is data like any other
        {"no backspace\r\n", "no backspace\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(cut_backspaces, c.input))) << hex(c.input);
}

TEST(CutControlCodes, KeepsTabLineEndAndEscapeOnce) {
    const Case cases[] = {
        {"a\x07" "b\tc\x0c" "d\x1b[m\x7f" "e\r\n", "ab\tcd\x1b[me\r\n"},
        {"a\bb\x0b\xb1\x82\xa0\r\n", "ab\xb1\x82\xa0\r\n"},
        {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f"
                     "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f"),
         "\t\n\r\x1b"},
        {"\x80\x9f\xa0\xe0\xfc\xfd\xfe\xff ~\r\n", "\x80\x9f\xa0\xe0\xfc\xfd\xfe\xff ~\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(cut_control_codes, c.input))) << hex(c.input);
}

TEST(CutControlCodes, KeepsWhatTheByteRuleKeepsWithEveryVectorUnit) {
    // Random lines of every length up to a few vectors, with each unit the
    // processor has: the filter keeps exactly the bytes the plain rule keeps.
    std::mt19937 random(4711);
    const unsigned char alphabet[] = {0x00, 0x01, 0x08, 0x09, 0x0a, 0x0b, 0x0d, 0x1a, 0x1b, 0x1f,
                                      0x20, 0x41, 0x7e, 0x7f, 0x80, 0x81, 0x9f, 0xe0, 0xff};
    auto dropped = [](unsigned char b) {
        return (b < 0x20 || b == 0x7f) && b != 0x09 && b != 0x0a && b != 0x0d && b != 0x1b;
    };
    for (int round = 0; round < 4000; ++round) {
        const size_t n = random() % 70;
        // Mostly kept bytes, so that long stretches without a hit occur.
        std::vector<unsigned char> line(n);
        for (unsigned char& b : line)
            b = random() % 4 == 0 ? alphabet[random() % sizeof alphabet] : static_cast<unsigned char>(0x20 + random() % 0x5f);
        std::string text(line.begin(), line.end());
        std::string kept;
        for (unsigned char b : line)
            if (!dropped(b))
                kept += static_cast<char>(b);
        for (VectorUnit unit : units_up_to(widest_vector_unit())) {
            ScopedVectorUnit force(unit);
            ASSERT_EQ(hex(kept), hex(run_filter(cut_control_codes, text))) << static_cast<int>(unit) << ": " << hex(text);
        }
    }
}

TEST(CutFilters, LongLinesComeOutWhole) {
    // Lines far beyond the start size of the buffers, as chains that lengthen
    // lines before a cut filter can make them.
    const std::string text(5000, 'y');
    EXPECT_EQ(text + "\r\n", run_filter(cut_escape_sequences, "\x1b[1m" + text + "\x1b[0m\r\n"));
    EXPECT_EQ(text + "\r\n", run_filter(cut_backspaces, text + "x\b\r\n"));
    EXPECT_EQ(text + "\r\n", run_filter(cut_control_codes, "\x07" + text + "\x07\r\n"));
}

}  // namespace
}  // namespace velm

#include "filters/cut_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/reference_models.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::Case;
using test::hex;
using test::run_filter;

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

TEST(CutEscapeSequences, ControlSequencesEndAtTheirFinalByte) {
    const Case cases[] = {
        {"a\x1b[2~b\r\n", "ab\r\n"},                // ends at "~", not at the next letter
        {"a\x1b[3@bc\r\n", "abc\r\n"},
        {"\x1b[?25l\x1b[?25hok\r\n", "ok\r\n"},
        {"\x1b[1;5Ax\x1b[200~y\x1b[201~\r\n", "xy\r\n"},
        {"\x1b[38;5;208m\x82\xa0\x1b[0m\r\n", "\x82\xa0\r\n"},
        {"\x1b[ q*\r\n", "*\r\n"},                  // intermediate SP, final "q"; "*" is text
        {"\x1b[=1h=\r\n", "=\r\n"},                 // "=" is a parameter byte here
        {"\x1b[\x82\x61z\r\n", "z\r\n"},             // a second byte 0x61 is a final byte
        {"ab\x1b[12;\r\n", "ab"},                   // no final byte: the line end goes too
        {"x\x1b[", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(cut_escape_sequences, c.input))) << hex(c.input);
}

TEST(CutEscapeSequences, OperatingSystemCommandsEndAtBelOrStringTerminator) {
    const Case cases[] = {
        // A typescript prompt: the window title, then colours.
        {"\x1b]0;root@vm: /tmp/work\x07\x1b[01;32mroot@vm\x1b[00m:~# ls\r\n", "root@vm:~# ls\r\n"},
        {"\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\\r\n", "link\r\n"},
        {"a\x1b]2;t\x1b" "b\x07" "c\r\n", "ac\r\n"},  // an ESC without "\" stays inside
        {"a\x1b]0;title\r\n", "a"},                  // no end: the line end goes too
        {"a\x1b]0;t\x1b", "a"},
        {"\x1b]\x07\x1b]\x1b\\z", "z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(cut_escape_sequences, c.input))) << hex(c.input);
}

TEST(CutEscapeSequences, GivesWhatTheSequenceRulesGive) {
    std::mt19937 random(27);
    const char* const pieces[] = {"\x1b", "[", "]", "\x07", "\\", "=", "*", "m", "~", "1;", " ", "\x82", "\r\n", "\x1b\\"};
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        for (size_t n = random() % 16; n > 0; --n)
            line += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        ASSERT_EQ(hex(reference::escape_cut(line).bytes), hex(run_filter(cut_escape_sequences, line))) << hex(line);
    }
}

TEST(CutBackspaces, ABackspaceTakesBackTheCharacterBeforeIt) {
    const Case cases[] = {
        {"A\bA_\bB\r\n", "AB\r\n"},
        {"\bx\r\n", "\bx\r\n"},             // nothing before it: it stays
        {"a\b\bb\r\n", "\bb\r\n"},
        {"\b\bx\r\n", "x\r\n"},             // the second BS takes back the first
        {"\x82\xa0\bX\r\n", "X\r\n"},       // both bytes of the character go
        {"ab\r\n\bx", "ab\rx"},             // the line end is data like any other
        {"no backspace\r\n", "no backspace\r\n"},
        // Bold double-byte text as rendered with one BS per character: each
        // character is struck over itself and comes out once.
        {"\x96\xbc\b\x96\xbc\x91\x4f\b\x91\x4f\r\n", "\x96\xbc\x91\x4f\r\n"},
        // Two BS, one per column, take back one byte each.
        {"\x96\xbc\b\b\x96\xbc\r\n", "\x96\xbc\r\n"},
        {"a\x96\xbc\b\b\bx", "x"},          // a run of three: byte, byte, then a character
        {"\x82\x82\x82\xa0\bx", "\x82\x82x"},  // the pair is found from the line's start
        {"\x82\x82\x82\bx", "\x82\x82x"},     // a last lead byte is a character alone
        {"\x81\x81\x81\x81\b\b\bX", "X"},
        {"ab\bc\b\bd", "d"},                // a BS run after single bytes
        {"_\b\x82\xa0_\b\x82\xa0", "\x82\xa0\x82\xa0"},
        {"\x82\xa0\b\b\bx", "\bx"},         // the run empties the output, then stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(cut_backspaces, c.input))) << hex(c.input);
}

TEST(CutBackspaces, BackspacesBeforeABlankOrTheLineEndTakeNothingBack) {
    // Nothing is struck over the columns such a run went back to; the spaces
    // after it fall on them and are dropped, one for each column (a byte a
    // column), as a terminal shows the text.
    const Case cases[] = {
        {"/\b/\b", "/"},                        // the run is the line's last byte
        {"/\b/\b\r\n", "/\r\n"},
        {"$TMPDIR/p\bp\b\r\n", "$TMPDIR/p\r\n"},
        {"x\b\b\n", "x\n"},
        {"x\b\rx", "x\rx"},                     // a CR inside the line is a line end too
        {"ab\b cd\r\n", "abcd\r\n"},
        {"ab\b  cd\r\n", "ab cd\r\n"},
        {"ab\b \b cd", "abcd"},
        {"abc\b\b\b x", "abcx"},                // fewer spaces than columns
        {"_\bX\b  Y", "X Y"},
        // A double-byte character is two columns: the run keeps it whole and
        // drops one space for each of its BS.
        {"\x96\xbc\b\b\r\n", "\x96\xbc\r\n"},
        {"\x96\xbc\b\b\x96\xbc\b\b", "\x96\xbc"},
        {"\x96\xbc\b x", "\x96\xbcx"},
        {"\x96\xbc\b  x", "\x96\xbc x"},
        {"\x96\xbc\b\b   x", "\x96\xbc x"},
        {"\x81\x81\x81\b ", "\x81\x81\x81"},    // a lone last lead byte stays too
        // No further back than the line's start: a run longer than the output
        // drops as many spaces as there are columns before it.
        {"a\b\b\b   x", "a  x"},
        {"\x96\xbc\b\b\b\b    x", "\x96\xbc  x"},
        {"\b x\r\n", " x\r\n"},
        {"\b\b\b\r\n", "\r\n"},
        {"\b", ""},
        // A TAB is no space: it stays after the run, and so do the spaces
        // after it.
        {"ab\b\tc", "ab\tc"},
        {"ab\b\t c", "ab\t c"},
        {"ab\b\b \t c", "ab\t c"},
        {"ab\b\b\b\b  \tc", "ab\tc"},
        // Any other byte after the run is struck over, as before.
        {"ab\b\x96\xbc", "a\x96\xbc"},
        {"ab\b\b\x1b", "\x1b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(cut_backspaces, c.input))) << hex(c.input);
}

TEST(CutBackspaces, GivesWhatTheWalkFromTheLineStartGives) {
    // Random lines of lead bytes, second bytes, single bytes and BS runs,
    // some with long runs of lead-range bytes to take back over: the start of
    // the last character kept as the output grows and shrinks must be the
    // one a walk from the start finds.
    std::mt19937 random(2026);
    const unsigned char alphabet[] = {0x08, 0x08, 0x08, 0x81, 0x82, 0x9f, 0xe0, 0xfc, 0x40, 0xa0, 'a', 0x0a, ' ', ' ', '\t'};
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        const size_t n = random() % (round % 10 == 0 ? 600 : 40);
        for (size_t i = 0; i < n; ++i) {
            if (random() % 50 == 0)
                line.append(random() % 200, static_cast<char>(0x81 + random() % 2));
            line.push_back(static_cast<char>(alphabet[random() % sizeof alphabet]));
        }
        ASSERT_EQ(hex(reference::backspace_cut(line).bytes), hex(run_filter(cut_backspaces, line))) << hex(line);
    }
}

TEST(CutBackspaces, TakingBackOverLongLeadRunsStaysLinear) {
    // Characters taken back one by one over half a MiB of lead bytes, and
    // single bytes put on and taken off again above them: each takes a step,
    // not a walk over the run (which would take minutes here).
    std::string line(1 << 19, '\x81');
    std::string expected = line;
    for (int i = 0; i < 20000; ++i)
        line += "Y\bZ\b\b";
    expected.resize(expected.size() - 20000 * 2);
    // A run of BS takes one byte each, but its last BS the last character:
    // here a lone lead byte, as the run ends inside a pair.
    for (int i = 0; i < 1 << 17; ++i)
        line += "\b";
    expected.resize(expected.size() - (1 << 17));
    line += "A";
    expected += "A";
    EXPECT_EQ(hex(expected), hex(run_filter(cut_backspaces, line)));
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

TEST(CutControlCodes, KeepsWhatTheByteRuleKeepsOnRandomLines) {
    // Random lines of every length up to a few vectors: the filter keeps
    // exactly the bytes the plain rule keeps (the removal itself is tested
    // with every unit the processor has).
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
        ASSERT_EQ(hex(kept), hex(run_filter(cut_control_codes, text))) << hex(text);
    }
}

TEST(CutFilters, LongLinesComeOutWhole) {
    // Lines far beyond the start size of the buffers, as chains that lengthen
    // lines before a cut filter can make them.
    const std::string text(5000, 'y');
    EXPECT_EQ(text + "\r\n", run_filter(cut_escape_sequences, "\x1b[1m" + text + "\x1b[0m\r\n"));
    EXPECT_EQ(text + "z\r\n", run_filter(cut_backspaces, text + "x\bz\r\n"));
    EXPECT_EQ(text + "\r\n", run_filter(cut_control_codes, "\x07" + text + "\x07\r\n"));
}

}  // namespace
}  // namespace velm

#include "filters/line_pieces.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filters/cut_filters.h"
#include "filters/line_end.h"
#include "filters/line_layout.h"
#include "filters/tab_space.h"
#include "filters/white_space_cut.h"
#include "support/reference_models.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::hex;
using test::settings;

struct Step {
    FilterFunction filter;
    bool makes_line_feeds;
};

/// A filter of these tests' own that turns every "|" into a bare LF, as a
/// string change can; x stands for it in the chains here.
void bar_to_lf(LineBuffer& line, FilterContext&)
{
    for (size_t i = 0; i < line.size(); ++i) {
        if (line.data()[i] == '|')
            line.data()[i] = LF;
    }
}

Step step_of(char letter)
{
    switch (letter) {
    case 'e': return {cut_escape_sequences, false};
    case 'b': return {cut_backspaces, false};
    case 'l': return {lf_to_crlf, true};
    case 'm': return {cr_to_crlf, true};
    case 'j': return {zenkaku_space_to_spaces, false};
    case 'd': return {tabs_to_spaces, false};
    case 't': return {spaces_to_tabs, false};
    case 'z': return {cut_right_white_space, false};
    case 'a': return {cut_left_white_space, false};
    case 'w': return {wrap_line, true};
    case 'C': return {center_line, false};
    case 'R': return {right_align_line, false};
    case 'x': return {bar_to_lf, true};
    default: return {nullptr, false};
    }
}

std::vector<Step> steps_of(const std::string& letters)
{
    std::vector<Step> steps;
    for (char letter : letters)
        steps.push_back(step_of(letter));
    return steps;
}

/// The model of the chain, x standing for the bar filter.
std::string model_chain(const std::string& line, const std::string& letters)
{
    return reference::chain_with(line, letters, [](char letter, const std::string& text) {
        if (letter != 'x')
            return reference::filter(letter, text, settings).bytes;
        std::string out = text;
        for (char& c : out)
            c = c == '|' ? '\n' : c;
        return out;
    });
}

std::string run_chain(const std::string& letters, const std::string& line, bool* was_cut = nullptr)
{
    FilterContext context(settings);
    LineBuffer buffer;
    buffer.assign(reinterpret_cast<const unsigned char*>(line.data()), line.size());
    const std::vector<Step> steps = steps_of(letters);
    run_steps(buffer, steps.data(), steps.data() + steps.size(), context);
    if (was_cut != nullptr)
        *was_cut = context.line_was_cut;
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

struct ChainCase {
    const char* letters;
    int16_t line_length;
    std::string input;
    std::string expected;
};

TEST(LinePieces, FiltersAfterALineFeedMakerSeeEachLineAlone) {
    settings.tab_width = 4;
    const ChainCase cases[] = {
        // Bare CRs of an old Macintosh file: every line m makes is trimmed.
        {"mz", 80, "one  \rtwo  \r\n", "one\r\ntwo\r\n"},
        // Tabs count their columns from each line's own start.
        {"md", 80, "ab\rc\td\r\n", "ab\r\nc   d\r\n"},
        {"lz", 80, "a \nb \r\n", "a\r\nb\r\n"},
        // Every wrapped piece is trimmed, and centred on its own.
        {"wz", 5, "aaa  bbb  cc\r\n", "aaa\r\nbbb\r\ncc\r\n"},
        {"wC", 8, "abcdefghijk\r\n", "abcdefgh\r\n ijk\r\n"},
        // A bare LF that a string change makes stays bare; the piece after
        // it ends the line.
        {"xz", 80, "a |b \r\n", "a\nb\r\n"},
        {"xz", 80, "a |b ", "a\nb"},
        // Pieces of pieces: m cuts, then w cuts each line again.
        {"mwz", 3, "abc d\rxy \r\n", "abc\r\n d\r\nxy\r\n"},
        // A result whose only LF is its last byte is one line, as before.
        {"mz", 80, "one  \r\n", "one\r\n"},
    };
    for (const ChainCase& c : cases) {
        settings.line_length = c.line_length;
        EXPECT_EQ(hex(c.expected), hex(run_chain(c.letters, c.input))) << c.letters << ": " << hex(c.input);
    }
}

TEST(LinePieces, GivesWhatTheLinesOneByOneGive) {
    // Random chains that put l, m, w and a string change before other
    // letters, on random lines: the result is what the model that filters
    // each line of each step alone gives, byte for byte.
    settings.tab_width = 3;
    settings.line_length = 4;
    std::mt19937 random(28);
    const char* const pieces[] = {"a", " ", "\t", "\r", "\n", "\r\n", "|", "\x81\x40", "bb", "\b", "\x1b[m"};
    const std::string letters = "lmwxzdaCRtjbe";
    for (int round = 0; round < 3000; ++round) {
        std::string chain;
        for (size_t n = 1 + random() % 5; n > 0; --n)
            chain += letters[random() % (random() % 2 == 0 ? 4 : letters.size())];
        std::string line;
        for (size_t n = random() % 14; n > 0; --n)
            line += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        ASSERT_EQ(hex(model_chain(line, chain)), hex(run_chain(chain, line))) << chain << ": " << hex(line);
    }
}

TEST(LinePieces, JoinedPiecesStopAtTheCeiling) {
    // Every one of many short lines centred to the widest line length: the
    // joined result would pass the ceiling, so it is cut there and says so.
    settings.line_length = 32767;
    std::string line;
    for (int i = 0; i < 4200; ++i)
        line += "a\r";
    line += "\n";
    bool cut = false;
    const std::string out = run_chain("mC", line, &cut);
    EXPECT_TRUE(cut);
    ASSERT_EQ(kLineCeiling, out.size());
    EXPECT_EQ(std::string(16382, ' ') + "a\r\n" + std::string(16382, ' ') + "a\r\n", out.substr(0, 2 * 16385));
}

TEST(LinePieces, APieceWithoutRoomInItsOwnLineIsCutForMemoryNotAtTheCeiling) {
    // The joined result has room, the line a piece is filtered in may not
    // grow past its thread's share: the cut says so, with the length the
    // piece was cut to, and the piece's start goes on.
    const std::string input = "a|" + std::string(8000, 'b') + "\r\n";
    FilterContext context(settings);
    LineBuffer line;
    line.assign(reinterpret_cast<const unsigned char*>(input.data()), input.size());
    context.joined_pieces.reserve(20000);
    const std::vector<Step> steps = steps_of("xz");
    context.limit_growth(5000);
    line.limit_growth(5000);
    run_steps(line, steps.data(), steps.data() + steps.size(), context);
    EXPECT_EQ(CutReason::kOverBudget, context.line_was_cut.reason);
    ASSERT_GT(line.size(), 1000u);
    EXPECT_EQ(hex("a\n" + std::string(line.size() - 2, 'b')), hex(std::string(reinterpret_cast<const char*>(line.data()), line.size())));
}

TEST(LinePieces, AChainThatMakesNoInnerLineFeedRunsAsPlainCalls) {
    settings.tab_width = 8;
    const std::string line = "a\tb \x81\x40\r\n";
    std::string expected = line;
    for (char letter : std::string("djz"))
        expected = reference::filter(letter, expected, settings).bytes;
    EXPECT_EQ(hex(expected), hex(run_chain("djz", line)));
    // An LF maker at the end of the chain leaves nothing to cut for.
    const std::string mac = "a \rb \r\n";
    EXPECT_EQ(hex(reference::filter('m', reference::filter('z', mac, settings).bytes, settings).bytes),
              hex(run_chain("zm", mac)));
}

}  // namespace
}  // namespace velm

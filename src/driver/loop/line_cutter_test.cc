#include "driver/loop/line_cutter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace {

/// The lines (bytes, cut) a cutter with the given piece size gives of the
/// block's input; how each ends goes to ends, when given.
std::vector<std::pair<std::string, bool>> cut_block(BlockReader& block, size_t piece,
                                                    std::vector<PieceEnd>* ends = nullptr)
{
    LineCutter cutter(block, piece);
    std::vector<std::pair<std::string, bool>> lines;
    for (;;) {
        PieceEnd how = PieceEnd::kLineEnd;
        const unsigned char* end = cutter.cut(how);
        const bool cut = how != PieceEnd::kLineEnd;
        if (end == nullptr) {
            if (!cutter.read_more())
                break;
            continue;
        }
        lines.emplace_back(std::string(reinterpret_cast<const char*>(block.start()), static_cast<size_t>(end - block.start())), cut);
        if (ends != nullptr)
            ends->push_back(how);
        cutter.pass(end);
    }
    return lines;
}

/// The same for input read from a pipe through a block of first..largest
/// bytes.
std::vector<std::pair<std::string, bool>> cut_all(const std::string& input, size_t piece, size_t first,
                                                  size_t largest, std::vector<PieceEnd>* ends = nullptr)
{
    test::ChunkedPipe pipe(input, 7);
    BlockReader block(pipe.read_end(), first, largest);
    return cut_block(block, piece, ends);
}

TEST(LineCutter, CutsAfterEachLfAndInPiecesPastThePieceSize) {
    struct Row {
        const char* what;
        std::string input;
        std::vector<std::pair<std::string, bool>> lines;
    };
    const Row rows[] = {
        {"lines end after their LF", "a\nbc\r\n\n", {{"a\n", false}, {"bc\r\n", false}, {"\n", false}}},
        {"a last line without LF", "a\nb", {{"a\n", false}, {"b", false}}},
        {"a CR inside is no line end", "a\rb\n", {{"a\rb\n", false}}},
        {"a line of a piece exactly", "12345678\n", {{"12345678", true}, {"\n", false}}},
        {"a CR LF across the piece end stays whole", "1234567\r\nz", {{"1234567\r\n", false}, {"z", false}}},
        {"pieces and the rest", "1234567812345678ab\n",
         {{"12345678", true}, {"12345678", true}, {"ab\n", false}}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.lines, cut_all(r.input, 8, 4, 64)) << r.what;
}

TEST(LineCutter, PiecesEndWhereACharacterBegins) {
    // Piece size 8: a double-byte character that the eighth byte would part
    // goes whole to the next piece, also where its second byte lies in the
    // lead range (88 9F) or a run of such bytes reaches back to the piece's
    // start, and a CR before it stays a CR inside the line.
    struct Row {
        const char* what;
        std::string input;
        std::vector<std::pair<std::string, bool>> lines;
    };
    const Row rows[] = {
        {"a character across the end", "a\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf\n",
         {{"a\x8a\xbf\x8a\xbf\x8a\xbf", true}, {"\x8a\xbf\x8a\xbf\n", false}}},
        {"second bytes in the lead range", "x\x88\x9f\x88\x9f\x88\x9f\x88\x9f\n",
         {{"x\x88\x9f\x88\x9f\x88\x9f", true}, {"\x88\x9f\n", false}}},
        {"lead-range bytes from the start", "\x88\x9f\x88\x9f\x88\x9f\x88\x9f\x88\x9f\n",
         {{"\x88\x9f\x88\x9f\x88\x9f\x88\x9f", true}, {"\x88\x9f\n", false}}},
        {"a half-width kana before the lead byte", "\xb1\xb1\xb1\xb1\xb1\xb1\xb1\x8a\xbf\n",
         {{"\xb1\xb1\xb1\xb1\xb1\xb1\xb1", true}, {"\x8a\xbf\n", false}}},
        {"a CR before the character", "123456\r\x8a\xbfz\n", {{"123456\r", true}, {"\x8a\xbfz\n", false}}},
        {"a character that ends at the piece end", "1234\x8a\xbf\x8a\xbfz\n",
         {{"1234\x8a\xbf\x8a\xbf", true}, {"z\n", false}}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.lines, cut_all(r.input, 8, 4, 64)) << r.what;
}

/// True when p starts a character of the Shift-JIS line that begins at
/// line: the walk from the line's first byte, one or two bytes at a time.
bool walk_reaches(const std::string& line, size_t p)
{
    size_t at = 0;
    while (at < p)
        at += (static_cast<unsigned char>(line[at]) >= 0x81 && static_cast<unsigned char>(line[at]) <= 0x9f) ||
                      (static_cast<unsigned char>(line[at]) >= 0xe0 && static_cast<unsigned char>(line[at]) <= 0xfc)
                  ? 2
                  : 1;
    return at == p;
}

TEST(LineCutter, EveryPieceEndIsWhereTheWalkFromTheLineStartFindsACharacter) {
    // Random lines thick with lead-range bytes (as lead and as second byte),
    // kana, CRs and LFs, cut with every small piece size: every piece ends
    // where the walk from its line's first byte finds a character start,
    // and is one byte short of the piece size only where the walk steps
    // over the size; nothing is lost or doubled.
    const unsigned char bytes[] = {0x88, 0x9f, 0xe0, 0xfc, 0x81, 0x40, 0xb1, 0xdf, 'a', '\r', '\r', '\n'};
    std::mt19937 random(32);
    for (int round = 0; round < 300; ++round) {
        std::string input;
        for (size_t n = random() % 120; n > 0; --n)
            input += static_cast<char>(bytes[random() % (round % 2 == 0 ? sizeof bytes : sizeof bytes - 5)]);
        for (size_t piece = 2; piece <= 9; ++piece) {
            BlockReader block(reinterpret_cast<const unsigned char*>(input.data()), input.size());
            const auto lines = cut_block(block, piece);
            std::string joined;
            size_t line_start = 0;
            for (const auto& given : lines) {
                const size_t at = joined.size();
                joined += given.first;
                if (given.second) {
                    ASSERT_TRUE(walk_reaches(input.substr(line_start), joined.size() - line_start))
                        << test::hex(input) << " piece " << piece << " at " << at;
                    ASSERT_EQ(walk_reaches(input.substr(at), piece) ? piece : piece - 1, given.first.size())
                        << test::hex(input) << " piece " << piece << " at " << at;
                } else {
                    line_start = joined.size();
                }
            }
            ASSERT_EQ(test::hex(input), test::hex(joined)) << "piece " << piece;
        }
    }
}

TEST(LineCutter, ABlockThatCannotGrowGivesWhatItHoldsWithoutPartingCrLfOrACharacter) {
    // The block holds 16 bytes at most, the piece size is larger: the line
    // comes in what the block holds, a CR before its end kept for the LF,
    // and a lead byte at its end kept for its second byte. The piece says
    // it was cut for want of room, not at the piece size.
    std::vector<PieceEnd> ends;
    const auto lines = cut_all(std::string(15, 'a') + "\r\nb\n", 100, 8, 16, &ends);
    const std::vector<std::pair<std::string, bool>> expected = {
        {std::string(15, 'a'), true}, {"\r\n", false}, {"b\n", false}};
    EXPECT_EQ(expected, lines);
    const std::vector<PieceEnd> expected_ends = {PieceEnd::kNoMemory, PieceEnd::kLineEnd, PieceEnd::kLineEnd};
    EXPECT_TRUE(expected_ends == ends);
    ends.clear();
    cut_all(std::string(150, 'a') + "\n", 100, 8, 256, &ends);
    const std::vector<PieceEnd> at_piece_size = {PieceEnd::kPieceSize, PieceEnd::kLineEnd};
    EXPECT_TRUE(at_piece_size == ends);
    const auto kanji = cut_all(std::string(15, 'a') + "\x8a\xbf\n", 100, 8, 16);
    const std::vector<std::pair<std::string, bool>> whole = {{std::string(15, 'a'), true}, {"\x8a\xbf\n", false}};
    EXPECT_EQ(whole, kanji);
}

TEST(SkipCrlfLines, StopsBeforeTheFirstLineThatNeedsANewLineEndOrIsTooLong) {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    const size_t good = text.size();
    text += "bare\n" + std::string(200, 'x');
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const stop = skip_crlf_lines(p, p + text.size(), 1000);
    // Only whole CR LF lines are skipped, never past the bare LF.
    ASSERT_LE(stop, p + good);
    EXPECT_TRUE(stop == p || (stop[-1] == '\n' && stop[-2] == '\r'));
#if VELM_X86_VECTORS
    EXPECT_GT(stop - p, 64);
    // A line as long as the piece size is not skipped.
    EXPECT_EQ(p, skip_crlf_lines(p, p + text.size(), 5));
#endif
}

}  // namespace
}  // namespace velm

#include "driver/line_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace {

/// The lines (length, cut) a cutter with the given piece size gives of
/// input, read through a block of first..largest bytes.
std::vector<std::pair<std::string, bool>> cut_all(const std::string& input, size_t piece, size_t first,
                                                  size_t largest)
{
    test::ChunkedPipe pipe(input, 7);
    BlockReader block(pipe.read_end(), first, largest);
    LineCutter cutter(block, piece);
    std::vector<std::pair<std::string, bool>> lines;
    for (;;) {
        bool cut = false;
        const unsigned char* end = cutter.cut(cut);
        if (end == nullptr) {
            if (!cutter.read_more())
                break;
            continue;
        }
        lines.emplace_back(std::string(reinterpret_cast<const char*>(block.start()), static_cast<size_t>(end - block.start())), cut);
        cutter.pass(end);
    }
    return lines;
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

TEST(LineCutter, ABlockThatCannotGrowGivesWhatItHoldsWithoutPartingCrLf) {
    // The block holds 16 bytes at most, the piece size is larger: the line
    // comes in what the block holds, a CR before its end kept for the LF.
    const auto lines = cut_all(std::string(15, 'a') + "\r\nb\n", 100, 8, 16);
    const std::vector<std::pair<std::string, bool>> expected = {
        {std::string(15, 'a'), true}, {"\r\n", false}, {"b\n", false}};
    EXPECT_EQ(expected, lines);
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

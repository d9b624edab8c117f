/*
 * GoogleTest cases that drive ScratchWriter, LineCut and ByteBuffer through growth, refusal and
 * cutting. The writer cases fill a scratch buffer, swap it into a line, then compare the line's
 * bytes and the recorded cut with what was written. The others call LineCut or ByteBuffer
 * directly. Each test builds its own buffers, so no state passes between them.
 */
#include "common/byte_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>


namespace velm {
namespace {

std::string text(const ByteBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// A filter's scratch buffer handed where its line is meant, or the other way
// round, must not compile.
static_assert(!std::is_convertible<ScratchBuffer&, LineBuffer&>::value, "a scratch buffer is no line");
static_assert(!std::is_convertible<LineBuffer&, ScratchBuffer&>::value, "a line is no scratch buffer");

TEST(ScratchWriter, GrowsPastTheStartSizeWithoutLosingBytes) {
    ScratchBuffer scratch;
    LineBuffer line;
    LineCut line_was_cut;
    ScratchWriter out(scratch, line_was_cut);
    std::string expected;
    // Starting from 1036 bytes, the pushes double the capacity to 2072, 4144 and 8288. The fill
    // and append below end at 8006 bytes and so fit without growing again.
    for (int i = 0; i < 5000; ++i) {
        const unsigned char c = static_cast<unsigned char>('a' + i % 26);
        out.push(c);
        expected += static_cast<char>(c);
    }
    out.fill(' ', 3000);
    expected.append(3000, ' ');
    const std::string tail = "tail\r\n";
    out.append(reinterpret_cast<const unsigned char*>(tail.data()), tail.size());
    expected += tail;
    out.swap_into(line);
    EXPECT_EQ(expected, text(line));
    EXPECT_EQ(0, line.data()[line.size()]);
    EXPECT_FALSE(line_was_cut);
}

TEST(ScratchWriter, CutsAtTheCeilingAndSaysSo) {
    LineCut line_was_cut;
    ScratchBuffer scratch;
    LineBuffer line;
    ScratchWriter out(scratch, line_was_cut);
    // This leaves room for exactly kLineCeiling - 1 bytes, so the next push has to grow once more,
    // to the ceiling plus the NUL. Both growths need real memory: a failed allocation would be
    // reported as kNoMemory.
    out.fill('x', kLineCeiling - 1);
    out.push('y');
    EXPECT_FALSE(line_was_cut);
    out.push('z');  // one byte past the ceiling
    out.fill('q', 10);
    EXPECT_TRUE(line_was_cut);
    EXPECT_EQ(CutReason::kCeiling, line_was_cut.reason);
    out.swap_into(line);
    ASSERT_EQ(kLineCeiling, line.size());
    EXPECT_EQ('y', line.data()[kLineCeiling - 1]);
}

TEST(ScratchWriter, ACutAtTheCeilingIsNoCutForMemory) {
    LineCut cut;
    ScratchBuffer scratch;
    ScratchWriter out(scratch, cut);
    out.fill('x', kLineCeiling + 5);
    EXPECT_TRUE(cut);
    EXPECT_FALSE(cut.short_of_ceiling());
    cut.clear();
    EXPECT_FALSE(cut);
    // The lengths 100, 50, 70 leave 50. The ceiling cut between them changes nothing, as a cut is
    // already recorded.
    cut.cut(CutReason::kNoMemory, 100);
    cut.cut(CutReason::kNoMemory, 50);
    cut.cut(CutReason::kCeiling, kLineCeiling);
    cut.cut(CutReason::kNoMemory, 70);
    EXPECT_TRUE(cut && cut.short_of_ceiling());
    EXPECT_EQ(CutReason::kNoMemory, cut.reason);
    EXPECT_EQ(50u, cut.at);  // the shortest cut is where the line ends
    // Reason and length are settled separately: this call changes the reason but keeps 50, the
    // next keeps the reason but shortens to 40.
    cut.cut(CutReason::kOverBudget, 60);
    cut.cut(CutReason::kNoMemory, 40);
    EXPECT_EQ(CutReason::kOverBudget, cut.reason);  // the share outweighs memory
    EXPECT_EQ(40u, cut.at);
    cut.cut(CutReason::kNone, 10);
    EXPECT_EQ(40u, cut.at);
    cut.clear();
    EXPECT_FALSE(cut.short_of_ceiling());
}

TEST(ScratchWriter, AResultOverItsThreadsShareIsCutForThatReasonWhereTheBufferStopped) {
    // Past the share a buffer refuses to grow: the result keeps what fits
    // and the line's cut says why, with the length it was cut to.
    LineCut cut;
    ScratchBuffer scratch;
    LineBuffer line;
    scratch.limit_growth(5000);
    {
        ScratchWriter out(scratch, cut);
        out.fill('x', 4000);
        EXPECT_FALSE(cut);
        // The first fill left room for 4000 bytes. This one asks for 8000, which is refused
        // without growing to the limit, so no 'y' is stored and the line ends at 4000.
        out.fill('y', 4000);
        out.push('z');
        out.swap_into(line);
    }
    EXPECT_EQ(CutReason::kOverBudget, cut.reason);
    EXPECT_EQ(line.size(), cut.at);
    EXPECT_EQ(std::string(4000, 'x') + std::string(line.size() - 4000, 'y'), text(line));
}

TEST(ByteBuffer, SaysWhyItCannotHoldWhatItIsAsked) {
    ByteBuffer b;
    EXPECT_EQ(CutReason::kNone, b.room_for(3000));
    EXPECT_EQ(CutReason::kCeiling, b.room_for(kLineCeiling + 1));
    b.limit_growth(5000);
    const CutReason over = b.room_for(6000);
    const std::string s(7000, 'k');
    // The refused call above left the room at 3000, so assign copies 3000 of the 7000 bytes.
    const CutReason assigned = b.assign(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    EXPECT_EQ(CutReason::kOverBudget, over);
    EXPECT_EQ(CutReason::kOverBudget, assigned);
    EXPECT_EQ(s.substr(0, b.size()), text(b));
    EXPECT_EQ(b.room(), b.size());
}

TEST(ByteBuffer, AssignKeepsANulBehindTheText) {
    ByteBuffer b;
    const std::string s(3000, 'k');
    EXPECT_EQ(CutReason::kNone, b.assign(reinterpret_cast<const unsigned char*>(s.data()), s.size()));
    EXPECT_EQ(s, text(b));
    EXPECT_EQ(0, b.data()[s.size()]);
}

}  // namespace
}  // namespace velm

/*
 * Checks that text written through ScratchWriter or ByteBuffer::assign survives growth intact and
 * NUL-terminated, and that a cut at kLineCeiling is reported apart from one for want of memory.
 * The writer tests fill a scratch buffer; where the text is compared, swap_into() must come first,
 * since it sets the length and the NUL.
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
    bool line_was_cut = false;
    ScratchWriter out(scratch, line_was_cut);
    std::string expected;
    // Capacity doubles from 1036 through 2072 and 4144 to 8288 during these pushes, so the fill
    // and the append below fit without growing.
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
    bool line_was_cut = false;
    ScratchBuffer scratch;
    LineBuffer line;
    ScratchWriter out(scratch, line_was_cut);
    // Leaves room for exactly one byte, so 'y' must still grow the buffer to the full ceiling.
    out.fill('x', kLineCeiling - 1);
    out.push('y');
    EXPECT_FALSE(line_was_cut);
    out.push('z');  // one byte past the ceiling
    out.fill('q', 10);
    EXPECT_TRUE(line_was_cut);
    out.swap_into(line);
    ASSERT_EQ(kLineCeiling, line.size());
    EXPECT_EQ('y', line.data()[kLineCeiling - 1]);
}

TEST(ScratchWriter, ACutAtTheCeilingIsNoCutForMemory) {
    LineCut cut;
    ScratchBuffer scratch;
    ScratchWriter out(scratch, cut);
    // The five excess bytes are dropped; growing to the ceiling itself succeeds, which rules out
    // memory as the cause.
    out.fill('x', kLineCeiling + 5);
    EXPECT_TRUE(cut);
    EXPECT_FALSE(cut.out_of_memory);
    cut = false;
    EXPECT_FALSE(cut);
    cut.ran_out_at(100);
    cut.ran_out_at(50);
    cut.ran_out_at(70);
    EXPECT_TRUE(cut && cut.out_of_memory);
    EXPECT_EQ(50u, cut.at);  // the shortest cut is where the line ends
    cut = false;
    EXPECT_FALSE(cut.out_of_memory);
}

TEST(ByteBuffer, AssignKeepsANulBehindTheText) {
    ByteBuffer b;
    // 3000 bytes exceed twice the initial capacity, so the buffer grows to exactly 3001 and the
    // NUL takes its last byte.
    const std::string s(3000, 'k');
    EXPECT_TRUE(b.assign(reinterpret_cast<const unsigned char*>(s.data()), s.size()));
    EXPECT_EQ(s, text(b));
    EXPECT_EQ(0, b.data()[s.size()]);
}

}  // namespace
}  // namespace velm

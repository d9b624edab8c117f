#include "replace/dictionary_long_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/byte_buffer.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::hex;

std::string joined(const LineBlocks& blocks)
{
    LineBuffer line;
    EXPECT_TRUE(blocks.join_into(line));
    return std::string(reinterpret_cast<const char*>(line.data()), line.size());
}

TEST(LineBlocks, BlocksEndBetweenCharacters) {
    // Blocks of 4 bytes: where a double-byte character would be split, its
    // block takes it whole.
    const std::string text = "abc\x82\xa0" "defg\x88\x9f" "h";
    LineBuffer line;
    line.assign(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    LineBlocks blocks;
    blocks.cut(line, 4);
    std::vector<std::string> got;
    for (size_t b = 0; b < blocks.count(); ++b)
        got.emplace_back(reinterpret_cast<const char*>(blocks.data(b)), blocks.size(b));
    const std::vector<std::string> expected{"abc\x82\xa0", "defg", "\x88\x9f" "h"};
    EXPECT_EQ(expected, got);
    EXPECT_EQ(hex(text), hex(joined(blocks)));
}

TEST(LineBlocks, RewritesKeepEveryOtherBlockAndTheBufferStaysNearTheLine) {
    // Runs of blocks written anew, again and again, with contents that grow,
    // shrink and vanish, against the same blocks kept as strings: the line
    // joined is theirs after every rewrite, and the buffer, packed as the
    // bytes left behind pile up, stays within a few times the line.
    std::mt19937 rng(5);
    const std::string text(8192, 'a');
    LineBuffer line;
    line.assign(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    LineBlocks blocks;
    blocks.cut(line, 64);
    std::vector<std::string> model(blocks.count(), std::string(64, 'a'));
    ASSERT_EQ(128u, blocks.count());
    for (int round = 0; round < 3000; ++round) {
        const size_t first = rng() % model.size();
        const size_t last = std::min(model.size() - 1, first + rng() % 4);
        blocks.begin_rewrite(first);
        for (size_t b = first; b <= last; ++b) {
            if (b != first)
                blocks.next_block();
            const std::string fresh(rng() % 100, static_cast<char>('b' + round % 20));
            blocks.append(reinterpret_cast<const unsigned char*>(fresh.data()), fresh.size());
            EXPECT_EQ(fresh.size(), blocks.written());
            model[b] = fresh;
        }
        blocks.end_rewrite(last);
        std::string expected;
        for (const std::string& s : model)
            expected += s;
        ASSERT_EQ(hex(expected), hex(joined(blocks))) << "round " << round;
        EXPECT_LT(blocks.held(), 6 * expected.size() + 3 * 4096 + 128 * 64) << "round " << round;
    }
}

}  // namespace
}  // namespace velm

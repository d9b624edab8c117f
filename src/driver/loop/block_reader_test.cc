/*
 * Checks the block reader with both sources of bytes: a pipe, with a block small enough that it
 * must grow, fill up and make room again, and memory, where nothing is read. In the pipe test a
 * watcher records the size asked for and brought by each read. The bytes are taken in pieces and
 * joined again, so a lost or doubled byte shows as a wrong length.
 */
#include "driver/loop/block_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace {

/// Counts what the reader tells around its reads.
struct CountingWatcher : ReadWatcher {
    void before_read() override { ++before; }
    void after_read(size_t asked, long got) override
    {
        ++after;
        asked_sizes.push_back(asked);
        got_sizes.push_back(got);
    }
    int before = 0;
    int after = 0;
    std::vector<size_t> asked_sizes;
    std::vector<long> got_sizes;
};

TEST(BlockReader, KeepsWhatIsNotTakenAndGrowsOnlyUpToItsLargestSize) {
    const std::string input(10000, 'x');
    test::ChunkedPipe pipe(input, 100);
    BlockReader block(pipe.read_end(), 64, 256);
    CountingWatcher watcher;
    block.watch_reads(&watcher);
    std::string taken;
    // Nothing taken: the block fills, doubles up to 256 bytes, then is full.
    BlockReader::Fill fill;
    while ((fill = block.fill()) == BlockReader::Fill::read && block.available() < 256) {
    }
    EXPECT_EQ(BlockReader::Fill::read, fill);
    EXPECT_EQ(256u, block.capacity());
    // No room can be made, so fill returns before it tells the watcher and no read is counted.
    EXPECT_EQ(BlockReader::Fill::full, block.fill());
    EXPECT_EQ(watcher.before, watcher.after);
    // Taking bytes makes room again; the bytes kept come first.
    while (!block.at_end()) {
        // From 256 bytes, 128 are kept and 128 come free, so the fill below cannot be full. With
        // one byte left, half is 0, but the block still has room to read on to the end.
        const size_t half = block.available() / 2;
        taken.append(reinterpret_cast<const char*>(block.start()), half);
        block.take_to(block.start() + half);
        ASSERT_NE(BlockReader::Fill::full, block.fill());
    }
    taken.append(reinterpret_cast<const char*>(block.start()), block.available());
    EXPECT_EQ(input, taken);
    EXPECT_EQ(256u, block.capacity());
    // This fill makes no read, so the last size recorded is still the 0 that marked the end.
    EXPECT_EQ(BlockReader::Fill::ended, block.fill());
    EXPECT_EQ(0, watcher.got_sizes.back());
    for (size_t i = 0; i < watcher.asked_sizes.size(); ++i)
        EXPECT_LE(watcher.got_sizes[i], static_cast<long>(watcher.asked_sizes[i]));
    EXPECT_EQ(0, block.error());
}

TEST(BlockReader, GivenBytesAreServedInPlaceAndNothingIsRead) {
    const std::string data = "abc\ndef";
    BlockReader block(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(data.data()), block.start());
    EXPECT_EQ(data.size(), block.available());
    EXPECT_TRUE(block.at_end());
    EXPECT_EQ(BlockReader::Fill::ended, block.fill());
}

}  // namespace
}  // namespace velm

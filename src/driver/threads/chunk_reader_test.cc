#include "driver/threads/chunk_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/loop/loop_policy.h"
#include "support/error_environment.h"

namespace velm {
namespace {

/// The input the test's read gives, as a regular file would: all it asks
/// for while there is any.
const std::string* read_source = nullptr;
size_t read_at = 0;

long read_from_source(platform::FileHandle, void* buffer, size_t n, int&)
{
    const size_t left = read_source->size() - read_at;
    if (n > left)
        n = left;
    std::memcpy(buffer, read_source->data() + read_at, n);
    read_at += n;
    return static_cast<long>(n);
}

TEST(ChunkReader, CutsALongLineWhereTheSequentialLoopDoesInNoMoreMemoryThanAPieceAndAChunk) {
    // Lines without an LF for more than two pieces: each chunk of them is a
    // piece that ends where a character begins (one byte short where a
    // double-byte character would be parted) and is marked as ending inside
    // its line, so that a CR at its end stays a CR; a chunk's memory never
    // passes a piece and a chunk, however long the line.
    const size_t piece = kLinePieceSize;
    struct Row {
        const char* what;
        std::string input;
        std::vector<size_t> sizes;
        std::vector<bool> inside;
    };
    std::string kanji = "x";
    while (kanji.size() < 2 * piece + 4000)
        kanji += "\x88\x9f";
    const std::string cr_at_the_cut =
        std::string(piece - 1, 'a') + "\r" + std::string(piece + 100, 'b') + "\ntail\n";
    const Row rows[] = {
        {"kanji after one byte, no LF", kanji, {piece - 1, piece, kanji.size() - 2 * piece + 1}, {true, true, false}},
        {"a CR at the cut, the LF past two pieces", cr_at_the_cut, {piece, piece + 106}, {true, false}},
    };
    const size_t chunk_size = policy::kChunkSize;
    for (const Row& row : rows) {
        read_source = &row.input;
        read_at = 0;
        test::ErrorEnvironment source;
        source.read = read_from_source;
        ChunkReader reader(platform::kNoFile, true, chunk_size, source);
        ChunkBytes chunk;
        std::vector<size_t> sizes;
        std::vector<bool> inside;
        size_t at = 0;
        for (;;) {
            PieceEnd end = PieceEnd::kLineEnd;
            const ChunkReader::Got got = reader.read(chunk, end, false);
            const bool ends_inside_line = end != PieceEnd::kLineEnd;
            // Without cut_when_short, no piece is cut for want of memory.
            EXPECT_NE(PieceEnd::kNoMemory, end) << row.what;
            ASSERT_NE(ChunkReader::kNoMemory, got) << row.what;
            if (got == ChunkReader::kEnd)
                break;
            EXPECT_LE(chunk.capacity(), piece + chunk_size) << row.what << ": chunk " << sizes.size() + 1;
            ASSERT_LE(at + chunk.size(), row.input.size()) << row.what;
            ASSERT_EQ(0, std::memcmp(chunk.data(), row.input.data() + at, chunk.size())) << row.what;
            at += chunk.size();
            sizes.push_back(chunk.size());
            inside.push_back(ends_inside_line);
        }
        EXPECT_EQ(row.sizes, sizes) << row.what;
        EXPECT_EQ(row.inside, inside) << row.what;
        EXPECT_EQ(0, reader.error()) << row.what;
    }
    read_source = nullptr;
}

}  // namespace
}  // namespace velm

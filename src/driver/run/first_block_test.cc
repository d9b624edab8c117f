/*
 * Checks how the first line's end is found and what it decides. One test runs a table of short
 * inputs through writes_lf_line_ends under the three modes. The other writes real files, reads
 * each with read_first_block and then read_to_first_line_end, and compares the block with the
 * file's own start.
 */
#include "driver/run/first_block.h"

#include <gtest/gtest.h>

#include <string>

#include "common/byte_buffer.h"
#include "support/test_support.h"

namespace velm {
namespace {

bool writes_lf(LineEndMode mode, const std::string& start, bool at_end)
{
    return writes_lf_line_ends(mode, reinterpret_cast<const unsigned char*>(start.data()), start.size(), at_end);
}

TEST(WritesLfLineEnds, KeptLineEndsAreThoseOfTheFirstLine) {
    struct Row {
        const char* what;
        std::string start;
        bool at_end;
        bool lf;
    };
    // The rows whose later lines end differently from the first show that only the first LF
    // counts. In "a\rb\nc\r\n" that LF is at 3 after 'b', so the inner CR is ignored and LF is
    // expected.
    const Row rows[] = {
        {"a first line in CR LF", "a\r\nb\nc\n", false, false},
        {"a first line in LF, CR LF after it", "a\nb\r\nc\r\n", false, true},
        {"an empty first line in LF", "\nb\r\n", true, true},
        {"an empty first line in CR LF", "\r\nb\n", true, false},
        {"a CR inside the first line", "a\rb\nc\r\n", true, true},
        {"a CR LF of the first line after a CR", "a\r\r\nb\n", true, false},
        {"one line without line end", "abc", true, false},
        {"an empty input", "", true, false},
        {"one line that ends in CR", "abc\r", true, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.lf, writes_lf(LineEndMode::kKeep, row.start, row.at_end)) << row.what;
        // The other modes write one form whatever the input.
        EXPECT_TRUE(writes_lf(LineEndMode::kLf, row.start, row.at_end)) << row.what;
        EXPECT_FALSE(writes_lf(LineEndMode::kCrLf, row.start, row.at_end)) << row.what;
    }
}

TEST(ReadToFirstLineEnd, ReadsOnUntilTheFirstLineEnds) {
    test::TempDir dir;
    // A first line longer than the first block, its LF beyond it.
    const std::string first_line = std::string(3 * kTextGuessBlock + 5, 'a') + "\n";
    const std::string rest = std::string(2 * kTextGuessBlock, 'b') + "\r\n";
    dir.write("long", first_line + rest);
    dir.write("short", "a\r\nb\n");
    dir.write("none", std::string(kTextGuessBlock + 7, 'c'));
    struct Row {
        const char* name;
        size_t least;  // the block holds at least this much
        size_t most;   // and no more than this
        bool at_end;
    };
    // "long" has its LF at offset 3 * kTextGuessBlock + 5. The last read starts at or before it
    // and adds at most one block, which gives the upper bound, and the text after it keeps at_end
    // false. "none" needs a read for its last 7 bytes and one more, of 0 bytes, to set at_end.
    // These sizes hold only while kLineCeiling is larger than them.
    const Row rows[] = {
        {"long", first_line.size(), first_line.size() + kTextGuessBlock, false},
        {"short", 5, 5, true},
        {"none", kTextGuessBlock + 7, kTextGuessBlock + 7, true},
    };
    for (const Row& row : rows) {
        int error = 0;
        const platform::FileHandle input = platform::open_input_file(dir.file(row.name).c_str(), error);
        ASSERT_NE(platform::kNoFile, input) << row.name;
        // Passed as regular, so "short" is read until a read gives 0 bytes: at_end is already set
        // and the next call reads nothing.
        FirstBlock block = read_first_block(input, true, nullptr, nullptr);
        read_to_first_line_end(block, input, nullptr);
        platform::close_file(input, error);
        EXPECT_EQ(0, block.error) << row.name;
        EXPECT_EQ(row.at_end, block.at_end) << row.name;
        EXPECT_LE(row.least, block.bytes.size()) << row.name;
        EXPECT_GE(row.most, block.bytes.size()) << row.name;
        const std::string whole = dir.read(row.name);
        // A prefix comparison, since the block may stop before the file does; it would show bytes
        // lost or left over where two reads join.
        EXPECT_EQ(whole.substr(0, block.bytes.size()), block.bytes) << row.name;
    }
}

}  // namespace
}  // namespace velm

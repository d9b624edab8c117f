/*
 * Checks judge_what_was_added on plain values, without a file: from the size and first bytes at
 * reading and those found now, it fills in the kind and number of bytes to keep and returns the
 * offset where they start.
 */
#include "platform/file_replace.h"

#include <gtest/gtest.h>

namespace velm {
namespace platform {
namespace {

// Six bytes "abcdef" were read, their first four "abcd" kept for the look
// after the rename.
TEST(JudgeWhatWasAdded, TellsAnAppendFromACutARewriteAndAnEmptying) {
    using Kind = AddedMeanwhile::Kind;
    struct Case {
        const char* what;
        std::uint64_t size_now;
        const char* head_now;
        Kind kind;
        std::uint64_t offset;
        std::uint64_t bytes;
    };
    // Growing from 6 to 9 bytes with the head intact gives offset 6 and 3 bytes. With the head
    // changed, the whole file counts: offset 0 and 9 bytes.
    const Case cases[] = {
        {"as it was read", 6, "abcd", Kind::none, 0, 0},
        {"grown", 9, "abcd", Kind::appended, 6, 3},
        {"grown, its start written anew", 9, "Xbcd", Kind::written_anew, 0, 9},
        {"written anew at its size", 6, "abXd", Kind::written_anew, 0, 6},
        {"cut shorter", 3, "abc", Kind::written_anew, 0, 3},
        {"emptied", 0, "", Kind::emptied, 0, 0},
    };
    for (const Case& c : cases) {
        AddedMeanwhile added;
        const std::uint64_t offset = judge_what_was_added(6, "abcd", c.size_now, c.head_now, added);
        EXPECT_EQ(c.kind, added.kind) << c.what;
        EXPECT_EQ(c.offset, offset) << c.what;
        EXPECT_EQ(c.bytes, added.bytes) << c.what;
    }
}

}  // namespace
}  // namespace platform
}  // namespace velm

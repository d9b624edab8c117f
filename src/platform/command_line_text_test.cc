/*
 * Checks how split_named_path cuts a path and which bytes listed_name_to_sjis accepts. Tables of
 * rows go through expect_splits, which names the failing path. The first test runs on both
 * systems; _WIN32 then selects those that pin down where the systems differ.
 */
#include "platform/command_line_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velm {
namespace platform {
namespace {

struct SplitRow {
    std::string path;
    std::string directory;
    std::string name;
};

void expect_splits(const std::vector<SplitRow>& rows)
{
    for (const SplitRow& row : rows) {
        // No row expects "?", so an output that split_named_path leaves unwritten fails the check.
        std::string directory = "?";
        std::string name = "?";
        split_named_path(row.path, directory, name);
        EXPECT_EQ(row.directory, directory) << row.path;
        EXPECT_EQ(row.name, name) << row.path;
    }
}

TEST(SplitNamedPath, TheLastSeparatorEndsTheDirectory) {
    // "dir/" shows that a path ending in its separator has an empty name, not "dir".
    expect_splits({
        {"a.txt", "", "a.txt"},
        {"./sub/b c.txt", "./sub/", "b c.txt"},
        {"/abs/x", "/abs/", "x"},
        {"dir/", "dir/", ""},
        {" lead/-d.txt", " lead/", "-d.txt"},
    });
}

#ifdef _WIN32
TEST(SplitNamedPath, OnWindowsBackslashesAndTheDriveSeparateButNoSecondByte) {
    expect_splits({
        {"a\\b.txt", "a\\", "b.txt"},
        {"C:x.txt", "C:", "x.txt"},
        {"C:\\d\\x.txt", "C:\\d\\", "x.txt"},
        // 0x95 0x5C is one character; its second byte separates nothing.
        {"\x95\x5c.txt", "", "\x95\x5c.txt"},
        {"d\\\x95\x5c\\e.txt", "d\\\x95\x5c\\", "e.txt"},
    });
}

TEST(ListedNameToSjis, OnWindowsTextOfTheCodePageBecomesShiftJis) {
    std::string sjis;
    EXPECT_TRUE(listed_name_to_sjis("sub\\b c.txt", sjis));
    EXPECT_EQ("sub\\b c.txt", sjis);
    // 0xE9 alone is no Shift-JIS character, and in the Western code pages a
    // letter that Shift-JIS has no form for: refused either way.
    EXPECT_FALSE(listed_name_to_sjis("\xe9.txt", sjis));
}
#else
TEST(SplitNamedPath, OnPosixOnlyTheSlashSeparates) {
    // The first two paths also stand in the Windows table, with other results: here neither the
    // backslash nor the colon cuts.
    expect_splits({
        {"a\\b.txt", "", "a\\b.txt"},
        {"C:x.txt", "", "C:x.txt"},
        {"d/C:a\\b", "d/", "C:a\\b"},
    });
}

TEST(ListedNameToSjis, OnPosixANameIsItsBytes) {
    // 0x95 0x5C is not valid UTF-8 and 0xE8 0xA1 0xA8 is; both must come back unchanged, since no
    // encoding is detected for listed names.
    for (const std::string& name : {std::string("a.txt"), std::string("\x95\x5c"), std::string("\xe8\xa1\xa8")}) {
        std::string sjis;
        EXPECT_TRUE(listed_name_to_sjis(name, sjis));
        EXPECT_EQ(name, sjis);
    }
}
#endif

}  // namespace
}  // namespace platform
}  // namespace velm

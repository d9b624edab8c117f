#include "driver/run/file_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velm {
namespace {

TEST(SplitFileList, EveryNulEndsANameAndEmptyNamesNameTheOneBefore) {
    using std::string;
    struct Row {
        string bytes;
        std::vector<string> names;
        std::vector<string> empty_after;
    };
    const Row rows[] = {
        {string(""), {}, {}},
        {string("a\0b\0", 4), {"a", "b"}, {}},
        // The last name needs no NUL after it.
        {string("a\0b", 3), {"a", "b"}, {}},
        // Blanks, line ends, dashes and wildcards are bytes of a name.
        {string(" x y\0-n\0a\nb\0*?\0", 15), {" x y", "-n", "a\nb", "*?"}, {}},
        // Empty names: at the start, in the middle, a doubled last NUL, two in a row.
        {string("\0a", 2), {"a"}, {""}},
        {string("\0", 1), {}, {""}},
        {string("a\0\0b\0", 5), {"a", "b"}, {"a"}},
        {string("a\0\0", 3), {"a"}, {"a"}},
        {string("a\0\0\0b", 5), {"a", "b"}, {"a", "a"}},
    };
    for (const Row& row : rows) {
        const FileListNames list = split_file_list(row.bytes);
        EXPECT_EQ(row.names, list.names) << row.bytes.size() << " bytes";
        EXPECT_EQ(row.empty_after, list.empty_after) << row.bytes.size() << " bytes";
    }
}

}  // namespace
}  // namespace velm

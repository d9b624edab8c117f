// End-to-end tests of --files0-from on every system: names with blanks and a
// leading dash, in the current directory and below it, filtered to standard
// output and rewritten in place.

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

using std::string;

TEST(Files0FromEverywhere, ListedNamesAreFilesWithBlanksAndDashesAsTheyStand) {
    TempDir dir;
    make_directory(dir.file("sub"));
    for (const char* name : {" lead.txt", "-d.txt", "sub/b c.txt", "a.txt"})
        dir.write(name, string(name) + "  \r\n");
    dir.write("names", string(" lead.txt\0-d.txt\0sub/b c.txt", 28));
    expect_run(run_velm({"-z", "--files0-from=names"}, "", dir.path()),
               {" lead.txt\r\n-d.txt\r\nsub/b c.txt\r\n", "", 0});
    expect_run(run_velm({"-i", "-z", "--files0-from=-"}, string("sub/b c.txt\0-d.txt\0", 19), dir.path()),
               {"", "", 0});
    EXPECT_EQ("sub/b c.txt\r\n", dir.read("sub/b c.txt"));
    EXPECT_EQ("-d.txt\r\n", dir.read("-d.txt"));
    EXPECT_EQ(" lead.txt  \r\n", dir.read(" lead.txt"));
    EXPECT_EQ("a.txt  \r\n", dir.read("a.txt"));
}

}  // namespace
}  // namespace test
}  // namespace velm

// End-to-end tests of what stays with a file rewritten in place besides its
// bytes and mode: its extended attributes and its ACL, on the new file and
// on the backup, and nothing at all changed on a file that is not rewritten.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

using Attributes = std::map<std::string, std::string>;

/// Every extended attribute of path (not followed if it is a link) that this
/// process may see, with its value.
Attributes attributes_of(const std::string& path)
{
    Attributes attributes;
    std::string list(65536, '\0');
    const ssize_t size = ::llistxattr(path.c_str(), &list[0], list.size());
    EXPECT_GE(size, 0) << path << ": " << std::strerror(errno);
    list.resize(size > 0 ? static_cast<size_t>(size) : 0);
    for (size_t start = 0; start < list.size();) {
        const std::string name = list.c_str() + start;
        start += name.size() + 1;
        std::string value(65536, '\0');
        const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), &value[0], value.size());
        EXPECT_GE(got, 0) << path << " " << name;
        value.resize(got > 0 ? static_cast<size_t>(got) : 0);
        attributes[name] = value;
    }
    return attributes;
}

bool set_attribute(const std::string& path, const std::string& name, const std::string& value)
{
    return ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

struct stat stat_of(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st;
}

/// "name=value name=value": attributes as a failure shows them.
std::string shown(const Attributes& attributes)
{
    std::string text;
    for (const auto& [name, value] : attributes)
        text += (text.empty() ? "" : " ") + name + "=" + hex(value);
    return text;
}

// A rewritten file keeps every attribute it had, values byte for byte (an
// empty one, one with a NUL byte, one in Shift-JIS), and so does its backup;
// a file velm leaves as it was is not touched at all, not even its change
// time. As root, trusted.* is kept too.
TEST(InPlaceAttributes, ExtendedAttributesStayWithTheNewFileAndTheBackup) {
    for (const std::string suffix : {"", ".bak"}) {
        TempDir dir;
        dir.write("a.txt", "a  \n");
        dir.write("clean.txt", "clean\r\n");
        const std::string a = dir.file("a.txt"), clean = dir.file("clean.txt");
        if (!set_attribute(a, "user.note", "\x83\x81\x83\x82"))
            GTEST_SKIP() << "this file system takes no user. extended attributes: " << std::strerror(errno);
        ASSERT_TRUE(set_attribute(a, "user.empty", ""));
        ASSERT_TRUE(set_attribute(a, "user.bytes", std::string("x\0y", 3)));
        const bool privileged = set_attribute(a, "trusted.velm", "t");  // as root only
        ASSERT_TRUE(set_attribute(clean, "user.note", "n"));
        const Attributes before = attributes_of(a), clean_before = attributes_of(clean);
        ASSERT_EQ(privileged ? 4u : 3u, before.size()) << shown(before);
        const struct stat clean_stat = stat_of(clean);

        expect_run(run_velm({"-i" + suffix, "-z", "a.txt", "clean.txt"}, "", dir.path()), {"", "", 0}, suffix);
        EXPECT_EQ("a\r\n", dir.read("a.txt")) << suffix;
        EXPECT_EQ(shown(before), shown(attributes_of(a))) << suffix;
        if (!suffix.empty()) {
            EXPECT_EQ("a  \n", dir.read("a.txt.bak"));
            EXPECT_EQ(shown(before), shown(attributes_of(dir.file("a.txt.bak"))));
        }
        EXPECT_EQ(shown(clean_before), shown(attributes_of(clean))) << suffix;
        const struct stat clean_after = stat_of(clean);
        EXPECT_EQ(clean_stat.st_ino, clean_after.st_ino) << suffix;
        EXPECT_EQ(clean_stat.st_ctim.tv_sec, clean_after.st_ctim.tv_sec) << suffix;
        EXPECT_EQ(clean_stat.st_ctim.tv_nsec, clean_after.st_ctim.tv_nsec) << suffix;
        const std::vector<std::string> files =
            suffix.empty() ? std::vector<std::string>{"a.txt", "clean.txt"}
                           : std::vector<std::string>{"a.txt", "a.txt.bak", "clean.txt"};
        EXPECT_EQ(files, names_in(dir.path())) << suffix;
    }
}

bool have_setfacl() { return std::system("setfacl --version >/dev/null 2>&1") == 0; }

/// Runs setfacl with the arguments (the path last) and says whether it worked.
bool setfacl(const std::string& arguments, const std::string& path)
{
    return std::system(("setfacl " + arguments + " '" + path + "' 2>/dev/null").c_str()) == 0;
}

// A file's ACL stays with it, and a file without one gets none from its
// directory's default ACL: who may read and write it is what it was.
TEST(InPlaceAttributes, AnAclStaysAndNoneComesFromTheDirectory) {
    if (!have_setfacl())
        GTEST_SKIP() << "setfacl is not installed (the acl package)";
    TempDir dir;
    make_directory(dir.file("sub"));
    dir.write("sub/acl.txt", "a  \n");
    dir.write("sub/plain.txt", "p  \n");
    ASSERT_EQ(0, ::chmod(dir.file("sub/plain.txt").c_str(), 0660));
    if (!setfacl("-m u:65534:r,g:65534:rw", dir.file("sub/acl.txt")))
        GTEST_SKIP() << "this file system takes no ACL";
    ASSERT_TRUE(setfacl("-d -m u:65534:rwx,g:65534:rwx", dir.file("sub")));
    const Attributes acl = attributes_of(dir.file("sub/acl.txt"));
    ASSERT_EQ(1u, acl.count("system.posix_acl_access")) << shown(acl);
    ASSERT_EQ(0u, attributes_of(dir.file("sub/plain.txt")).count("system.posix_acl_access"));
    const mode_t acl_mode = stat_of(dir.file("sub/acl.txt")).st_mode;

    expect_run(run_velm({"-i", "-z", "sub/*.txt"}, "", dir.path()), {"", "", 0});
    EXPECT_EQ("a\r\n", dir.read("sub/acl.txt"));
    EXPECT_EQ("p\r\n", dir.read("sub/plain.txt"));
    EXPECT_EQ(shown(acl), shown(attributes_of(dir.file("sub/acl.txt"))));
    EXPECT_EQ(acl_mode, stat_of(dir.file("sub/acl.txt")).st_mode);
    EXPECT_EQ("", shown(attributes_of(dir.file("sub/plain.txt"))));
    EXPECT_EQ(0100660u, stat_of(dir.file("sub/plain.txt")).st_mode);
    EXPECT_EQ((std::vector<std::string>{"acl.txt", "plain.txt"}), names_in(dir.file("sub")));
}

}  // namespace
}  // namespace test
}  // namespace velm

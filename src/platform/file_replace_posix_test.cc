#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace platform {
namespace {

using test::TempDir;

/// The names in a directory, sorted, without . and ..
std::vector<std::string> names_in(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        return {"<cannot list>"};
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

struct stat stat_of(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st;
}

void write_new(Replacement& r, const std::string& bytes)
{
    int error = 0;
    ASSERT_TRUE(write_bytes(r.file, bytes.data(), bytes.size(), error)) << error_text(error);
}

TEST(FileReplace, NewFileBesideTheTargetTakesItsNameAndMode) {
    TempDir dir;
    dir.write("a.txt", "old\n");
    ASSERT_EQ(0, ::chmod(dir.file("a.txt").c_str(), 0640));

    Replacement r;
    RewriteRefusal refusal = RewriteRefusal::none;
    int error = 0;
    ASSERT_TRUE(begin_replacement(dir.file("a.txt"), r, refusal, error)) << error_text(error);
    EXPECT_EQ(dir.file("a.txt"), r.target);
    // The new file stands in the same directory, is empty and only its owner's.
    EXPECT_EQ(dir.path() + "/", r.new_name.substr(0, dir.path().size() + 1));
    EXPECT_EQ(0, stat_of(r.new_name).st_size);
    EXPECT_EQ(0600u, stat_of(r.new_name).st_mode & 07777);
    write_new(r, "new\r\n");
    ASSERT_TRUE(commit_replacement(r, "", error)) << error_text(error);

    EXPECT_EQ("new\r\n", dir.read("a.txt"));
    EXPECT_EQ(0640u, stat_of(dir.file("a.txt")).st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, names_in(dir.path()));
    EXPECT_EQ(kNoFile, r.file);
}

TEST(FileReplace, BackupIsTheOriginalItselfAndReplacesAnOlderOne) {
    TempDir dir;
    dir.write("a.txt", "old\n");
    dir.write("a.txt.bak", "older backup\n");
    const ino_t original = stat_of(dir.file("a.txt")).st_ino;

    Replacement r;
    RewriteRefusal refusal;
    int error = 0;
    ASSERT_TRUE(begin_replacement(dir.file("a.txt"), r, refusal, error)) << error_text(error);
    write_new(r, "new\r\n");
    ASSERT_TRUE(commit_replacement(r, ".bak", error)) << error_text(error);

    EXPECT_EQ("new\r\n", dir.read("a.txt"));
    EXPECT_EQ("old\n", dir.read("a.txt.bak"));
    EXPECT_EQ(original, stat_of(dir.file("a.txt.bak")).st_ino);
    EXPECT_EQ(1u, stat_of(dir.file("a.txt.bak")).st_nlink);
    EXPECT_EQ((std::vector<std::string>{"a.txt", "a.txt.bak"}), names_in(dir.path()));
}

TEST(FileReplace, FailedBackupLeavesTheOriginalAndDiscardLeavesNoFile) {
    TempDir dir;
    dir.write("a.txt", "old\n");
    ASSERT_EQ(0, ::mkdir(dir.file("a.txt.bak").c_str(), 0755));
    dir.write("a.txt.bak/inside", "x");

    Replacement r;
    RewriteRefusal refusal;
    int error = 0;
    ASSERT_TRUE(begin_replacement(dir.file("a.txt"), r, refusal, error)) << error_text(error);
    write_new(r, "new\r\n");
    EXPECT_FALSE(commit_replacement(r, ".bak", error));
    EXPECT_NE(0, error);
    discard_replacement(r);

    EXPECT_EQ("old\n", dir.read("a.txt"));
    EXPECT_EQ(1u, stat_of(dir.file("a.txt")).st_nlink);
    EXPECT_EQ((std::vector<std::string>{"a.txt", "a.txt.bak"}), names_in(dir.path()));
    EXPECT_EQ(std::vector<std::string>{"inside"}, names_in(dir.file("a.txt.bak")));
}

TEST(FileReplace, DiscardRemovesTheNewFileAndLeavesTheTarget) {
    TempDir dir;
    dir.write("a.txt", "old\n");
    Replacement r;
    RewriteRefusal refusal;
    int error = 0;
    ASSERT_TRUE(begin_replacement(dir.file("a.txt"), r, refusal, error)) << error_text(error);
    write_new(r, "new\r\n");
    discard_replacement(r);
    EXPECT_EQ("old\n", dir.read("a.txt"));
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, names_in(dir.path()));
    EXPECT_EQ(kNoFile, r.file);
    EXPECT_TRUE(r.new_name.empty());
}

TEST(FileReplace, SymbolicLinksAreFollowedToTheFileInItsOwnDirectory) {
    // link.txt -> sub/hop.txt -> real.txt (relative to sub), a chain of two.
    TempDir dir;
    ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0755));
    dir.write("sub/real.txt", "old\n");
    ASSERT_EQ(0, ::symlink("real.txt", dir.file("sub/hop.txt").c_str()));
    ASSERT_EQ(0, ::symlink("sub/hop.txt", dir.file("link.txt").c_str()));

    Replacement r;
    RewriteRefusal refusal;
    int error = 0;
    ASSERT_TRUE(begin_replacement(dir.file("link.txt"), r, refusal, error)) << error_text(error);
    EXPECT_EQ(dir.file("sub/real.txt"), r.target);
    EXPECT_EQ(dir.path() + "/sub/", r.new_name.substr(0, dir.path().size() + 5));
    write_new(r, "new\r\n");
    ASSERT_TRUE(commit_replacement(r, ".bak", error)) << error_text(error);

    EXPECT_EQ("new\r\n", dir.read("link.txt"));
    EXPECT_TRUE(S_ISLNK(stat_of(dir.file("link.txt")).st_mode));
    EXPECT_TRUE(S_ISLNK(stat_of(dir.file("sub/hop.txt")).st_mode));
    EXPECT_EQ("old\n", dir.read("sub/real.txt.bak"));
    EXPECT_EQ((std::vector<std::string>{"link.txt", "sub"}), names_in(dir.path()));
    EXPECT_EQ((std::vector<std::string>{"hop.txt", "real.txt", "real.txt.bak"}), names_in(dir.file("sub")));
}

TEST(FileReplace, RefusedAndFailingFilesGetNoNewFile) {
    TempDir dir;
    dir.write("ro.txt", "r\n");
    ASSERT_EQ(0, ::chmod(dir.file("ro.txt").c_str(), 0444));
    dir.write("two.txt", "t\n");
    ASSERT_EQ(0, ::link(dir.file("two.txt").c_str(), dir.file("other.txt").c_str()));
    ASSERT_EQ(0, ::symlink("nowhere.txt", dir.file("dangling.txt").c_str()));
    ASSERT_EQ(0, ::symlink("loop.txt", dir.file("loop.txt").c_str()));

    struct Row {
        const char* name;
        RewriteRefusal refusal;
        int error;
    };
    const Row rows[] = {
        {"ro.txt", RewriteRefusal::read_only, 0},
        {"two.txt", RewriteRefusal::other_links, 0},
        {"dangling.txt", RewriteRefusal::none, ENOENT},
        {"loop.txt", RewriteRefusal::none, ELOOP},
        {"missing.txt", RewriteRefusal::none, ENOENT},
    };
    for (const Row& row : rows) {
        Replacement r;
        RewriteRefusal refusal = RewriteRefusal::none;
        int error = 0;
        EXPECT_FALSE(begin_replacement(dir.file(row.name), r, refusal, error)) << row.name;
        EXPECT_EQ(row.refusal, refusal) << row.name;
        EXPECT_EQ(row.error, error) << row.name;
        EXPECT_EQ(kNoFile, r.file) << row.name;
    }
    EXPECT_EQ((std::vector<std::string>{"dangling.txt", "loop.txt", "other.txt", "ro.txt", "two.txt"}),
              names_in(dir.path()));
}

TEST(FileReplace, OwnerAndSpecialBitsAreCopied) {
    TempDir dir;
    dir.write("a.txt", "old\n");
    // Run as root, the original belongs to another user, whom the new file
    // must be given; otherwise to the process's own user and group.
    uid_t owner = ::geteuid();
    gid_t group = ::getegid();
    if (owner == 0) {
        owner = 65534;
        group = 65534;
        ASSERT_EQ(0, ::chown(dir.file("a.txt").c_str(), owner, group));
    }
    ASSERT_EQ(0, ::chmod(dir.file("a.txt").c_str(), 02751));
    Replacement r;
    RewriteRefusal refusal;
    int error = 0;
    ASSERT_TRUE(begin_replacement(dir.file("a.txt"), r, refusal, error)) << error_text(error);
    write_new(r, "new\n");
    ASSERT_TRUE(commit_replacement(r, "", error)) << error_text(error);
    const struct stat st = stat_of(dir.file("a.txt"));
    EXPECT_EQ(02751u, st.st_mode & 07777);
    EXPECT_EQ(owner, st.st_uid);
    EXPECT_EQ(group, st.st_gid);
}

}  // namespace
}  // namespace platform
}  // namespace velm

#include "platform/directory_services.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/test_support.h"
#include "support/test_support_win32.h"

namespace velm {
namespace platform {
namespace {

/// The full current directory, in Shift-JIS.
bool current_directory(std::string& path)
{
    std::wstring wide(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), &wide[0]);
        if (n == 0)
            return false;
        if (n < wide.size()) {
            wide.resize(n);
            return to_sjis(wide, path);
        }
        wide.resize(n);
    }
}

/// Runs each test in a fresh temporary directory and comes back afterwards.
class WindowsDirectoryServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        int error = 0;
        saved_ = services_.save_place(error);
        ASSERT_NE(nullptr, saved_);
        ASSERT_TRUE(services_.change_directory(dir_.path(), error)) << error;
    }
    void TearDown() override
    {
        int error = 0;
        EXPECT_TRUE(services_.restore_place(*saved_, error));
    }

    /// The names a listing gives, with "/" after a directory and " hidden"
    /// after a hidden entry.
    std::vector<std::string> listed(const std::string& wildcard)
    {
        std::vector<std::string> names;
        const Listing listing = services_.list(wildcard);
        for (const DirectoryEntry& entry : listing.entries)
            names.push_back(entry.name + (entry.kind == EntryKind::directory ? "/" : "") +
                            (entry.hidden ? " hidden" : ""));
        EXPECT_EQ(0, listing.error);
        return names;
    }

    DirectoryServices& services_ = system_directory_services();
    test::TempDir dir_;
    std::unique_ptr<SavedPlace> saved_;
};

TEST_F(WindowsDirectoryServices, DrivesHaveTheirOwnCurrentDirectories) {
    std::string here;
    ASSERT_TRUE(current_directory(here));
    EXPECT_EQ(dir_.path(), here);
    const int drive = services_.current_drive();
    ASSERT_GE(drive, 0);
    EXPECT_EQ(std::string(1, static_cast<char>('A' + drive)), here.substr(0, 1));

    // Z: under Wine: another drive, entered at its own current directory and
    // left again for this one's.
    if ((::GetLogicalDrives() & (1u << 25)) == 0 || drive == 25)
        GTEST_SKIP() << "no second drive Z: here";
    int error = 0;
    ASSERT_TRUE(services_.change_directory("Z:\\tmp", error));
    std::string there;
    ASSERT_TRUE(current_directory(there));
    EXPECT_EQ("Z:\\tmp", there);
    services_.change_drive(drive);
    ASSERT_TRUE(current_directory(here));
    EXPECT_EQ(dir_.path(), here);
    services_.change_drive(25);
    ASSERT_TRUE(current_directory(there));
    EXPECT_EQ("Z:\\tmp", there);
    // A drive that does not exist changes nothing.
    for (int missing = 3; missing < 25; ++missing) {
        if ((::GetLogicalDrives() & (1u << missing)) == 0) {
            services_.change_drive(missing);
            EXPECT_EQ(25, services_.current_drive());
            break;
        }
    }
}

TEST_F(WindowsDirectoryServices, ListsInFoldedNameOrderAndMarksHiddenAndSystemEntries) {
    dir_.write("b.txt", "");
    dir_.write("A.txt", "");
    dir_.write("hidden.txt", "");
    dir_.write("system.txt", "");
    test::make_directory(dir_.file("Sub.txt"));
    test::add_attributes(dir_.file("hidden.txt"), FILE_ATTRIBUTE_HIDDEN);
    test::add_attributes(dir_.file("system.txt"), FILE_ATTRIBUTE_SYSTEM);
    const std::vector<std::string> all = {"A.txt", "b.txt", "hidden.txt hidden", "Sub.txt/", "system.txt hidden"};
    EXPECT_EQ(all, listed("*.TXT"));
    EXPECT_EQ(all, listed("*.txt"));
    // The wildcard may name the directory.
    EXPECT_EQ((std::vector<std::string>{"A.txt"}), listed(dir_.path() + "/a.*"));
}

TEST_F(WindowsDirectoryServices, ReparsePointDirectoriesAreNeitherListedNorEntered) {
    // Debian's /bin is a symbolic link to usr/bin; Wine shows it on Z: as a
    // directory with a reparse point. Links cannot be made from inside Wine,
    // so the test uses the one that is there.
    const DWORD bin = ::GetFileAttributesW(L"Z:\\bin");
    if (bin == INVALID_FILE_ATTRIBUTES || (bin & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "no directory link Z:\\bin here";
    int error = 0;
    ASSERT_TRUE(services_.change_directory("Z:\\", error));
    const std::vector<std::string> root = listed("*");
    EXPECT_NE(root.end(), std::find(root.begin(), root.end(), "usr/"));
    EXPECT_EQ(root.end(), std::find(root.begin(), root.end(), "bin/"));
    EXPECT_EQ(root.end(), std::find(root.begin(), root.end(), "bin"));
    EXPECT_FALSE(services_.enter_subdirectory("bin", error));
    EXPECT_EQ(0, error);
    std::string here;
    ASSERT_TRUE(current_directory(here));
    EXPECT_EQ("Z:\\", here);
    EXPECT_TRUE(services_.enter_subdirectory("usr", error));
}

TEST_F(WindowsDirectoryServices, PathsThatNameNothingChangeNothing) {
    int error = 0;
    for (const std::string& path : {std::string(""), std::string("missing"), std::string("a.txt"),
                                   std::string("\x83"), std::string("Q:\\missing\\deeper")}) {
        if (path == "a.txt")
            dir_.write("a.txt", "");
        EXPECT_FALSE(services_.change_directory(path, error)) << test::hex(path);
        EXPECT_EQ(0, error) << test::hex(path);
        std::string here;
        ASSERT_TRUE(current_directory(here));
        EXPECT_EQ(dir_.path(), here);
    }
    EXPECT_FALSE(services_.enter_subdirectory("a\\b", error));
    EXPECT_FALSE(services_.enter_subdirectory("..\\x", error));
}

// A directory resolved once and replaced under its name since is not
// entered, and the place stays; under the name it has now it is.
TEST_F(WindowsDirectoryServices, ADirectoryReplacedSinceItWasResolvedIsNotEntered) {
    test::make_directory(dir_.file("notes"));
    test::make_directory(dir_.file("other"));
    const FileIdentity notes = services_.identify_directory("notes");
    ASSERT_TRUE(notes.valid);
    EXPECT_FALSE(services_.identify_directory("missing").valid);
    ASSERT_TRUE(::MoveFileA(dir_.file("notes").c_str(), dir_.file("notes.real").c_str()));
    ASSERT_TRUE(::MoveFileA(dir_.file("other").c_str(), dir_.file("notes").c_str()));

    bool replaced = false;
    int error = 0;
    EXPECT_FALSE(services_.change_directory_to("notes", notes, replaced, error));
    EXPECT_TRUE(replaced);
    std::string here;
    ASSERT_TRUE(current_directory(here));
    EXPECT_EQ(dir_.path(), here);

    EXPECT_TRUE(services_.change_directory_to("notes.real", notes, replaced, error)) << error;
    EXPECT_FALSE(replaced);
    ASSERT_TRUE(current_directory(here));
    EXPECT_EQ(dir_.path() + "\\notes.real", here);
}

}  // namespace
}  // namespace platform
}  // namespace velm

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

/// The identity of the directory a path names, as the system tells it.
FileIdentity identity_of(const std::string& path)
{
    FileIdentity identity;
    std::wstring wide;
    if (!to_wide_path(path, wide))
        return identity;
    const HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(h, &info)) {
        identity.device = info.dwVolumeSerialNumber;
        identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        identity.valid = true;
    }
    ::CloseHandle(h);
    return identity;
}

/// Runs each test in a fresh temporary directory and comes back afterwards.
class WindowsDirectoryServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(current_directory(saved_));
        std::wstring wide;
        ASSERT_TRUE(to_wide_path(dir_.path(), wide));
        ASSERT_TRUE(::SetCurrentDirectoryW(wide.c_str()));
    }
    void TearDown() override
    {
        std::wstring wide;
        ASSERT_TRUE(to_wide_path(saved_, wide));
        EXPECT_TRUE(::SetCurrentDirectoryW(wide.c_str()));
    }

    FileIdentity identity_opened(const std::unique_ptr<Directory>& directory)
    {
        return directory != nullptr ? services_.identify(*directory) : FileIdentity();
    }

    /// The names a listing of the directory path names gives, with "/" after
    /// a directory and " hidden" after a hidden entry.
    std::vector<std::string> listed_in(const std::string& path, const std::string& wildcard)
    {
        std::vector<std::string> names;
        int error = 0;
        const std::unique_ptr<Directory> directory = services_.open_directory(nullptr, path, error);
        EXPECT_NE(nullptr, directory) << path << ": " << error;
        if (directory == nullptr)
            return names;
        const Listing listing = services_.list(*directory, wildcard);
        for (const DirectoryEntry& entry : listing.entries)
            names.push_back(entry.name + (entry.kind == EntryKind::directory ? "/" : "") +
                            (entry.hidden ? " hidden" : ""));
        EXPECT_EQ(0, listing.error);
        return names;
    }
    std::vector<std::string> listed(const std::string& wildcard) { return listed_in("", wildcard); }

    DirectoryServices& services_ = system_directory_services();
    test::TempDir dir_;
    std::string saved_;
};

TEST_F(WindowsDirectoryServices, APathOnADriveIsReadAgainstThatDrivesCurrentDirectory) {
    int error = 0;
    EXPECT_TRUE(identity_opened(services_.open_directory(nullptr, "", error)) == identity_of(dir_.path()));
    const std::string drive = dir_.path().substr(0, 2);
    EXPECT_TRUE(identity_opened(services_.open_directory(nullptr, drive, error)) == identity_of(dir_.path()));

    // Z: under Wine: another drive, whose current directory the command
    // interpreter keeps in "=Z:"; opening a path there changes no current
    // directory.
    if ((::GetLogicalDrives() & (1u << 25)) == 0 || drive == "Z:" || drive == "z:")
        GTEST_SKIP() << "no second drive Z: here";
    ASSERT_TRUE(::SetEnvironmentVariableW(L"=Z:", L"Z:\\tmp"));
    EXPECT_TRUE(identity_opened(services_.open_directory(nullptr, "Z:", error)) == identity_of("Z:\\tmp"));
    EXPECT_TRUE(identity_opened(services_.open_directory(nullptr, "Z:..", error)) == identity_of("Z:\\"));
    ::SetEnvironmentVariableW(L"=Z:", nullptr);
    std::string here;
    ASSERT_TRUE(current_directory(here));
    EXPECT_EQ(dir_.path(), here);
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
    // The directory may be named by its path.
    EXPECT_EQ((std::vector<std::string>{"A.txt"}), listed_in(dir_.path() + "/", "a.*"));

    // A listed file opens by its name in the directory; a device name opens
    // nothing.
    int error = 0;
    const std::unique_ptr<Directory> here = services_.open_directory(nullptr, "", error);
    ASSERT_NE(nullptr, here);
    const FileHandle file = services_.open_input(*here, "A.txt", error);
    EXPECT_NE(kNoFile, file) << error;
    close_file(file, error);
    for (const char* refused : {"NUL", "..\\A.txt", "missing.txt"})
        EXPECT_EQ(kNoFile, services_.open_input(*here, refused, error)) << refused;
}

TEST_F(WindowsDirectoryServices, ReparsePointDirectoriesAreNeitherListedNorOpened) {
    // Debian's /bin is a symbolic link to usr/bin; Wine shows it on Z: as a
    // directory with a reparse point. Links cannot be made from inside Wine,
    // so the test uses the one that is there.
    const DWORD bin = ::GetFileAttributesW(L"Z:\\bin");
    if (bin == INVALID_FILE_ATTRIBUTES || (bin & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "no directory link Z:\\bin here";
    const std::vector<std::string> root = listed_in("Z:\\", "*");
    EXPECT_NE(root.end(), std::find(root.begin(), root.end(), "usr/"));
    EXPECT_EQ(root.end(), std::find(root.begin(), root.end(), "bin/"));
    EXPECT_EQ(root.end(), std::find(root.begin(), root.end(), "bin"));
    int error = 0;
    const std::unique_ptr<Directory> z = services_.open_directory(nullptr, "Z:\\", error);
    ASSERT_NE(nullptr, z);
    EXPECT_EQ(nullptr, services_.open_directory(z.get(), "bin", error));
    EXPECT_EQ(0, error);
    EXPECT_NE(nullptr, services_.open_directory(z.get(), "usr", error));
}

TEST_F(WindowsDirectoryServices, PathsThatNameNothingOpenNothing) {
    int error = 0;
    for (const std::string& path : {std::string("missing"), std::string("a.txt"), std::string("\x83"),
                                   std::string("Q:\\missing\\deeper")}) {
        if (path == "a.txt")
            dir_.write("a.txt", "");
        EXPECT_EQ(nullptr, services_.open_directory(nullptr, path, error)) << test::hex(path);
        EXPECT_EQ(0, error) << test::hex(path);
    }
    test::make_directory(dir_.file("a"));
    const std::unique_ptr<Directory> here = services_.open_directory(nullptr, "", error);
    ASSERT_NE(nullptr, here);
    for (const char* name : {"a\\b", "..\\x", "..", ".", "C:a", ""})
        EXPECT_EQ(nullptr, services_.open_directory(here.get(), name, error)) << name;
    EXPECT_NE(nullptr, services_.open_directory(here.get(), "a", error));
}

// A directory held open is the one its path leads to while it is held: it
// cannot be renamed meanwhile, and its identity is that of the one opened.
TEST_F(WindowsDirectoryServices, AnOpenDirectoryIsHeldWhereItIs) {
    test::make_directory(dir_.file("notes"));
    int error = 0;
    std::unique_ptr<Directory> notes = services_.open_directory(nullptr, "notes", error);
    ASSERT_NE(nullptr, notes);
    EXPECT_TRUE(services_.identify(*notes) == identity_of(dir_.file("notes")));
    EXPECT_FALSE(::MoveFileA(dir_.file("notes").c_str(), dir_.file("notes.real").c_str()));
    notes.reset();
    EXPECT_TRUE(::MoveFileA(dir_.file("notes").c_str(), dir_.file("notes.real").c_str()));
}

}  // namespace
}  // namespace platform
}  // namespace velm

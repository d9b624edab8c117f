#include "platform/directory_services.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace platform {
namespace {

using test::hex;

/// The identity of what path names, following links.
FileIdentity identity_of(const std::string& path)
{
    struct stat st;
    FileIdentity id;
    if (::stat(path.c_str(), &st) == 0) {
        id.device = static_cast<std::uint64_t>(st.st_dev);
        id.inode = static_cast<std::uint64_t>(st.st_ino);
        id.valid = true;
    }
    return id;
}

/// The current directory as the search names it: "C:" and the path.
bool current_directory(std::string& path)
{
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr)
        return false;
    path = "C:" + std::string(cwd);
    std::free(cwd);
    return true;
}

/// Runs each test in a fresh temporary directory and comes back afterwards.
class PosixDirectoryServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(saved_, 0);
        ASSERT_EQ(0, ::chdir(dir_.path().c_str()));
    }
    void TearDown() override
    {
        EXPECT_EQ(0, ::fchdir(saved_));
        ::close(saved_);
    }

    /// The entries a listing gives: "name" followed by "f" (a file) or "d" (a
    /// directory), and "h" when it is hidden.
    std::vector<std::string> listed(const std::string& wildcard)
    {
        std::vector<std::string> entries;
        const Listing listing = services_.list(wildcard);
        EXPECT_EQ(0, listing.error);
        for (const DirectoryEntry& entry : listing.entries)
            entries.push_back(entry.name + (entry.kind == EntryKind::directory ? " d" : " f") +
                              (entry.hidden ? "h" : ""));
        return entries;
    }

    DirectoryServices& services_ = system_directory_services();
    test::TempDir dir_;
    int saved_ = -1;
};

TEST_F(PosixDirectoryServices, FindListsNamesSortedByteForByte) {
    for (const char* name : {"b", "\xe3\x81\x82", "a.txt", "B", "\x95\x5C", "a", "_"})
        dir_.write(name, "x");
    EXPECT_EQ((std::vector<std::string>{"B f", "_ f", "a f", "a.txt f", "b f", "\x95\x5C f", "\xe3\x81\x82 f"}),
              listed("*.*"));
    EXPECT_EQ((std::vector<std::string>{"a f", "a.txt f"}), listed("a*.*"));
    EXPECT_EQ((std::vector<std::string>{"a.txt f"}), listed("?.txt"));
    EXPECT_TRUE(listed("A*").empty());
}

TEST_F(PosixDirectoryServices, OnlyDirectoriesRegularFilesAndLinksToThemAreListed) {
    dir_.write("f.txt", "12345");
    dir_.write("ro.txt", "");
    ASSERT_EQ(0, ::chmod("ro.txt", 0444));
    dir_.write(".h.txt", "");
    ASSERT_EQ(0, ::mkdir("d", 0755));
    ASSERT_EQ(0, ::mkdir(".hd", 0755));
    ASSERT_EQ(0, ::symlink("f.txt", "lf.txt"));
    ASSERT_EQ(0, ::symlink("d", "ld"));
    ASSERT_EQ(0, ::symlink("..", "loop"));
    ASSERT_EQ(0, ::symlink("nowhere", "dangling.txt"));
    ASSERT_EQ(0, ::symlink("/dev/null", "device.txt"));
    ASSERT_EQ(0, ::mkfifo("fifo.txt", 0644));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "socket.txt");
    ASSERT_EQ(0, ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address));

    EXPECT_EQ((std::vector<std::string>{".h.txt fh", ".hd dh", "d d", "f.txt f", "lf.txt f", "ro.txt f"}),
              listed("*"));
    ::close(sock);

    // A file, and a link to it, lead to the same identity: that of the file.
    const Listing link = services_.list("lf.txt");
    ASSERT_EQ(1u, link.entries.size());
    EXPECT_TRUE(link.entries[0].identity == identity_of("f.txt"));
    const Listing directory = services_.list("d");
    ASSERT_EQ(1u, directory.entries.size());
    EXPECT_FALSE(directory.entries[0].identity.valid);
}

// The search makes a pattern's directory current in the form the path split
// gives it (drive and directory, a last backslash dropped, a last slash
// kept) and then asks for the bare wildcard there: these are the forms to
// serve.
TEST_F(PosixDirectoryServices, ListsTheWildcardInTheDirectoryTheSearchEnters) {
    ASSERT_EQ(0, ::mkdir("d", 0755));
    ASSERT_EQ(0, ::mkdir("\x95\x5C", 0755));
    dir_.write("d/in.txt", "");
    dir_.write("d/other.dat", "");
    dir_.write("\x95\x5C/sj.txt", "");
    struct Row {
        std::string directory;
        std::string wildcard;
        std::vector<std::string> listed;
    };
    const Row rows[] = {
        {"d", "*.txt", {"in.txt f"}},                         // from d\*.txt
        {"C:" + dir_.path() + "/d/", "*", {"in.txt f", "other.dat f"}},  // from C:/.../d/*
        {"\x95\x5C", "*", {"sj.txt f"}},                     // from \x95\x5C\*: 5C ends a character
    };
    for (const Row& row : rows) {
        int error = 0;
        ASSERT_TRUE(services_.change_directory(row.directory, error)) << row.directory;
        EXPECT_EQ(row.listed, listed(row.wildcard)) << row.directory;
        ASSERT_EQ(0, ::chdir(dir_.path().c_str()));
    }
    // Another drive, or no such directory: nothing to search, and nothing
    // to report (error 0).
    for (const std::string& refused : {"D:" + dir_.path() + "/d/", std::string("missing")}) {
        int error = -1;
        EXPECT_FALSE(services_.change_directory(refused, error)) << refused;
        EXPECT_EQ(0, error) << refused;
    }
}

// Regression: a bare name whose second byte is a ':' was read as a drive and
// a name, so "C:notes.txt" listed notes.txt and "?:*" found nothing.
TEST_F(PosixDirectoryServices, AColonInABareNameIsPartOfTheName) {
    ASSERT_EQ(0, ::mkdir("d", 0755));
    dir_.write("notes.txt", "");
    dir_.write("C:notes.txt", "");
    dir_.write("d/C:x", "");
    EXPECT_EQ((std::vector<std::string>{"C:notes.txt f"}), listed("C:notes.txt"));
    EXPECT_EQ((std::vector<std::string>{"C:notes.txt f"}), listed("?:*"));
    EXPECT_EQ((std::vector<std::string>{"C:x f"}), listed("d/?:*"));
    EXPECT_EQ((std::vector<std::string>{"C:x f"}), listed("C:d/C:*"));
    EXPECT_TRUE(services_.identify_file("C:notes.txt") == identity_of("notes.txt"));
    EXPECT_TRUE(services_.identify_file("d/C:x") == identity_of("d/C:x"));
    EXPECT_FALSE(services_.identify_file("D:notes.txt").valid);
    EXPECT_FALSE(services_.identify_file("d").valid);
}

TEST_F(PosixDirectoryServices, OneDriveCWhoseRootIsTheFileSystemRoot) {
    EXPECT_EQ(2, services_.current_drive());
    services_.change_drive(3);
    EXPECT_EQ(2, services_.current_drive());

    ASSERT_EQ(0, ::mkdir("d", 0755));
    ASSERT_EQ(0, ::mkdir("d/\x95\x5C", 0755));
    std::string here;
    ASSERT_TRUE(current_directory(here));
    const std::string back = here;

    struct Row {
        std::string path;
        bool changes;
        std::string then;  // the current directory afterwards, below here
        int error;
    };
    const Row rows[] = {
        {"d", true, "/d", 0},
        {"d/\x95\x5C", true, "/d/\x95\x5C", 0},
        {"d\\\x95\x5C\\", true, "/d/\x95\x5C", 0},
        {"C:" + dir_.path() + "/d", true, "/d", 0},
        {"c:" + dir_.path() + "\\d", true, "/d", 0},
        {"C:d", true, "/d", 0},
        // Nothing there: no error to report.
        {"D:" + dir_.path() + "/d", false, "", 0},
        {"", false, "", 0},
        {"C:", false, "", 0},
        {"missing", false, "", 0},
        {"d/../missing/..", false, "", 0},
        // The system's own limit: reported.
        {std::string(NAME_MAX + 1, 'n'), false, "", ENAMETOOLONG},
    };
    int error = 0;
    for (const Row& row : rows) {
        ASSERT_TRUE(services_.change_directory(back, error));
        EXPECT_EQ(row.changes, services_.change_directory(row.path, error)) << hex(row.path);
        EXPECT_EQ(row.error, error) << hex(row.path);
        std::string now;
        ASSERT_TRUE(current_directory(now));
        EXPECT_EQ(hex(back + row.then), hex(now)) << hex(row.path);
    }
    ASSERT_TRUE(services_.change_directory("\\", error));
    ASSERT_TRUE(current_directory(here));
    EXPECT_EQ("C:/", here);
}

TEST_F(PosixDirectoryServices, SubDirectoriesAreEnteredByNameAndNeverThroughLinks) {
    ASSERT_EQ(0, ::mkdir("a\\b", 0755));
    ASSERT_EQ(0, ::mkdir(" x", 0755));
    ASSERT_EQ(0, ::mkdir("d", 0755));
    ASSERT_EQ(0, ::symlink("d", "ld"));
    dir_.write("f", "");
    const FileIdentity home = identity_of(".");

    int error = 0;
    for (const char* name : {"a\\b", " x", "d"}) {
        EXPECT_TRUE(services_.enter_subdirectory(name, error)) << name;
        EXPECT_TRUE(identity_of(".") == identity_of(dir_.file(name))) << name;
        ASSERT_EQ(0, ::chdir(dir_.path().c_str()));
    }
    for (const char* name : {"ld", "f", "missing", "d/..", ""}) {
        error = -1;
        EXPECT_FALSE(services_.enter_subdirectory(name, error)) << name;
        EXPECT_EQ(0, error) << name;
        EXPECT_TRUE(identity_of(".") == home) << name;
    }
}

TEST_F(PosixDirectoryServices, ADirectoryWithoutSearchPermissionIsNotEntered) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    ASSERT_EQ(0, ::mkdir("locked", 0));
    const FileIdentity home = identity_of(".");
    int error = -1;
    EXPECT_FALSE(services_.enter_subdirectory("locked", error));
    EXPECT_EQ(0, error);
    EXPECT_FALSE(services_.change_directory("locked", error));
    EXPECT_EQ(0, error);
    EXPECT_TRUE(identity_of(".") == home);
}

/// What the services give while no descriptor is left.
struct WithoutDescriptors {
    Listing listing;
    bool saved_place = false;
    int save_error = 0;
    bool entered = false;
    int enter_error = 0;
};

WithoutDescriptors run_without_descriptors(DirectoryServices& services)
{
    // The vptr check of the undefined-behaviour sanitizer needs descriptors of
    // its own to look at an object it has not seen yet, and without them takes
    // it for a wrong one: let it see every object type first.
    {
        int error = 0;
        services.list("*");
        services.save_place(error);
        if (services.enter_subdirectory("d", error))
            services.change_directory("..", error);
    }
    WithoutDescriptors got;
    rlimit saved;
    const int lowest_free = ::dup(0);
    if (::getrlimit(RLIMIT_NOFILE, &saved) != 0 || lowest_free < 0)
        return got;
    ::close(lowest_free);
    rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(lowest_free);
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0)
        return got;
    got.listing = services.list("*");
    got.saved_place = services.save_place(got.save_error) != nullptr;
    got.entered = services.enter_subdirectory("d", got.enter_error);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return got;
}

TEST_F(PosixDirectoryServices, FailuresOfTheSystemAreGivenNotSwallowed) {
    ASSERT_EQ(0, ::mkdir("d", 0755));
    dir_.write("f", "");
    // No descriptor left: the find cannot list, the place cannot be kept, the
    // directory cannot be entered.
    const WithoutDescriptors got = run_without_descriptors(services_);
    EXPECT_TRUE(got.listing.entries.empty());
    EXPECT_EQ(EMFILE, got.listing.error);
    EXPECT_FALSE(got.saved_place);
    EXPECT_EQ(EMFILE, got.save_error);
    EXPECT_FALSE(got.entered);
    EXPECT_EQ(EMFILE, got.enter_error);

    const Listing listing = services_.list("*");
    EXPECT_FALSE(listing.entries.empty());
    EXPECT_EQ(0, listing.error);
}

/// Makes a chain of directories whose path is longer than the system's path
/// limit, entering each; removes it again at the end.
class DeepTree {
public:
    explicit DeepTree(size_t depth) : depth_(depth)
    {
        for (size_t i = 0; i < depth_; ++i) {
            if (::mkdir(name().c_str(), 0755) != 0 || ::chdir(name().c_str()) != 0)
                ADD_FAILURE() << "cannot build the deep tree at depth " << i;
        }
    }
    /// Call from the directory the tree was built in.
    void remove()
    {
        size_t entered = 0;
        while (entered < depth_ && ::chdir(name().c_str()) == 0)
            ++entered;
        for (; entered > 0; --entered) {
            if (::chdir("..") != 0 || ::rmdir(name().c_str()) != 0)
                ADD_FAILURE() << "cannot remove the deep tree";
        }
    }
    static std::string name() { return std::string(200, 'x'); }

private:
    size_t depth_;
};

TEST_F(PosixDirectoryServices, APlaceIsRestoredWhateverTheLengthOfItsPath) {
    DeepTree tree(PATH_MAX / 200 + 5);
    const FileIdentity deep = identity_of(".");
    int error = 0;
    std::unique_ptr<SavedPlace> place = services_.save_place(error);
    ASSERT_NE(nullptr, place) << error;
    ASSERT_EQ(0, ::chdir("/"));
    EXPECT_TRUE(services_.restore_place(*place, error));
    EXPECT_TRUE(identity_of(".") == deep);

    ASSERT_EQ(0, ::chdir(dir_.path().c_str()));
    tree.remove();
}

}  // namespace
}  // namespace platform
}  // namespace velm

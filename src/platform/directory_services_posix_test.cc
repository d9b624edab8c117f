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

/// The identity of an open directory, or invalid for none.
FileIdentity identity_of(DirectoryServices& services, const std::unique_ptr<Directory>& directory)
{
    return directory != nullptr ? services.identify(*directory) : FileIdentity();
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

    /// The entries a listing of the directory path names gives: "name"
    /// followed by "f" (a file) or "d" (a directory), and "h" when it is
    /// hidden.
    std::vector<std::string> listed_in(const std::string& path, const std::string& wildcard)
    {
        std::vector<std::string> entries;
        int error = 0;
        const std::unique_ptr<Directory> directory = services_.open_directory(nullptr, path, error);
        EXPECT_NE(nullptr, directory) << path << ": " << error;
        if (directory == nullptr)
            return entries;
        const Listing listing = services_.list(*directory, wildcard);
        EXPECT_EQ(0, listing.error);
        for (const DirectoryEntry& entry : listing.entries)
            entries.push_back(entry.name + (entry.kind == EntryKind::directory ? " d" : " f") +
                              (entry.hidden ? "h" : ""));
        return entries;
    }
    std::vector<std::string> listed(const std::string& wildcard) { return listed_in("", wildcard); }

    /// The listing of the current directory.
    Listing listing_of(const std::string& wildcard)
    {
        int error = 0;
        const std::unique_ptr<Directory> here = services_.open_directory(nullptr, "", error);
        return here != nullptr ? services_.list(*here, wildcard) : Listing();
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

    // A file, and a link to it, lead to the same identity: that of the file.
    const Listing link = listing_of("lf.txt");
    ASSERT_EQ(1u, link.entries.size());
    EXPECT_TRUE(link.entries[0].identity == identity_of("f.txt"));
    const Listing directory = listing_of("d");
    ASSERT_EQ(1u, directory.entries.size());
    EXPECT_FALSE(directory.entries[0].identity.valid);

    // A listed file opens by its name; what stands in a file's place opens
    // as no file, without waiting; a name is never read as a path.
    int error = 0;
    const std::unique_ptr<Directory> here = services_.open_directory(nullptr, "", error);
    ASSERT_NE(nullptr, here);
    const test::Case opens[] = {{"lf.txt", "12345"}, {"f.txt", "12345"}, {"fifo.txt", "not regular"},
                                {"socket.txt", "no such"}, {"d", "not regular"}, {"./f.txt", "no such"},
                                {"", "no such"}};
    for (const test::Case& row : opens) {
        error = 0;
        const FileHandle file = services_.open_input(*here, row.input, error);
        std::string got = error == kErrorNotRegularFile ? "not regular" : error == ENOENT || error == ENXIO ? "no such" : "";
        if (file != kNoFile) {
            char bytes[16];
            const long n = read_bytes(file, bytes, sizeof bytes, error);
            got.assign(bytes, n > 0 ? static_cast<size_t>(n) : 0);
            close_file(file, error);
        }
        EXPECT_EQ(row.expected, got) << row.input;
    }
    ::close(sock);
}

// The search opens a pattern's directory in the form the path split gives
// it (drive and directory, a last backslash dropped, a last slash kept) and
// then asks for the bare wildcard there: these are the forms to serve.
TEST_F(PosixDirectoryServices, ListsTheWildcardInTheDirectoryTheSearchOpens) {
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
    for (const Row& row : rows)
        EXPECT_EQ(row.listed, listed_in(row.directory, row.wildcard)) << row.directory;
    // Another drive, or no such directory: nothing to search, and nothing
    // to report (error 0).
    for (const std::string& refused : {"D:" + dir_.path() + "/d/", std::string("missing")}) {
        int error = -1;
        EXPECT_EQ(nullptr, services_.open_directory(nullptr, refused, error)) << refused;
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
    EXPECT_EQ((std::vector<std::string>{"C:x f"}), listed_in("d/", "?:*"));
    EXPECT_EQ((std::vector<std::string>{"C:x f"}), listed_in("C:d/", "C:*"));
    EXPECT_TRUE(services_.identify_file("C:notes.txt") == identity_of("notes.txt"));
    EXPECT_TRUE(services_.identify_file("d/C:x") == identity_of("d/C:x"));
    EXPECT_FALSE(services_.identify_file("D:notes.txt").valid);
    EXPECT_FALSE(services_.identify_file("d").valid);
}

TEST_F(PosixDirectoryServices, OneDriveCWhoseRootIsTheFileSystemRoot) {
    ASSERT_EQ(0, ::mkdir("d", 0755));
    ASSERT_EQ(0, ::mkdir("d/\x95\x5C", 0755));

    struct Row {
        std::string path;
        std::string opens;  // the directory it opens, below this one; "-" for none
        int error;
    };
    const Row rows[] = {
        {"d", "/d", 0},
        {"d/\x95\x5C", "/d/\x95\x5C", 0},
        {"d\\\x95\x5C\\", "/d/\x95\x5C", 0},
        {"C:" + dir_.path() + "/d", "/d", 0},
        {"c:" + dir_.path() + "\\d", "/d", 0},
        {"C:d", "/d", 0},
        {"", "", 0},
        {"C:", "", 0},
        // Nothing there: no error to report.
        {"D:" + dir_.path() + "/d", "-", 0},
        {"D:", "-", 0},
        {"missing", "-", 0},
        {"d/../missing/..", "-", 0},
        // The system's own limit: reported.
        {std::string(NAME_MAX + 1, 'n'), "-", ENAMETOOLONG},
    };
    for (const Row& row : rows) {
        int error = -1;
        const std::unique_ptr<Directory> opened = services_.open_directory(nullptr, row.path, error);
        EXPECT_EQ(row.error, error) << hex(row.path);
        if (row.opens == "-")
            EXPECT_EQ(nullptr, opened) << hex(row.path);
        else
            EXPECT_TRUE(identity_of(services_, opened) == identity_of(dir_.path() + row.opens)) << hex(row.path);
    }
    int error = 0;
    EXPECT_TRUE(identity_of(services_, services_.open_directory(nullptr, "\\", error)) == identity_of("/"));
}

TEST_F(PosixDirectoryServices, SubDirectoriesAreOpenedByNameAndNeverThroughLinks) {
    ASSERT_EQ(0, ::mkdir("a\\b", 0755));
    ASSERT_EQ(0, ::mkdir(" x", 0755));
    ASSERT_EQ(0, ::mkdir("d", 0755));
    ASSERT_EQ(0, ::symlink("d", "ld"));
    dir_.write("f", "");

    int error = 0;
    const std::unique_ptr<Directory> home = services_.open_directory(nullptr, "", error);
    ASSERT_NE(nullptr, home);
    for (const char* name : {"a\\b", " x", "d"}) {
        EXPECT_TRUE(identity_of(services_, services_.open_directory(home.get(), name, error)) ==
                    identity_of(dir_.file(name)))
            << name;
    }
    for (const char* name : {"ld", "f", "missing", "d/..", "", ".", ".."}) {
        error = -1;
        EXPECT_EQ(nullptr, services_.open_directory(home.get(), name, error)) << name;
        EXPECT_EQ(0, error) << name;
    }
}

TEST_F(PosixDirectoryServices, ADirectoryWithoutSearchPermissionIsNotOpened) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    ASSERT_EQ(0, ::mkdir("locked", 0));
    int error = -1;
    const std::unique_ptr<Directory> home = services_.open_directory(nullptr, "", error);
    ASSERT_NE(nullptr, home);
    EXPECT_EQ(nullptr, services_.open_directory(home.get(), "locked", error));
    EXPECT_EQ(0, error);
    EXPECT_EQ(nullptr, services_.open_directory(nullptr, "locked", error));
    EXPECT_EQ(0, error);
}

/// What the services give while no descriptor is left.
struct WithoutDescriptors {
    Listing listing;
    bool opened = false;
    int open_error = 0;
    bool entered = false;
    int enter_error = 0;
};

WithoutDescriptors run_without_descriptors(DirectoryServices& services, const Directory& home)
{
    // The vptr check of the undefined-behaviour sanitizer needs descriptors of
    // its own to look at an object it has not seen yet, and without them takes
    // it for a wrong one: let it see every object type first.
    {
        int error = 0;
        services.list(home, "*");
        services.open_directory(&home, "d", error);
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
    got.listing = services.list(home, "*");
    got.opened = services.open_directory(nullptr, "d", got.open_error) != nullptr;
    got.entered = services.open_directory(&home, "d", got.enter_error) != nullptr;
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return got;
}

TEST_F(PosixDirectoryServices, FailuresOfTheSystemAreGivenNotSwallowed) {
    ASSERT_EQ(0, ::mkdir("d", 0755));
    dir_.write("f", "");
    int error = 0;
    const std::unique_ptr<Directory> home = services_.open_directory(nullptr, "", error);
    ASSERT_NE(nullptr, home);
    // No descriptor left: the directory cannot be listed, nor a directory
    // opened by its path or by its name.
    const WithoutDescriptors got = run_without_descriptors(services_, *home);
    EXPECT_TRUE(got.listing.entries.empty());
    EXPECT_EQ(EMFILE, got.listing.error);
    EXPECT_FALSE(got.opened);
    EXPECT_EQ(EMFILE, got.open_error);
    EXPECT_FALSE(got.entered);
    EXPECT_EQ(EMFILE, got.enter_error);

    const Listing listing = services_.list(*home, "*");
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

TEST_F(PosixDirectoryServices, ATreeDeeperThanThePathLimitIsWalked) {
    const size_t depth = PATH_MAX / 200 + 5;
    DeepTree tree(depth);
    ASSERT_EQ(0, ::close(::open("deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644)));
    ASSERT_EQ(0, ::chdir(dir_.path().c_str()));

    int error = 0;
    std::unique_ptr<Directory> at = services_.open_directory(nullptr, "", error);
    for (size_t i = 0; i < depth && at != nullptr; ++i)
        at = services_.open_directory(at.get(), DeepTree::name(), error);
    ASSERT_NE(nullptr, at) << error;
    const Listing listing = services_.list(*at, "*.txt");
    ASSERT_EQ(1u, listing.entries.size());
    EXPECT_EQ("deep.txt", listing.entries[0].name);
    const FileHandle file = services_.open_input(*at, "deep.txt", error);
    EXPECT_NE(kNoFile, file) << error;
    close_file(file, error);
    at.reset();

    for (size_t i = 0; i < depth; ++i)
        ASSERT_EQ(0, ::chdir(DeepTree::name().c_str()));
    ASSERT_EQ(0, ::unlink("deep.txt"));
    ASSERT_EQ(0, ::chdir(dir_.path().c_str()));
    tree.remove();
}

}  // namespace
}  // namespace platform
}  // namespace velm

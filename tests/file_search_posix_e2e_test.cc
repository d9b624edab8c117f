// End-to-end tests of the file search: wildcard patterns, sub-directories and
// hidden files, the order of the work and its trace, names with Shift-JIS
// bytes, absolute patterns, and what is never an input.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

// Each test builds a small tree in a fresh TempDir, runs velm there (or in a second, empty
// directory) and compares what it wrote with exact text. The files' contents hint at their names,
// so the order of the output shows the order of the search, and expected lines end in CR LF
// because velm completes a bare LF. With -v, standard error also shows which directories were
// entered and which files were taken as inputs, which catches steps that leave no mark in the
// output. Parent directories must be made before their children, since mkdir makes one level.
void make_directory(const TempDir& dir, const std::string& name)
{
    // A failed ASSERT_EQ returns from this helper only: the calling test is marked as failed but
    // runs on without the directory.
    ASSERT_EQ(0, ::mkdir(dir.file(name).c_str(), 0755)) << name;
}

/// The path with every slash turned into a backslash.
std::string with_backslashes(std::string path)
{
    // Works byte by byte on the by-value copy, so "/tmp/x" becomes "\tmp\x" and the caller's
    // string is unchanged. No Shift-JIS character has 0x2F as its second byte, so none can be
    // damaged.
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

// Holds only arguments and standard output; what standard error and the status must be is fixed in
// each test's loop, the same for all its rows.
struct Row {
    std::vector<std::string> args;
    std::string out;
};

// b.dat is the control: it matches no pattern here and must appear in neither output nor trace.
// sub1/inner has to be finished before sub2 begins.
TEST(FileSearch, FilesFirstThenSubDirectoriesDepthFirstWithTheTrace) {
    TempDir dir;
    make_directory(dir, "sub1");
    make_directory(dir, "sub1/inner");
    make_directory(dir, "sub2");
    dir.write("a.txt", "a\n");
    dir.write("b.dat", "b\n");
    dir.write("z.txt", "z\n");
    dir.write("sub1/c.txt", "c\n");
    dir.write("sub1/inner/d.txt", "d\n");
    dir.write("sub2/e.txt", "e\n");

    RunResult r = run_velm({"-v", "-s", "*.txt"}, "", dir.path());
    EXPECT_EQ("a\r\nz\r\nc\r\nd\r\ne\r\n", r.out);
    // The trace gives a sub-directory by its own name, not its path: "inner" and not "sub1/inner".
    EXPECT_EQ("Verbose Mode\nInclude Sub Directory\noutput file :stdout\n"
              "Search File[*.txt]\ninput file:a.txt\ninput file:z.txt\n"
              "Search Sub Directory[sub1]\nSearch File[*.txt]\ninput file:c.txt\n"
              "Search Sub Directory[inner]\nSearch File[*.txt]\ninput file:d.txt\n"
              "Search Sub Directory[sub2]\nSearch File[*.txt]\ninput file:e.txt\n",
              r.err);
    EXPECT_EQ(0, r.status);

    // The drive piece stands before every sub-directory of the trace.
    r = run_velm({"-vs", "C:*.txt"}, "", dir.path());
    EXPECT_EQ("a\r\nz\r\nc\r\nd\r\ne\r\n", r.out);
    EXPECT_EQ("Verbose Mode\nInclude Sub Directory\noutput file :stdout\n"
              "Search File[*.txt]\ninput file:a.txt\ninput file:z.txt\n"
              "Search Sub Directory[C:sub1]\nSearch File[*.txt]\ninput file:c.txt\n"
              "Search Sub Directory[C:inner]\nSearch File[*.txt]\ninput file:d.txt\n"
              "Search Sub Directory[C:sub2]\nSearch File[*.txt]\ninput file:e.txt\n",
              r.err);

    // Without -s the files c, d and e stay out, and without -v standard error must be empty.
    r = run_velm({"*.txt"}, "", dir.path());
    EXPECT_EQ("a\r\nz\r\n", r.out);
    EXPECT_EQ("", r.err);
}

// The tree separates the two cases: .hd/in.txt is a plain name in a hidden directory, d/.x.txt a
// hidden name in a plain one. A pattern that itself begins with a dot does not stand in for -h, so
// "-s .*" finds nothing. With "-h .*" the directory .hd matches too, but only the file H is an
// input.
TEST(FileSearch, HiddenFilesAndDirectoriesOnlyWithH) {
    TempDir dir;
    make_directory(dir, ".hd");
    make_directory(dir, "d");
    dir.write(".h.txt", "H\n");
    dir.write("v.txt", "V\n");
    dir.write(".hd/in.txt", "I\n");
    dir.write("d/.x.txt", "X\n");
    const Row rows[] = {
        {{"*.txt"}, "V\r\n"},
        {{"-s", "*.txt"}, "V\r\n"},
        {{"-h", "*.txt"}, "H\r\nV\r\n"},
        {{"-s", "-h", "*.txt"}, "H\r\nV\r\nI\r\nX\r\n"},
        {{"-s", ".*"}, ""},
        {{"-h", ".*"}, "H\r\n"},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "", dir.path());
        EXPECT_EQ(row.out, r.out) << row.args[0] << " " << row.args.back();
        EXPECT_EQ("", r.err);
        EXPECT_EQ(0, r.status);
    }
}

// In the first row a*.txt stands before -s and gives A1 alone, while b*.txt after it gives B1 and
// B2. If the option worked backwards, A2 would appear as well.
TEST(FileSearch, SubDirectoriesFromTheOptionOnForEveryLaterPattern) {
    TempDir dir;
    make_directory(dir, "sub");
    dir.write("a1.txt", "A1\n");
    dir.write("b1.txt", "B1\n");
    dir.write("sub/a2.txt", "A2\n");
    dir.write("sub/b2.txt", "B2\n");
    const Row rows[] = {
        {{"a*.txt", "-s", "b*.txt"}, "A1\r\nB1\r\nB2\r\n"},
        // The flag carries over into the next option group.
        {{"-s", "a*.txt", "-z", "b*.txt"}, "A1\r\nA2\r\nB1\r\nB2\r\n"},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "", dir.path());
        EXPECT_EQ(row.out, r.out) << row.args[0];
        EXPECT_EQ(0, r.status);
    }
}

TEST(FileSearch, PatternsThatFindNothing) {
    TempDir dir;
    make_directory(dir, "sub");
    dir.write("a.txt", "A\n");
    dir.write("sub/b.txt", "B\n");
    struct NothingRow {
        std::string pattern;
        std::string search_name;
        std::string reported;  // a name without wildcards that finds nothing is reported
    };
    const std::string none = "no input file found: ";
    const std::string directory = " is a directory; to clean the files in it: velm -s ";
    const NothingRow rows[] = {
        // A directory is never an input; one named is said to be one.
        {"sub/", "", "sub/" + directory + "'sub/*'"},  // ends in a separator: the search name is empty
        {"sub\\", "", "sub\\" + directory + "'sub\\*'"},
        {"sub", "sub", "sub" + directory + "'sub/*'"},
        {"   ", "   ", none + "   "},          // blanks are a name of their own on POSIX
        {" \t ", " \t ", none + " \t "},
        {"missing/*.txt", "*.txt", ""},   // not searched in the current directory instead
        {"a.txt/*.txt", "*.txt", ""},
        {"D:*.txt", "*.txt", ""},         // the one drive is C
        {"d:\\*.txt", "*.txt", ""},
        {"1:*.txt", "*.txt", ""},
        {"A*.TXT", "A*.TXT", ""},         // case counts
        {"[a].txt", "[a].txt", none + "[a].txt"},        // no classes
    };
    for (const NothingRow& row : rows) {
        const RunResult r = run_velm({"-v", row.pattern}, "stdin is never read\n", dir.path());
        EXPECT_EQ("", r.out) << hex(row.pattern);
        EXPECT_EQ("Verbose Mode\noutput file :stdout\nSearch File[" + row.search_name + "]\n" +
                      (row.reported.empty() ? "" : "velm: " + row.reported + "\n"),
                  r.err)
            << hex(row.pattern);
        EXPECT_EQ(row.reported.empty() ? 0 : 2, r.status) << hex(row.pattern);
    }
}

TEST(FileSearch, LinksToFilesAreInputsLinksToDirectoriesNeverEntered) {
    TempDir dir;
    make_directory(dir, "sub");
    dir.write("a.txt", "A\n");
    dir.write("sub/f.txt", "F\n");
    // A link's target is resolved from the directory the link stands in, so "a.txt" here means the
    // file beside link.txt.
    ASSERT_EQ(0, ::symlink("a.txt", dir.file("link.txt").c_str()));
    // Following this link would lead from sub back to the top and round again without end.
    ASSERT_EQ(0, ::symlink("..", dir.file("sub/loop").c_str()));
    // Entering sub2 as well would write F twice.
    ASSERT_EQ(0, ::symlink("sub", dir.file("sub2").c_str()));
    // The name matches *.txt but leads to no file; it has to be passed over without a message and
    // with status 0.
    ASSERT_EQ(0, ::symlink("nowhere.txt", dir.file("dangling.txt").c_str()));
    const RunResult r = run_velm({"-v", "-s", "*.txt"}, "", dir.path());
    EXPECT_EQ("A\r\nA\r\nF\r\n", r.out);
    EXPECT_EQ("Verbose Mode\nInclude Sub Directory\noutput file :stdout\n"
              "Search File[*.txt]\ninput file:a.txt\ninput file:link.txt\n"
              "Search Sub Directory[sub]\nSearch File[*.txt]\ninput file:f.txt\n",
              r.err);
    EXPECT_EQ(0, r.status);
}

// A FIFO that the line loop opened would wait for a writer for ever; the test
// only has to come to its end.
TEST(FileSearch, FifosAreNeverOpened) {
    TempDir dir;
    make_directory(dir, "sub");
    dir.write("a.txt", "A\n");
    dir.write("sub/b.txt", "B\n");
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo.txt").c_str(), 0644));
    ASSERT_EQ(0, ::mkfifo(dir.file("sub/fifo.txt").c_str(), 0644));
    // The link itself is no FIFO, so the kind of file has to be judged by what the link leads to.
    ASSERT_EQ(0, ::symlink("fifo.txt", dir.file("link-to-fifo.txt").c_str()));
    const RunResult r = run_velm({"-s", "*.txt"}, "", dir.path());
    expect_run(r, {"A\r\nB\r\n", "", 0});
}

// Sockets, devices and links to them beside FIFOs, with and without -i:
// found by a wildcard they are passed over without a message and nothing
// waits on them; named, each is a name that finds no input file. A file of
// /proc, whose size says 0, is read to its end; -i leaves it, as read-only.
TEST(FileSearch, SocketsDevicesAndProcFiles) {
    TempDir dir;
    dir.write("a.txt", "a  \n");
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo.txt").c_str(), 0644));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string sock_path = dir.file("sock.txt");
    ASSERT_LT(sock_path.size(), sizeof address.sun_path);
    sock_path.copy(address.sun_path, sock_path.size());
    ASSERT_EQ(0, ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address));
    ::close(sock);
    ASSERT_EQ(0, ::symlink("/dev/zero", dir.file("zero.txt").c_str()));
    ASSERT_EQ(0, ::symlink("/dev/null", dir.file("null.txt").c_str()));
    std::vector<std::string> special = {"fifo.txt", "sock.txt", "zero.txt", "null.txt"};
    // A device node of its own where the test may make one (as root).
    if (::mknod(dir.file("dev.txt").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0)
        special.push_back("dev.txt");

    expect_run(run_velm({"-s", "*.txt"}, "", dir.path()), {"a  \r\n", "", 0});
    expect_run(run_velm({"-s", "-i", "-z", "*.txt"}, "", dir.path()), {"", "", 0});
    EXPECT_EQ("a\r\n", dir.read("a.txt"));
    for (const char* options : {"", "-i"}) {
        std::vector<std::string> args = {"-z"};
        if (*options != '\0')
            args.push_back(options);
        std::string err;
        for (const std::string& name : special) {
            args.push_back(name);
            err += "velm: no input file found: " + name + "\n";
        }
        for (const char* device : {"/dev/null", "/dev/zero"}) {
            args.push_back(device);
            err += std::string("velm: no input file found: ") + device + "\n";
        }
        expect_run(run_velm(args, "", dir.path()), {"", err, 2}, describe_args(args));
    }
    // Each stays what it was, and no name was added.
    struct stat st = {};
    ASSERT_EQ(0, ::lstat(dir.file("sock.txt").c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    ASSERT_EQ(0, ::lstat(dir.file("fifo.txt").c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    std::vector<std::string> names = special;
    names.push_back("a.txt");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, names_in(dir.path()));

    // The run's own /proc/self/status begins with its name.
    const RunResult status = run_velm({"/proc/self/status"});
    EXPECT_EQ(0, status.status) << status.err;
    EXPECT_EQ(0u, status.out.find("Name:\tvelm\r\n")) << status.out;
    EXPECT_NE(std::string::npos, status.out.find("\r\nPid:\t")) << status.out;
    expect_run(run_velm({"-i", "-z", "/proc/self/status"}), {"", "velm: not rewritten, read-only: /proc/self/status\n", 2});
}

TEST(FileSearch, TheOutputFileIsNeverAnInput) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    dir.write("all.txt", "old\n");
    dir.write("b.txt", "B\n");
    // The hard link matches *.txt under a name that differs from the -o name, so comparing names
    // would let it through.
    ASSERT_EQ(0, ::link(dir.file("all.txt").c_str(), dir.file("hard.txt").c_str()));
    // Passed over by what it is, not by its name: the hard link too. (The
    // trace shows it: the output buffer would hide a read of the still empty
    // file.)
    for (const std::string& output : {std::string("all.txt"), dir.file("all.txt")}) {
        const RunResult r = run_velm({"-v", "-o" + output, "*.txt"}, "", dir.path());
        // The second pass begins with the first pass's result in all.txt. The same expected bytes
        // show that the output replaces the old contents and is not added to them.
        EXPECT_EQ("A\r\nB\r\n", dir.read("all.txt")) << output;
        EXPECT_EQ("", r.out);
        EXPECT_EQ("Verbose Mode\nOut File[" + output + "]\noutput file:" + output +
                      "\nSearch File[*.txt]\ninput file:a.txt\ninput file:b.txt\n",
                  r.err);
        EXPECT_EQ(0, r.status);
    }
}

TEST(FileSearch, TheFileStandardOutputGoesToIsNeverAnInput) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    dir.write("all.txt", "old\n");
    dir.write("b.txt", "B\n");
    Invocation how;
    how.args = {"-v", "*.txt"};
    how.cwd = dir.path();
    // all.txt lies in the searched directory and matches *.txt, though no argument names it.
    how.stdout_path = dir.file("all.txt");
    RunResult r = run_velm(how);
    EXPECT_EQ("A\r\nB\r\n", dir.read("all.txt"));
    EXPECT_EQ("Verbose Mode\noutput file :stdout\nSearch File[*.txt]\ninput file:a.txt\ninput file:b.txt\n",
              r.err);
    EXPECT_EQ(0, r.status);

    // Also while the output is another file.
    how.args = {"-v", "-oout.txt", "*.txt"};
    r = run_velm(how);
    EXPECT_EQ("A\r\nB\r\n", dir.read("out.txt"));
    // Opening all.txt as standard output emptied the first run's result, and nothing was written
    // to it since. It must still be missing from the trace below, as must out.txt, which also
    // matches the pattern.
    EXPECT_EQ("", dir.read("all.txt"));
    EXPECT_EQ("Verbose Mode\nOut File[out.txt]\noutput file:out.txt\n"
              "Search File[*.txt]\ninput file:a.txt\ninput file:b.txt\n",
              r.err);
    EXPECT_EQ(0, r.status);
}

TEST(FileSearch, ShiftJisNamesWhoseSecondByteIsABackslash) {
    TempDir dir;
    // Taken as single bytes, the 0x5C would be a separator and cut the name in two, so patterns
    // have to be split by Shift-JIS characters.
    make_directory(dir, "\x95\x5C");          // a two-byte character ending in 0x5C
    make_directory(dir, "\xe3\x81\x82");      // a UTF-8 name ending in a lead-range byte
    // Typed in a pattern this backslash would separate, so the directory is reached only by the -s
    // rows, which enter it by its listed name.
    make_directory(dir, "a\\b");              // a backslash in a POSIX name
    dir.write("\x95\x5C.txt", "T\n");
    dir.write("\x95\x5C/f.txt", "F\n");
    dir.write("\xe3\x81\x82/g.txt", "G\n");
    dir.write("a\\b/h.txt", "H\n");
    const Row rows[] = {
        {{"\x95\x5C\\*.txt"}, "F\r\n"},
        {{"\x95\x5C/*.txt"}, "F\r\n"},
        {{"\x95\x5C/f.txt"}, "F\r\n"},
        {{"\x95\x5C.txt"}, "T\r\n"},
        {{"\x95\x5C*"}, "T\r\n"},
        {{"\xe3\x81\x82/*.txt"}, "G\r\n"},
        // Sub-directories are entered by their names as listed.
        {{"-s", "*.txt"}, "T\r\nH\r\nF\r\nG\r\n"},
        {{"-s", "C:*.txt"}, "T\r\nH\r\nF\r\nG\r\n"},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "", dir.path());
        expect_run(r, {row.out, "", 0}, hex(row.args.back()));
    }
    // Sub-directories come in byte order: 0x61 ("a"), then 0x95, then 0xE3. That is also why the
    // -s rows above give H, F, G after T.
    const RunResult r = run_velm({"-vs", "*.txt"}, "", dir.path());
    EXPECT_EQ("Verbose Mode\nInclude Sub Directory\noutput file :stdout\n"
              "Search File[*.txt]\ninput file:\x95\x5C.txt\n"
              "Search Sub Directory[a\\b]\nSearch File[*.txt]\ninput file:h.txt\n"
              "Search Sub Directory[\x95\x5C]\nSearch File[*.txt]\ninput file:f.txt\n"
              "Search Sub Directory[\xe3\x81\x82]\nSearch File[*.txt]\ninput file:g.txt\n",
              r.err);
}

TEST(FileSearch, AbsolutePatternsBeginWithDriveC) {
    TempDir dir;
    // The runs start in this empty directory, so a pattern wrongly taken as relative finds
    // nothing. The D: row is a wildcard on a drive that leads nowhere: no output, no message,
    // status 0.
    TempDir elsewhere;
    make_directory(dir, "sub");
    dir.write("a.txt", "A\n");
    dir.write("sub/b.txt", "B\n");
    const Row rows[] = {
        {{"C:" + dir.path() + "/*.txt"}, "A\r\n"},
        {{"c:" + with_backslashes(dir.path()) + "\\*.txt"}, "A\r\n"},
        {{with_backslashes(dir.path()) + "\\*.txt"}, "A\r\n"},  // from the root of the current drive
        {{"C:" + dir.path() + "/sub/b.txt"}, "B\r\n"},
        {{"-s", "C:" + dir.path() + "/*.txt"}, "A\r\nB\r\n"},
        {{"D:" + dir.path() + "/*.txt"}, ""},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "", elsewhere.path());
        expect_run(r, {row.out, "", 0}, row.args.back());
    }
}

TEST(FileSearch, AFileThatCannotBeOpenedIsReportedAndTheRestFiltered) {
    TempDir dir;
    make_directory(dir, "sub");
    make_directory(dir, "sub/deeper");
    dir.write("a.txt", "A\n");
    dir.write("c.txt", "C\n");
    dir.write("top.dat", "T\n");
    dir.write("sub/deeper/d.txt", "D\n");
    // Both files are needed: b.txt for a failure between two good files, sub/bad.txt for one
    // inside a sub-directory.
    if (!make_unopenable(dir.file("b.txt")) || !make_unopenable(dir.file("sub/bad.txt")))
        GTEST_SKIP() << "no unopenable file can be made here";

    RunResult r = run_velm({"*.txt"}, "", dir.path());
    // C comes after the unopenable b.txt in the order of work, so it shows that the run went on;
    // the failure is kept in the exit status.
    EXPECT_EQ("A\r\nC\r\n", r.out);
    EXPECT_EQ(kInputOpenFailed + "velm: cannot open input: b.txt: " + open_failure_reason(dir.file("b.txt")) + "\n",
              r.err);
    EXPECT_EQ(2, r.status);

    // After the failure in a sub-directory the place is restored: the next
    // argument is found in the directory the run began in.
    r = run_velm({"-v", "-s", "sub/*.txt", "top.dat"}, "", dir.path());
    EXPECT_EQ("D\r\nT\r\n", r.out);
    // The trace names bad.txt as found in its directory, the error message by its path
    // sub/bad.txt. Since -s still holds for top.dat, that name is then looked for in sub and
    // sub/deeper too.
    EXPECT_EQ("Verbose Mode\nInclude Sub Directory\noutput file :stdout\n"
              "Search File[*.txt]\ninput file:bad.txt\n" + kInputOpenFailed +
                  "velm: cannot open input: sub/bad.txt: " + open_failure_reason(dir.file("sub/bad.txt")) + "\n" +
                  "Search Sub Directory[deeper]\nSearch File[*.txt]\ninput file:d.txt\n"
                  "output file :stdout\nSearch File[top.dat]\ninput file:top.dat\n"
                  "Search Sub Directory[sub]\nSearch File[top.dat]\n"
                  "Search Sub Directory[deeper]\nSearch File[top.dat]\n",
              r.err);
    EXPECT_EQ(2, r.status);
}

TEST(FileSearch, EveryArgumentSearchesFromTheDirectoryTheRunBeganIn) {
    TempDir dir;
    make_directory(dir, "sub");
    dir.write("a.txt", "A\n");
    dir.write("sub/b.txt", "B\n");
    // Each argument would betray a wrong starting place: if the run had stayed in sub, *.txt would
    // give B instead of A, and sub\b.txt would not be found.
    const RunResult r = run_velm({"sub/*.txt", "missing/*.txt", "*.txt", "sub\\b.txt"}, "", dir.path());
    EXPECT_EQ("B\r\nA\r\nB\r\n", r.out);
    EXPECT_EQ(0, r.status);
}

TEST(FileSearch, ASubDirectoryThatCannotBeEnteredIsNotSearchedAsItsParent) {
    // Root can enter a directory of mode 0, so the failure this test needs would not occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    dir.write("a.txt", "A\n");
    // A search that went on after failing to enter this directory would still stand in its parent
    // and find a.txt again; A must come out once.
    ASSERT_EQ(0, ::mkdir(dir.file("locked").c_str(), 0));
    const RunResult r = run_velm({"-s", "*.txt"}, "", dir.path());
    expect_run(r, {"A\r\n", "", 0});
}

}  // namespace
}  // namespace test
}  // namespace velm

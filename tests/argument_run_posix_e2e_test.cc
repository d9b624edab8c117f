// End-to-end tests of the argument run that need what only POSIX has: a full
// device, hard and symbolic links and FIFOs made by the test, and names that
// hold a ':'. Each group is refused when it names its own output file as an
// input, and file names that find nothing are reported.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

using Row = GroupRow;

std::string big_text()
{
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "line " + std::to_string(i) + "\n";
    return big;
}

TEST(ArgumentRun, WriteErrorsAreReportedOncePerFileArgumentOfTheGroup) {
    TempDir dir;
    dir.write("a.txt", big_text());
    dir.write("b.txt", big_text());
    const std::string full = std::string("velm: write error: /dev/full: ") + std::strerror(ENOSPC) + "\n";
    const RunResult r = run_velm({"-o/dev/full", "a.txt", "b.txt", "*.txt"}, "", dir.path());
    EXPECT_EQ(full + full + full, r.err);
    EXPECT_EQ(2, r.status);
}

// More ways of making the output an input: through a link given to -o, a
// search that finds it in a sub-directory (the -o name with slashes or
// backslashes), standard output added to or sent through a second name or
// /dev/stdout, standard input read from it, a later group with the same -o;
// beside it in each, a symbolic link and a hard link to it that the wildcard
// finds. A wildcard passes the output over, a name of it refuses the group,
// and standard input from it refuses the run's read; the file keeps what it
// held.
TEST(ArgumentRun, EveryOtherWayOfMakingTheOutputAnInputIsFound) {
    struct Way {
        const char* what;
        std::vector<std::string> args;
        const char* output;       // the file that receives the output
        const char* stdout_name;  // standard output goes to this file, "" when captured
        bool append;              // standard output adds to it (>>)
        const char* stdin_name;   // standard input comes from this file, "" when none
        std::string err;
        std::string left;         // the output file afterwards
        int status;
    };
    const std::string refused = "velm: the output file is also named as an input: ";
    const Way ways[] = {
        {"-o through a link, found by a wildcard", {"-olink.txt", "*.txt"}, "out.txt", "", false, "", "", "A\r\n", 0},
        {"-o through a link, named", {"-olink.txt", "out.txt"}, "out.txt", "", false, "", refused + "link.txt\n",
         "old\n", 2},
        {"-o in a sub-directory the search finds", {"-s", "-osub/out.txt", "*.txt"}, "sub/out.txt", "", false, "", "",
         "A\r\nS\r\n", 0},
        {"-o in a sub-directory, with a backslash", {"-s", "-osub\\out.txt", "*.txt"}, "sub/out.txt", "", false, "", "",
         "A\r\nS\r\n", 0},
        {"standard output added to", {"*.txt"}, "out.txt", "out.txt", true, "", "", "old\nA\r\n", 0},
        {"standard output to a second name", {"*.txt"}, "out.txt", "hard.txt", false, "", "", "A\r\n", 0},
        {"-o /dev/stdout", {"-o/dev/stdout", "*.txt"}, "out.txt", "out.txt", false, "", "", "A\r\n", 0},
        {"-o /proc/self/fd/1", {"-o/proc/self/fd/1", "*.txt"}, "out.txt", "out.txt", false, "", "", "A\r\n", 0},
        {"standard output named", {"a.txt", "out.txt"}, "out.txt", "out.txt", true, "",
         "velm: standard output is also named as an input: out.txt\n", "old\n", 2},
        {"standard input from -o's file", {"-oout.txt"}, "out.txt", "", false, "out.txt",
         "velm: standard input is the output file\n", "old\n", 2},
        {"standard input from standard output's", {"-z"}, "out.txt", "out.txt", true, "out.txt",
         "velm: standard input is the output file\n", "old\n", 2},
        {"a later group with the same -o", {"-oout.txt", "a.txt", "-oout.txt", "*.txt"}, "out.txt", "", false, "", "",
         "A\r\nA\r\n", 0},
    };
    for (const Way& way : ways) {
        TempDir dir;
        ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0755));
        dir.write("a.txt", "A\n");
        dir.write("sub/s.txt", "S\n");
        dir.write(way.output, "old\n");
        ASSERT_EQ(0, ::symlink(way.output, dir.file("link.txt").c_str()));
        ASSERT_EQ(0, ::link(dir.file(way.output).c_str(), dir.file("hard.txt").c_str()));
        Invocation how;
        how.args = way.args;
        how.cwd = dir.path();
        if (*way.stdout_name != '\0')
            how.stdout_path = dir.file(way.stdout_name);
        how.append_stdout = way.append;
        if (*way.stdin_name != '\0')
            how.stdin_path = dir.file(way.stdin_name);
        const RunResult r = run_velm(how);
        expect_run(r, {"", way.err, way.status}, way.what);
        EXPECT_EQ(way.left, dir.read(way.output)) << way.what;
    }
}

TEST(ArgumentRun, AGroupThatNamesItsOutputFileAsAnInputIsRefusedAndTheFileKept) {
    TempDir dir;
    ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0755));
    dir.write("a.txt", "A\n");
    dir.write("out.txt", "old\n");
    ASSERT_EQ(0, ::link(dir.file("out.txt").c_str(), dir.file("hard.txt").c_str()));
    ASSERT_EQ(0, ::symlink("out.txt", dir.file("link.txt").c_str()));
    const std::string refused = "velm: the output file is also named as an input: ";
    const Row rows[] = {
        {{"-e", "-z", "-oout.txt", "out.txt"}, "", "", refused + "out.txt\n", "old\n", 2},
        // Nothing of the group runs, not even the file arguments before it.
        {{"-oout.txt", "a.txt", "out.txt"}, "", "", refused + "out.txt\n", "old\n", 2},
        // Whatever the spelling: the same file by identity.
        {{"-oout.txt", "./out.txt"}, "", "", refused + "out.txt\n", "old\n", 2},
        {{"-oout.txt", "C:" + dir.file("out.txt")}, "", "", refused + "out.txt\n", "old\n", 2},
        {{"-oout.txt", "sub\\..\\out.txt"}, "", "", refused + "out.txt\n", "old\n", 2},
        {{"-oout.txt", "hard.txt"}, "", "", refused + "out.txt\n", "old\n", 2},
        {{"-oout.txt", "link.txt"}, "", "", refused + "out.txt\n", "old\n", 2},
        // The name in the message is the one -o gave.
        {{"-o" + dir.file("sub/../out.txt"), "out.txt"}, "", "", refused + dir.file("sub/../out.txt") + "\n", "old\n",
         2},
        {{"-v", "-oout.txt", "out.txt"}, "", "", "Verbose Mode\nOut File[out.txt]\n" + refused + "out.txt\n", "old\n",
         2},
        // The command line goes on with the next group.
        {{"-oout.txt", "out.txt", "-z", "a.txt"}, "", "A\r\n", refused + "out.txt\n", "old\n", 2},
        // A wildcard that finds the output file passes it over.
        {{"-oout.txt", "*.txt"}, "", "", "", "A\r\n", 0},
        {{"-oout.txt", "o?t.txt"}, "", "", "", "", 0},
        // Standard output and other output files are no concern.
        {{"out.txt"}, "", "old\r\n", "", "old\n", 0},
        {{"-oa.txt", "out.txt", "-oout.txt", "a.txt"}, "", "", "", "old\r\n", 0},
    };
    for (const Row& row : rows) {
        dir.write("out.txt", "old\n");
        dir.write("a.txt", "A\n");
        const RunResult r = run_velm(row.args, "never read\n", dir.path());
        EXPECT_EQ(row.file, dir.read("out.txt")) << describe_args(row.args);
        expect_run(r, {row.out, row.err, row.status}, describe_args(row.args));
    }
}

// The look for the output in the tree keeps the search's rules: a hidden
// directory is searched only with -h, and a second name of the output is the
// output.
TEST(ArgumentRun, AnOutputANameFindsInTheTreeIsLookedForByTheSearchsRules) {
    const std::string refused = "velm: the output file is also named as an input: ";
    const Row rows[] = {
        {{"-s", "-z", "-o.hid/a.txt", "a.txt"}, "", "", "", "top\r\n", 0},
        {{"-s", "-h", "-z", "-o.hid/a.txt", "a.txt"}, "", "", refused + ".hid/a.txt\n", "precious  \n", 2},
        {{"-s", "-z", "-o.hid/a.txt", "b.txt"}, "", "", refused + ".hid/a.txt\n", "precious  \n", 2},
    };
    for (const Row& row : rows) {
        TempDir dir;
        ASSERT_EQ(0, ::mkdir(dir.file(".hid").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0755));
        dir.write("a.txt", "top  \n");
        dir.write(".hid/a.txt", "precious  \n");
        ASSERT_EQ(0, ::link(dir.file(".hid/a.txt").c_str(), dir.file("sub/b.txt").c_str()));
        const RunResult r = run_velm(row.args, "", dir.path());
        EXPECT_EQ(row.file, dir.read(".hid/a.txt")) << describe_args(row.args);
        expect_run(r, {row.out, row.err, row.status}, describe_args(row.args));
    }
}

TEST(ArgumentRun, GroupsThatNameOneOutputFileByItsLinksAddToIt) {
    TempDir dir;
    dir.write("a.txt", "A  \n");
    dir.write("b.txt", "B  \n");
    dir.write("all.txt", "old\n");
    ASSERT_EQ(0, ::link(dir.file("all.txt").c_str(), dir.file("hard.txt").c_str()));
    ASSERT_EQ(0, ::symlink("all.txt", dir.file("link.txt").c_str()));
    RunResult r = run_velm({"-oall.txt", "a.txt", "-z", "-ohard.txt", "b.txt", "-e", "-olink.txt", "a.txt"}, "",
                           dir.path());
    EXPECT_EQ("A  \r\nB\r\nA  \r\n", dir.read("all.txt"));
    expect_run(r, {"", "", 0});

    // Standard output opened to add to the file (a shell's >>): the groups
    // that name the file add to it in order through standard output.
    dir.write("all.txt", "old\n");
    Invocation how;
    how.args = {"-oall.txt", "a.txt", "-z", "b.txt", "-e", "-ohard.txt", "a.txt"};
    how.cwd = dir.path();
    how.stdout_path = dir.file("all.txt");
    how.append_stdout = true;
    r = run_velm(how);
    EXPECT_EQ("old\nA  \r\nB\r\nA  \r\n", dir.read("all.txt"));
    expect_run(r, {"", "", 0});
}

// Regression: a hidden file named as it is was passed over without -h and
// reported as found nowhere, and so was a directory named as an input.
TEST(ArgumentRun, AFileNamedAsItIsIsThatFileHiddenOrNotADirectoryIsSaidToBeOne) {
    struct NamedRow {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        std::string hidden_after;  // .hid.txt after the run
        int status;
    };
    const std::string kept = "H  \n";
    const std::string directory = " is a directory; to clean the files in it: velm -s ";
    const NamedRow rows[] = {
        {{"-z", ".hid.txt"}, "H\r\n", "", kept, 0},
        {{"-z", ".lnk"}, "H\r\n", "", kept, 0},
        {{"-z", "sub/.hid.txt"}, "S\r\n", "", kept, 0},
        {{"-z", ".hd/.hid.txt"}, "D\r\n", "", kept, 0},
        {{"-z", "ld/.hid.txt"}, "S\r\n", "", kept, 0},
        // With -s the name is taken in every directory searched; hidden
        // directories are searched only with -h.
        {{"-s", "-z", ".hid.txt"}, "H\r\nS\r\n", "", kept, 0},
        {{"-s", "-h", "-z", ".hid.txt"}, "H\r\nD\r\nS\r\n", "", kept, 0},
        // A wildcard still takes hidden files only with -h.
        {{"-z", ".h*"}, "", "", kept, 0},
        {{"-z", "-s", "?hid.txt"}, "", "", kept, 0},
        // In place: the named file is rewritten; a link is still passed over.
        {{"-i", "-z", ".hid.txt"}, "", "", "H\r\n", 0},
        {{"-i", "--dry-run", "-z", ".hid.txt"}, "would rewrite: .hid.txt\n", "", kept, 0},
        {{"-i", "-z", ".lnk"}, "", "velm: passed over, a symbolic link: .lnk\n", kept, 0},
        // A directory is said to be one, with the name as typed.
        {{"a.d"}, "", "velm: a.d" + directory + "'a.d/*'\n", kept, 2},
        {{"a.d/"}, "", "velm: a.d/" + directory + "'a.d/*'\n", kept, 2},
        {{"./a.d"}, "", "velm: ./a.d" + directory + "'./a.d/*'\n", kept, 2},
        {{"."}, "", "velm: ." + directory + "'./*'\n", kept, 2},
        {{"ld"}, "", "velm: ld" + directory + "'ld/*'\n", kept, 2},
        {{"it's"}, "", "velm: it's" + directory + "'it'\\''s/*'\n", kept, 2},
        {{"-s", "a.d"}, "", "velm: a.d" + directory + "'a.d/*'\n", kept, 2},
        {{"-i", "-z", "a.d"}, "", "velm: a.d" + directory + "'a.d/*'\n", kept, 2},
        {{"-z", "a.d", ".hid.txt"}, "H\r\n", "velm: a.d" + directory + "'a.d/*'\n", kept, 2},
    };
    for (const NamedRow& row : rows) {
        TempDir dir;
        for (const char* name : {"sub", ".hd", "a.d", "it's"})
            make_directory(dir.file(name));
        dir.write(".hid.txt", kept);
        dir.write("sub/.hid.txt", "S  \n");
        dir.write(".hd/.hid.txt", "D  \n");
        ASSERT_EQ(0, ::symlink(".hid.txt", dir.file(".lnk").c_str()));
        ASSERT_EQ(0, ::symlink("sub", dir.file("ld").c_str()));
        const RunResult r = run_velm(row.args, "never read\n", dir.path());
        EXPECT_EQ(row.hidden_after, dir.read(".hid.txt")) << describe_args(row.args);
        expect_run(r, {row.out, row.err, row.status}, describe_args(row.args));
    }
}

TEST(ArgumentRun, AFileNameThatFindsNothingIsReportedAWildcardStaysSilent) {
    TempDir dir;
    ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0755));
    dir.write("a.txt", "A\n");
    dir.write(".hidden.txt", "H\n");
    dir.write("sub/deep.txt", "D\n");
    ASSERT_EQ(0, ::symlink("nowhere", dir.file("dangling.txt").c_str()));
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo.txt").c_str(), 0644));
    const std::string none = "velm: no input file found: ";
    const Row rows[] = {
        {{"missing.txt"}, "", "", none + "missing.txt\n", "", 2},
        {{"sub"}, "", "", "velm: sub is a directory; to clean the files in it: velm -s 'sub/*'\n", "", 2},
        {{"dangling.txt"}, "", "", none + "dangling.txt\n", "", 2},
        {{"fifo.txt"}, "", "", none + "fifo.txt\n", "", 2},
        {{"sub/"}, "", "", "velm: sub/ is a directory; to clean the files in it: velm -s 'sub/*'\n", "", 2},
        {{"   "}, "", "", none + "   \n", "", 2},
        {{"*/a.txt"}, "", "", none + "*/a.txt\n", "", 2},
        {{"D:a.txt"}, "", "", none + "D:a.txt\n", "", 2},
        // With -s a name is found in any directory, or reported once.
        {{"-s", "deep.txt"}, "", "D\r\n", "", "", 0},
        {{"-s", "none.txt"}, "", "", none + "none.txt\n", "", 2},
        // The run goes on with the next argument.
        {{"missing.txt", "a.txt"}, "", "A\r\n", none + "missing.txt\n", "", 2},
        {{"-v", "-w", "60"}, "",
         "", "Verbose Mode\nFilterMode #1 Line Turn :LineLen(80)\noutput file :stdout\nSearch File[60]\n" + none + "60\n",
         "", 2},
        // A pattern with a wildcard in its name finds nothing silently.
        {{"*.none"}, "", "", "", "", 0},
        {{"sub/?.txt"}, "", "", "", "", 0},
        {{"nodir/*.txt"}, "", "", "", "", 0},
        // The output file is no input: the name found only it.
        {{"-onew.txt", "new.txt"}, "", "", none + "new.txt\n", "", 2},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "never read\n", dir.path());
        expect_run(r, {row.out, row.err, row.status}, describe_args(row.args));
    }
}

// Regression: a ':' as the second byte of a file name was read as a drive a
// second time, so dir/C:notes.txt filtered dir/notes.txt and dir/?:* found
// nothing.
TEST(ArgumentRun, AColonAfterThePatternsFirstPieceIsPartOfTheName) {
    TempDir dir;
    ASSERT_EQ(0, ::mkdir(dir.file("dir").c_str(), 0755));
    dir.write("dir/notes.txt", "wrong file\n");
    dir.write("dir/C:notes.txt", "right file\n");
    const Row rows[] = {
        {{"dir/C:notes.txt"}, "", "right file\r\n", "", "", 0},
        {{"dir/?:*"}, "", "right file\r\n", "", "", 0},
        {{"dir\\C:*"}, "", "right file\r\n", "", "", 0},
        {{"C:dir/C:notes.txt"}, "", "right file\r\n", "", "", 0},
        {{"-s", "C:C:notes.txt"}, "", "right file\r\n", "", "", 0},
        // "C:" alone before a relative path is the current directory.
        {{"C:dir/notes.txt"}, "", "wrong file\r\n", "", "", 0},
        {{"-oout.txt", "dir/C:notes.txt", "dir/notes.txt"}, "", "", "", "", 0},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "", dir.path());
        expect_run(r, {row.out, row.err, row.status}, describe_args(row.args));
    }
    EXPECT_EQ("right file\r\nwrong file\r\n", dir.read("out.txt"));
}

}  // namespace
}  // namespace test
}  // namespace velm

// End-to-end tests of --files0-from: lists of NUL-separated names, as
// find -print0 writes them, each name the one file it names as it stands
// (blanks, line ends, a leading dash, a wildcard, a hidden name), with and
// without -i; empty names, a list that cannot be opened, and standard input
// as the list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

using std::string;

/// A tree whose names a search would misread: each file holds one line with
/// trailing blanks, which -z cuts. "a.txt" and "b.txt" are what "*.txt"
/// would find as a wildcard; "sub/x.txt" what -s would find for "x.txt".
class Files0From : public ::testing::Test {
protected:
    void SetUp() override
    {
        make_directory(dir_.file("sub"));
        make_directory(dir_.file("dir.d"));
        for (const char* name : {"a.txt", "b.txt", "x.txt", "sub/x.txt", "b c.txt", "n\nl.txt", "-d.txt", "*.txt",
                                 ".hid", "sub/y z.txt"})
            dir_.write(name, line_of(name) + "  \r\n");
    }

    /// The text of a file's line: its name, a line feed in it shown as "|".
    static string line_of(string name)
    {
        for (char& c : name) {
            if (c == '\n')
                c = '|';
        }
        return name;
    }

    /// The list of names as find -print0 writes it.
    static string list_of(const std::vector<string>& names)
    {
        string list;
        for (const string& name : names)
            list += name + '\0';
        return list;
    }

    /// The names a test lists, in the order they go.
    const std::vector<string> names_ = {"./b c.txt", "./n\nl.txt", "-d.txt", "*.txt", ".hid", "x.txt",
                                        "./sub/y z.txt"};
    /// What -z makes of them, in that order.
    const string cleaned_ = "b c.txt\r\nn|l.txt\r\n-d.txt\r\n*.txt\r\n.hid\r\nx.txt\r\nsub/y z.txt\r\n";
    TempDir dir_;
};

TEST_F(Files0From, EachNameIsTheOneFileItNames) {
    dir_.write("names.lst", list_of(names_));
    // As a named file, and as standard input; -s finds no other x.txt, and
    // "*.txt" is no wildcard.
    expect_run(run_velm({"-s", "-z", "--files0-from=names.lst"}, "", dir_.path()), {cleaned_, "", 0});
    expect_run(run_velm({"-z", "--files0-from=-"}, list_of(names_), dir_.path()), {cleaned_, "", 0});
    // A last name without its NUL is a name; a list among typed file
    // arguments keeps its place.
    string unended = list_of(names_);
    unended.pop_back();
    expect_run(run_velm({"-z", "a.txt", "--files0-from=-", "b.txt"}, unended, dir_.path()),
               {"a.txt\r\n" + cleaned_ + "b.txt\r\n", "", 0});
    // An empty list names no file, and standard input is not read instead.
    expect_run(run_velm({"-z", "--files0-from=-"}, "", dir_.path()), {"", "", 0});
}

TEST_F(Files0From, InPlaceRewritesExactlyTheListedFiles) {
    const RunResult dry = run_velm({"-i", "-z", "--dry-run", "--files0-from=-"}, list_of(names_), dir_.path());
    string would;
    for (const string& name : names_)
        would += "would rewrite: " + name + "\n";
    expect_run(dry, {would, "", 0});
    EXPECT_EQ("x.txt  \r\n", dir_.read("x.txt"));

    expect_run(run_velm({"-s", "-i", "-z", "--files0-from=-"}, list_of(names_), dir_.path()), {"", "", 0});
    for (const char* name : {"b c.txt", "n\nl.txt", "-d.txt", "*.txt", ".hid", "x.txt", "sub/y z.txt"})
        EXPECT_EQ(line_of(name) + "\r\n", dir_.read(name)) << name;
    // What a search would have found besides stays as it was.
    for (const char* name : {"a.txt", "b.txt", "sub/x.txt"})
        EXPECT_EQ(line_of(name) + "  \r\n", dir_.read(name)) << name;
}

TEST_F(Files0From, NoDriveAndNoBackslashIsReadIntoAName) {
    // As a pattern "C:a\\b.txt" would be ./a/b.txt; listed it is the file of that name.
    make_directory(dir_.file("a"));
    dir_.write("a/b.txt", "pattern  \n");
    dir_.write("C:a\\b.txt", "listed  \n");
    expect_run(run_velm({"-z", "--files0-from=-"}, list_of({"C:a\\b.txt"}), dir_.path()), {"listed\r\n", "", 0});
    expect_run(run_velm({"-z", "C:a\\b.txt"}, "", dir_.path()), {"pattern\r\n", "", 0});
}

TEST_F(Files0From, AnOutputFileTakesTheNamesAndIsNoneOfThem) {
    expect_run(run_velm({"-z", "-oout.txt", "--files0-from=-"}, list_of({"-d.txt", "*.txt"}), dir_.path()),
               {"", "", 0});
    EXPECT_EQ("-d.txt\r\n*.txt\r\n", dir_.read("out.txt"));
    // Named in the list, it is refused and left as it was.
    expect_run(run_velm({"-z", "-oout.txt", "--files0-from=-"}, list_of({"a.txt", "./out.txt"}), dir_.path()),
               {"", "velm: the output file is also named as an input: out.txt\n", 2});
    EXPECT_EQ("-d.txt\r\n*.txt\r\n", dir_.read("out.txt"));
}

TEST_F(Files0From, EmptyNamesAreReportedAndSkipped) {
    const struct {
        string list;
        string out;
        string err;
    } rows[] = {
        {string("\0a.txt\0", 7), "a.txt\r\n", "velm: --files0-from: an empty file name after the start of list\n"},
        {string("a.txt\0\0b.txt", 12), "a.txt\r\nb.txt\r\n", "velm: --files0-from: an empty file name after a.txt\n"},
        {string("a.txt\0\0", 7), "a.txt\r\n", "velm: --files0-from: an empty file name after a.txt\n"},
        {string("\0", 1), "", "velm: --files0-from: an empty file name after the start of list\n"},
    };
    for (const auto& row : rows) {
        dir_.write("list", row.list);
        expect_run(run_velm({"-z", "--files0-from=list"}, "", dir_.path()), {row.out, row.err, 2}, hex(row.list));
    }
    expect_run(run_velm({"-z", "--files0-from=-"}, string("\0x.txt", 6), dir_.path()),
               {"x.txt\r\n", "velm: --files0-from: an empty file name after the start of standard input\n", 2});
}

TEST_F(Files0From, WhatANameDoesNotNameIsReportedAsATypedName) {
    expect_run(run_velm({"-z", "--files0-from=-"}, list_of({"dir.d", "sub/", "nope.txt", "a.txt"}), dir_.path()),
               {"a.txt\r\n",
                "velm: dir.d is a directory; to clean the files in it: velm -s 'dir.d/*'\n"
                "velm: sub/ is a directory; to clean the files in it: velm -s 'sub/*'\n"
                "velm: no input file found: nope.txt\n",
                2});
}

TEST_F(Files0From, AListThatCannotBeOpenedIsAnInputThatCannotBe) {
    // The rest of the line runs; the status is a failed input's.
    expect_run(run_velm({"-z", "--files0-from=missing.lst", "a.txt"}, "", dir_.path()),
               {"a.txt\r\n",
                kInputOpenFailed + "velm: cannot open input: missing.lst: " + no_such_file_reason() + "\n", 2});
    // A directory opens but cannot be read.
    const RunResult r = run_velm({"-z", "--files0-from=dir.d"}, "", dir_.path());
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0u, r.err.find("velm: read error: dir.d: ")) << r.err;
}

TEST_F(Files0From, StandardInputIsEitherTheListOrAnInput) {
    // Refused before anything runs: nothing is rewritten.
    const string refusal = "velm: standard input cannot be both the --files0-from list and an input\n";
    expect_run(run_velm({"-z", "--files0-from=-", "-"}, list_of({"a.txt"}), dir_.path()), {"", refusal, 1});
    expect_run(run_velm({"-i", "-z", "--files0-from=-", "-e", "-"}, list_of({"a.txt"}), dir_.path()),
               {"", refusal, 1});
    EXPECT_EQ("a.txt  \r\n", dir_.read("a.txt"));
    expect_run(run_velm({"-z", "--files0-from=-", "-e", "--files0-from=-"}, list_of({"a.txt"}), dir_.path()),
               {"", "velm: --files0-from=- can be given once: standard input holds one list\n", 1});
    // A name "-" in a list is the file of that name, never standard input.
    dir_.write("-", "dash  \n");
    expect_run(run_velm({"-z", "--files0-from=-"}, list_of({"-"}), dir_.path()), {"dash\r\n", "", 0});
}

}  // namespace
}  // namespace test
}  // namespace velm

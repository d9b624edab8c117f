/*
 * Runs pattern searches and checks which directories are opened, which listings are made, which
 * files are handed on and what is reported. Most tests build a fake tree whose directory services
 * log each opening and listing; the fixture's action adds the files found to that same log, so one
 * comparison covers the order of all three. Paths in the fake tree start with a drive letter,
 * while patterns may mix slashes, backslashes and drive pieces. The last test searches real
 * temporary directories and compares the filtered output and the current directory.
 */
#include "driver/run/file_search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/filter_settings.h"
#include "common/messages.h"
#include "common/texts.h"
#include "driver/loop/output_stream.h"
#include "platform/directory_services.h"
#include "platform/directory_services_fake.h"
#include "support/test_support.h"

namespace velm {
namespace {

using platform::FakeDirectoryServices;

/// A search against the fake tree; every file handed on is logged with the
/// directory it was found in.
class SearchPattern : public ::testing::Test {
protected:
    /// Makes dir current and forgets the log so far.
    void start_in(const std::string& dir)
    {
        // The log is cleared last, so a test that compares the whole log sees what the next search
        // did and nothing from the setup.
        fake_.set_current(dir);
        fake_.log.clear();
    }

    /// Runs the search with options_ and a reporter of its own; returns what
    /// it wrote to standard error.
    std::string search(const std::string& pattern)
    {
        // A new reporter for each search keeps failed_ about that search alone, even when one test
        // searches several times.
        Reporter reporter;
        ::testing::internal::CaptureStderr();
        // The set of files to pass over is empty, so no file is left out because of its identity.
        found_ = search_pattern(
            pattern, platform::FileIdentitySet(), fake_,
            [this](const platform::Directory& directory, const std::string& name, const std::string&) {
                // Goes into the log that the fake writes its "open" and "list" lines to, so a
                // file's place among them shows which listing gave it.
                fake_.log.push_back("file " + FakeDirectoryServices::path_of(directory) + " " + name);
            },
            RunContext{options_, reporter});
        // Read here because the reporter ends with this call, while the tests look at failed_
        // afterwards.
        failed_ = reporter.failed();
        return ::testing::internal::GetCapturedStderr();
    }

    /// The log lines that begin with prefix.
    std::vector<std::string> logged(const std::string& prefix) const
    {
        // A line shorter than the prefix does not match. The prefix "open" takes failed openings
        // too, since those begin alike and end in " failed".
        std::vector<std::string> lines;
        for (const std::string& line : fake_.log) {
            if (line.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(line);
        }
        return lines;
    }

    // The log grows over all searches of a test until it is cleared, so a test that searches twice
    // clears it in between or calls start_in().
    FakeDirectoryServices fake_;
    // Keeps its settings from one search() to the next within a test; an option switched on stays
    // on for the searches that follow.
    RunOptions options_;
    size_t found_ = 0;     ///< what the last search() said it found
    bool failed_ = false;  ///< whether the last search() reported a failure
    // For tests that need a reporter outside search(); what it records does not show in failed_.
    Reporter reporter_;
};

// Each directory is listed twice: first with the search name for its files, then with *.* for its
// sub-directories. A sub-directory is searched to its end before the next one is opened, so inner
// comes before sub2.
TEST_F(SearchPattern, FilesFirstThenEachSubDirectoryDepthFirst) {
    fake_.add_file("C:/work/a.txt");
    fake_.add_file("C:/work/b.dat");
    fake_.add_file("C:/work/z.txt");
    fake_.add_file("C:/work/sub1/c.txt");
    fake_.add_file("C:/work/sub1/inner/d.txt");
    fake_.add_file("C:/work/sub2/e.txt");
    fake_.add_directory("C:/work/dir.txt");  // a directory that matches is no input
    fake_.add_file("C:/other.txt");
    start_in("C:/work");
    options_.include_subdirs = true;
    options_.verbose = true;

    const std::string trace = search("*.txt");

    // The first opening has an empty name because the pattern has no directory piece, which stands
    // for the current directory. Each later one names a single entry within the directory that
    // listed it, so inner is opened in C:/work/sub1 and not by a longer path.
    const std::vector<std::string> expected = {
        "open ",
        "list *.txt in C:/work",
        "file C:/work a.txt",
        "file C:/work z.txt",
        "list *.* in C:/work",
        "open dir.txt in C:/work",
        "list *.txt in C:/work/dir.txt",
        "list *.* in C:/work/dir.txt",
        "open sub1 in C:/work",
        "list *.txt in C:/work/sub1",
        "file C:/work/sub1 c.txt",
        "list *.* in C:/work/sub1",
        "open inner in C:/work/sub1",
        "list *.txt in C:/work/sub1/inner",
        "file C:/work/sub1/inner d.txt",
        "list *.* in C:/work/sub1/inner",
        "open sub2 in C:/work",
        "list *.txt in C:/work/sub2",
        "file C:/work/sub2 e.txt",
        "list *.* in C:/work/sub2",
    };
    EXPECT_EQ(expected, fake_.log);
    // The trace names a sub-directory by its own name without its parents: inner, not sub1/inner.
    // dir.txt appears here because it is entered like any other sub-directory, although it also
    // matches the pattern.
    EXPECT_EQ("Search File[*.txt]\n"
              "Search Sub Directory[dir.txt]\nSearch File[*.txt]\n"
              "Search Sub Directory[sub1]\nSearch File[*.txt]\n"
              "Search Sub Directory[inner]\nSearch File[*.txt]\n"
              "Search Sub Directory[sub2]\nSearch File[*.txt]\n",
              trace);
    // Five are a.txt, z.txt, c.txt, d.txt and e.txt. b.dat does not match, dir.txt is a directory,
    // and C:/other.txt lies above the directory searched.
    EXPECT_EQ(5u, found_);
    EXPECT_FALSE(failed_);
}

// With default options there is one listing and no *.* pass, so sub is not even looked for, and
// without verbose nothing is written to standard error.
TEST_F(SearchPattern, WithoutSubDirectoriesOnlyThePatternsDirectoryIsSearched) {
    fake_.add_file("C:/a.txt");
    fake_.add_file("C:/sub/b.txt");
    const std::string trace = search("*.txt");
    EXPECT_EQ((std::vector<std::string>{"open ", "list *.txt in C:/", "file C:/ a.txt"}), fake_.log);
    EXPECT_EQ("", trace);
}

TEST_F(SearchPattern, AFileArgumentNamesItsFileByItsPieces) {
    // The other two identities each share one number with this one: {7, 10} the first and {8, 9}
    // the second. A comparison that looked at just one of the numbers would take a wrong file for
    // a.txt.
    const platform::FileIdentity id{7, 9, true};
    fake_.add_file("C:/work/a.txt", false, id);
    fake_.add_file("C:/work/sub/C:b.txt", false, platform::FileIdentity{7, 10, true});
    fake_.add_drive(3);
    fake_.add_file("D:/a.txt", false, platform::FileIdentity{8, 9, true});
    start_in("C:/work");
    struct Row {
        std::string pattern;
        bool names_it;
    };
    // The drive letter counts in either case, and both separators work. D:a.txt does name a file,
    // but the one on the other drive, {8, 9}. 1:a.txt has no letter before its colon, and sub is a
    // directory, so neither gives the identity.
    const Row rows[] = {
        // On POSIX a name may begin with blanks: " \ta.txt" is another name.
        {"a.txt", true},         {" \ta.txt", false},    {"C:a.txt", true},    {"c:\\work\\a.txt", true},
        {"/work/a.txt", true},   {"sub/../a.txt", true},  {"D:a.txt", false},   {"1:a.txt", false},
        {"sub", false},          {"missing.txt", false},  {"", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.names_it, named_file_identity(row.pattern, fake_) == id) << row.pattern;
    // A ':' after the first piece belongs to the name.
    EXPECT_TRUE(named_file_identity("sub/C:b.txt", fake_) == (platform::FileIdentity{7, 10, true}));

    // Only the piece after the last separator counts: d?\a.txt has the name a.txt and so no
    // wildcard, and a/ has an empty name.
    const test::Case wildcards[] = {
        {"a.txt", "no"}, {"*.txt", "yes"}, {"a?", "yes"}, {"*/a.txt", "no"}, {"d?\\a.txt", "no"},
        {"\x95\x5C*", "yes"}, {"a/", "no"}, {"", "no"},
    };
    for (const test::Case& row : wildcards)
        EXPECT_EQ(row.expected == "yes", name_has_wildcard(row.input)) << row.input;
}

TEST_F(SearchPattern, HiddenAndSystemEntriesOnlyWithIncludeHidden) {
    fake_.add_file("C:/h.txt", true);
    fake_.add_file("C:/s.txt", true);
    fake_.add_file("C:/v.txt");
    fake_.add_file("C:/hd/in.txt");
    // The directory exists already through the file added in it; this call marks it hidden while
    // in.txt itself stays visible. That file is then missed because its directory is not entered,
    // not because of its own mark.
    fake_.add_directory("C:/hd", true);
    fake_.add_file("C:/sd/in.txt");
    fake_.add_directory("C:/sd", true);
    options_.include_subdirs = true;

    search("*.txt");
    EXPECT_EQ((std::vector<std::string>{"file C:/ v.txt"}), logged("file"));

    fake_.log.clear();
    options_.include_hidden = true;
    search("*.txt");
    EXPECT_EQ((std::vector<std::string>{"file C:/ h.txt", "file C:/ s.txt", "file C:/ v.txt", "file C:/hd in.txt",
                                        "file C:/sd in.txt"}),
              logged("file"));
}

TEST_F(SearchPattern, ANameWithoutWildcardsTakesItsFileHiddenOrNot) {
    fake_.add_file("C:/h.txt", true);
    fake_.add_file("C:/d/h.txt", true);
    fake_.add_file("C:/hd/h.txt");
    fake_.add_directory("C:/hd", true);
    // Hidden files are not included here, yet the hidden h.txt is found, because the name holds no
    // wildcard. The same file would be left out for *.txt.
    search("h.txt");
    EXPECT_EQ((std::vector<std::string>{"file C:/ h.txt"}), logged("file"));
    EXPECT_EQ(1u, found_);

    // Every directory the search enters; a hidden one only with hidden files.
    options_.include_subdirs = true;
    // hd/h.txt is not hidden itself, but its directory is, so the rule for plain names does not
    // reach it until hidden entries are included.
    fake_.log.clear();
    search("h.txt");
    EXPECT_EQ((std::vector<std::string>{"file C:/ h.txt", "file C:/d h.txt"}), logged("file"));
    options_.include_hidden = true;
    fake_.log.clear();
    search("h.txt");
    EXPECT_EQ((std::vector<std::string>{"file C:/ h.txt", "file C:/d h.txt", "file C:/hd h.txt"}), logged("file"));
}

TEST_F(SearchPattern, ANamedDirectoryIsReportedAsOneAnythingElseAsFindingNothing) {
    fake_.add_file("C:/work/a.d/x.txt");
    fake_.add_drive(3);
    fake_.add_directory("D:/top");
    start_in("C:/work");
    const test::Case rows[] = {
        {"a.d", "velm: a.d is a directory; to clean the files in it: velm -s 'a.d/*'\n"},
        {"a.d\\", "velm: a.d\\ is a directory; to clean the files in it: velm -s 'a.d\\*'\n"},
        {"C:a.d", "velm: C:a.d is a directory; to clean the files in it: velm -s 'C:a.d/*'\n"},
        {"../work/a.d/.", "velm: ../work/a.d/. is a directory; to clean the files in it: velm -s '../work/a.d/./*'\n"},
        {"D:", "velm: D: is a directory; to clean the files in it: velm -s 'D:*'\n"},
        {"D:top", "velm: D:top is a directory; to clean the files in it: velm -s 'D:top/*'\n"},
        {"a.d/x.txt/", "velm: no input file found: a.d/x.txt/\n"},
        {"1:a.d", "velm: no input file found: 1:a.d\n"},
        {"E:a.d", "velm: no input file found: E:a.d\n"},
        {"missing", "velm: no input file found: missing\n"},
    };
    for (const test::Case& row : rows) {
        Reporter reporter;
        ::testing::internal::CaptureStderr();
        report_no_input_file(row.input, reporter, fake_);
        EXPECT_EQ(row.expected, ::testing::internal::GetCapturedStderr()) << row.input;
        // Both kinds of message count as a failure, so naming a directory fails the run just as a
        // missing name does.
        EXPECT_TRUE(reporter.failed()) << row.input;
    }
}

TEST_F(SearchPattern, DirectoryPieceAsTheSearchOpensIt) {
    struct Row {
        std::string pattern;
        std::string open;  // the directory opened, or "" for none
        std::string list;  // the listing of the file pass, or "" for none
    };
    // The directories the rows below lead to. The second has a name whose last byte is 0x5C, the
    // code of a backslash, and the third a name that ends in a colon like a drive piece.
    fake_.add_directory("C:/work/a/b");
    fake_.add_directory("C:/work/\x95\x5C/x");
    fake_.add_directory("C:/work/d:");
    const Row rows[] = {
        {"*.txt", "open ", "list *.txt in C:/work"},
        {"a\\b\\*.txt", "open a\\b", "list *.txt in C:/work/a/b"},
        {"a/b/*.txt", "open a/b/", "list *.txt in C:/work/a/b"},
        {"a\\b/*.txt", "open a\\b/", "list *.txt in C:/work/a/b"},
        {"\\*.txt", "open \\", "list *.txt in C:/"},
        {"C:\\*.txt", "open C:\\", "list *.txt in C:/"},
        {"c:a/*.txt", "open c:a/", "list *.txt in C:/work/a"},
        // Only the pattern's first piece is a drive: after it, "d:" is the
        // name of a directory.
        {"C:d:\\*.txt", "open C:d:", "list *.txt in C:/work/d:"},
        {"d:/*.txt", "open d:/ failed", ""},
        {"C:*.txt", "open C:", "list *.txt in C:/work"},
        // Blanks in front belong to the directory's name on POSIX.
        {" \t a\\*.txt", "open  \t a failed", ""},
        // A 0x5C that is the second byte of a character is part of the name.
        {"\x95\x5C\\*.txt", "open \x95\x5C", "list *.txt in C:/work/\x95\x5C"},
        {"\x95\x5C/*.txt", "open \x95\x5C/", "list *.txt in C:/work/\x95\x5C"},
        {"\x95\x5C\\x\\*.txt", "open \x95\x5C\\x", "list *.txt in C:/work/\x95\x5C/x"},
        {"\x95\x5C*.txt", "open ", "list \x95\x5C*.txt in C:/work"},
        // A pattern that ends in a separator has an empty search name.
        {"a\\", "open a", "list  in C:/work/a"},
        {"a/", "open a/", "list  in C:/work/a"},
        {"..", "open ..", "list  in C:/"},
        {"a/.", "open a/.", "list  in C:/work/a"},
        {"   ", "open ", "list     in C:/work"},
        // What cannot be opened is not searched at all.
        {"missing\\*.txt", "open missing failed", ""},
        {"a\\b\\c\\*.txt", "open a\\b\\c failed", ""},
    };
    for (const Row& row : rows) {
        start_in("C:/work");
        search(row.pattern);
        // Exactly one opening is expected for each row, since sub-directories are not included.
        // The failed ones show that a missing directory is not replaced by another.
        EXPECT_EQ(std::vector<std::string>{row.open}, logged("open")) << test::hex(row.pattern);
        // An empty field stands for no listing at all, which differs from a listing with an empty
        // search name; that one still logs a line.
        EXPECT_EQ(row.list.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.list}, logged("list"))
            << test::hex(row.pattern);
    }
}

TEST_F(SearchPattern, SubDirectoriesAreEnteredByTheirNamesAsListed) {
    // Names a second split would misread: a backslash, leading blanks, a
    // last byte in the lead-byte range, a dot.
    const std::string names[] = {"a\\b", "  lead", "\xe3\x81\x82", "x.y"};
    for (const std::string& name : names)
        fake_.add_file("C:/" + name + "/f.txt");
    options_.include_subdirs = true;
    options_.verbose = true;
    // The drive piece C: is there so that the trace can show it in front of each name, while the
    // openings below use the bare names.
    const std::string trace = search("C:*.txt");

    // The expected order is that of the names' bytes: blank (0x20), a, x, then 0xE3.
    EXPECT_EQ((std::vector<std::string>{"open C:", "open   lead in C:/", "open a\\b in C:/", "open x.y in C:/",
                                        "open \xe3\x81\x82 in C:/"}),
              logged("open"));
    EXPECT_EQ((std::vector<std::string>{"file C:/  lead f.txt", "file C:/a\\b f.txt", "file C:/x.y f.txt",
                                        "file C:/\xe3\x81\x82 f.txt"}),
              logged("file"));
    // The trace shows the drive piece before each name.
    EXPECT_EQ("Search File[*.txt]\n"
              "Search Sub Directory[C:  lead]\nSearch File[*.txt]\n"
              "Search Sub Directory[C:a\\b]\nSearch File[*.txt]\n"
              "Search Sub Directory[C:x.y]\nSearch File[*.txt]\n"
              "Search Sub Directory[C:\xe3\x81\x82]\nSearch File[*.txt]\n",
              trace);
}

// If a failed opening left the search in the parent, C:/a.txt would be handed on a second time.
// The log shows it once, no listing after the failure until open is entered, and the search going
// on with that directory.
TEST_F(SearchPattern, ASubDirectoryThatCannotBeEnteredIsNotSearchedAsItsParent) {
    fake_.add_file("C:/a.txt");
    fake_.add_file("C:/locked/b.txt");
    fake_.add_file("C:/open/c.txt");
    fake_.forbid_entering("C:/locked");
    options_.include_subdirs = true;
    search("*.txt");
    const std::vector<std::string> expected = {
        "open ",      "list *.txt in C:/", "file C:/ a.txt",          "list *.* in C:/", "open locked in C:/ failed",
        "open open in C:/", "list *.txt in C:/open", "file C:/open c.txt", "list *.* in C:/open",
    };
    EXPECT_EQ(expected, fake_.log);
}

TEST_F(SearchPattern, FailuresOfTheSystemAreReportedWithTheDirectoryAndTheRestSearched) {
    struct Row {
        std::string pattern;
        std::string failing;  // the directory whose listing fails
        std::string message;
    };
    const std::string eio = platform::error_text(EIO);
    const Row rows[] = {
        {"*.txt", "C:/work", "velm: cannot search .: " + eio + "\n"},
        {"*.txt", "C:/work/bad", "velm: cannot search bad: " + eio + "\n"},
        {"C:*.txt", "C:/work/bad/deeper", "velm: cannot search C:bad/deeper: " + eio + "\n"},
        {"C:\\work\\*.txt", "C:/work/bad", "velm: cannot search C:\\work/bad: " + eio + "\n"},
        {"/work/*.txt", "C:/work/bad", "velm: cannot search /work/bad: " + eio + "\n"},
        {"\\*.txt", "C:/bad", "velm: cannot search \\bad: " + eio + "\n"},
        // A listed name that ends in ':' is no drive piece.
        {"*.txt", "C:/work/x:/deeper", "velm: cannot search x:/deeper: " + eio + "\n"},
        // The label is not cut after a 0x5C that ends a character.
        {"\x95\x5C\\*.txt", "C:/work/\x95\x5C/bad", "velm: cannot search \x95\x5C/bad: " + eio + "\n"},
    };
    fake_.add_file("C:/bad/x.txt");
    fake_.add_file("C:/work/a.txt");
    fake_.add_file("C:/work/bad/deeper/b.txt");
    fake_.add_file("C:/work/good/c.txt");
    fake_.add_file("C:/work/\x95\x5C/bad/d.txt");
    fake_.add_file("C:/work/\x95\x5C/good/e.txt");
    fake_.add_file("C:/work/x:/deeper/f.txt");
    options_.include_subdirs = true;
    for (const Row& row : rows) {
        fake_.fail_listing(row.failing, EIO);
        start_in("C:/work");
        // The whole of standard error must equal the one message, so a directory that fails is
        // reported once and the others add nothing. Both sides are compared as hex because some
        // names hold bytes that are not plain text.
        EXPECT_EQ(test::hex(row.message), test::hex(search(row.pattern))) << test::hex(row.pattern);
        EXPECT_TRUE(failed_);
        // Zero takes the failure back; otherwise it would add its message to the rows that follow.
        fake_.fail_listing(row.failing, 0);
    }

    // Entering fails: reported, and the next sub-directory is still searched.
    fake_.forbid_entering("C:/work/bad", EIO);
    start_in("C:/work");
    EXPECT_EQ("velm: cannot search bad: " + eio + "\n", search("*.txt"));
    // b.txt is missing because it lies below the bad that cannot be entered. The other directory
    // named bad, below \x95\x5C, is still searched: the failure belongs to one directory, not to
    // the name.
    EXPECT_EQ((std::vector<std::string>{"file C:/work a.txt", "file C:/work/good c.txt", "file C:/work/x:/deeper f.txt",
                                        "file C:/work/\x95\x5C/bad d.txt", "file C:/work/\x95\x5C/good e.txt"}),
              logged("file"));
    EXPECT_TRUE(failed_);
}

TEST_F(SearchPattern, OtherDrivesAreSearchedFromTheirOwnCurrentDirectories) {
    fake_.add_drive(3);
    fake_.add_file("D:/x/d.txt");
    fake_.add_file("D:/y/x/wrong.txt");
    fake_.add_file("C:/work/c.txt");
    // Each drive keeps a current directory of its own. After both calls C: is current, but D:
    // still stands at D:/y, so D:x leads to D:/y/x while d:\x starts at the root and leads to
    // D:/x.
    start_in("D:/y");
    start_in("C:/work");
    search("d:\\x\\*.txt");
    EXPECT_EQ((std::vector<std::string>{"open d:\\x", "list *.txt in D:/x", "file D:/x d.txt"}), fake_.log);
    fake_.log.clear();
    search("D:x\\*.txt");
    EXPECT_EQ((std::vector<std::string>{"file D:/y/x wrong.txt"}), logged("file"));

    // A drive there is not, or no letter before the colon: nothing is searched.
    const test::Case rows[] = {{"E:*.txt", "open E: failed"}, {"1:*.txt", ""}, {"\x81:*.txt", ""}, {"::*.txt", ""}};
    // E: is a proper drive piece, so opening it is tried and fails. The other three have no letter
    // before the colon and are turned down before any opening, which leaves the log without a
    // line.
    for (const test::Case& row : rows) {
        fake_.log.clear();
        search(row.input);
        EXPECT_EQ(row.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.expected},
                  logged("open"))
            << row.input;
        EXPECT_TRUE(logged("list").empty()) << row.input;
    }
}

TEST_F(SearchPattern, ADirectoryThatCannotBeOpenedForTheSystemsSakeIsReportedAndNotSearched) {
    fake_.add_file("C:/a.txt");
    // The error given is one that does not mean the directory is missing, so the search must
    // report it instead of quietly finding nothing.
    fake_.forbid_entering("C:/", EMFILE);
    const std::string err = search("*.txt");
    EXPECT_EQ("velm: cannot search .: " + platform::error_text(EMFILE) + "\n", err);
    EXPECT_TRUE(failed_);
    EXPECT_TRUE(logged("list").empty());
}

// A pattern's directory resolved when the run began and replaced since is
// reported and not searched; one as it was is searched.
TEST_F(SearchPattern, APatternsDirectoryReplacedSinceItWasResolvedIsNotSearched) {
    fake_.add_file("C:/work/a/x.txt");
    fake_.add_file("C:/work/b/y.txt");
    start_in("C:/work");
    PatternDirectories directories;
    // Must come before the replacement below: the search compares the directory it opens with what
    // was recorded here.
    directories.resolve({"a/*.txt", "b/*.txt", "*.txt"}, fake_);
    fake_.replace_directory("C:/work/b");
    Reporter reporter;
    std::vector<std::string> found;
    const FoundFileAction action = [&found](const platform::Directory&, const std::string&, const std::string& path) {
        found.push_back(path);
    };
    ::testing::internal::CaptureStderr();
    // Both searches share one reporter, so the single message expected below also shows that a/
    // was searched without complaint.
    for (const char* pattern : {"a/*.txt", "b/*.txt"})
        search_pattern(pattern, platform::FileIdentitySet(), fake_, action, RunContext{options_, reporter},
                       &directories);
    EXPECT_EQ("velm: cannot search b/: it was replaced after velm began\n", ::testing::internal::GetCapturedStderr());
    // The path handed to the action is built from the pattern's directory and the file's name, a/
    // and x.txt.
    EXPECT_EQ(std::vector<std::string>{"a/x.txt"}, found);
    EXPECT_TRUE(reporter.failed());
}

TEST_F(SearchPattern, TheOutputFileAndTheFileOfStandardOutputAreNeverInputs) {
    test::TempDir dir;
    dir.write("out.txt", "");
    dir.write("stdout.txt", "");
    const int out = ::open(dir.file("out.txt").c_str(), O_WRONLY | O_CLOEXEC);
    const int redirected = ::open(dir.file("stdout.txt").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    ASSERT_GE(redirected, 0);
    OutputStream output(out, "out.txt", true, reporter_);
    // The fake files take the identities of the two real ones but have other names, so they can be
    // passed over by identity alone.
    fake_.add_file("C:/a.txt", false, platform::identify(out));
    fake_.add_file("C:/b.txt", false, platform::identify(redirected));
    fake_.add_file("C:/c.txt");

    std::vector<std::string> found;
    // Text still buffered for standard output has to leave before descriptor 1 is redirected;
    // flushed later, it would land in the temporary file.
    std::fflush(stdout);
    const int saved_stdout = ::dup(1);
    ::dup2(redirected, 1);
    // files_written_to() reads where standard output goes at the moment it is called, so it has to
    // run while descriptor 1 is redirected. Called before the dup2, it would not hold the identity
    // given to b.txt.
    search_pattern(
        "*.txt", files_written_to(output.handle()), fake_,
        [&found](const platform::Directory&, const std::string& name, const std::string&) { found.push_back(name); },
        RunContext{options_, reporter_});
    ::dup2(saved_stdout, 1);
    ::close(saved_stdout);
    ::close(redirected);

    EXPECT_EQ((std::vector<std::string>{"c.txt"}), found);
}

/// The identity of the current directory.
platform::FileIdentity current_place()
{
    // Device and inode identify the directory itself, whatever path leads to it. If stat fails,
    // the identity is returned as it was constructed.
    struct stat st;
    platform::FileIdentity id;
    if (::stat(".", &st) == 0) {
        id.device = static_cast<std::uint64_t>(st.st_dev);
        id.inode = static_cast<std::uint64_t>(st.st_ino);
        id.valid = true;
    }
    return id;
}

TEST(SearchPatternOnDisk, FiltersTheTreeWithoutEverChangingTheCurrentDirectory) {
    test::TempDir tree;
    test::TempDir elsewhere;
    ASSERT_EQ(0, ::mkdir(tree.file("sub").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(tree.file("sub/deeper").c_str(), 0755));
    tree.write("a.txt", "A\n");
    tree.write("sub/b.txt", "B\n");
    tree.write("sub/deeper/c.txt", "C\n");
    // Where such a file cannot be made, the test expects three files instead of four and no
    // message about opening.
    const bool unopenable = test::make_unopenable(tree.file("sub/bad.txt"));

    // Holds the starting directory open so that the test can return to it at the end, whatever its
    // path, and later tests in the process begin where they expect to.
    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(home, 0);
    ASSERT_EQ(0, ::chdir(elsewhere.path().c_str()));
    const platform::FileIdentity before = current_place();
    const int out = ::open(elsewhere.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    {
        Reporter reporter;
        OutputStream output(out, "out", true, reporter);
        RunOptions options;
        options.include_subdirs = true;
        ::testing::internal::CaptureStderr();
        const FilterSettings settings;
        FilterContext context(settings);
        // The directory searched is not the current one, so the files have to be reached through
        // the directories opened. The C: in front of the absolute path is accepted as a drive
        // piece and comes back in the message checked below.
        search_pattern("C:" + tree.path() + "/*.txt", output, context, RunContext{options, reporter});
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(current_place() == before);
        // Not even while a file found is handed on.
        size_t found = 0;
        // The second search goes over the same tree with an action that only counts, so the
        // current directory can be compared during each call and not just after the search.
        search_pattern(
            tree.path() + "/*.txt", platform::FileIdentitySet(), platform::system_directory_services(),
            [&](const platform::Directory&, const std::string&, const std::string&) {
                ++found;
                EXPECT_TRUE(current_place() == before);
            },
            RunContext{options, reporter});
        // The count is of files found, not of files read: bad.txt is included, since this action
        // never opens it.
        EXPECT_EQ(unopenable ? 4u : 3u, found);
        if (unopenable) {
            // Named by its path as the search built it from the pattern.
            EXPECT_EQ(std::string(kInputOpenFailedText) + "velm: cannot open input: C:" + tree.file("sub/bad.txt") + ": " +
                          test::open_failure_reason(tree.file("sub/bad.txt")) + "\n",
                      err);
            EXPECT_TRUE(reporter.failed());
        }
    }
    // The files follow each other in search order, the top directory first and the deepest last,
    // each line feed written as a carriage return and line feed. bad.txt adds nothing and does not
    // stop the files after it. The output stream's block has ended by now, before the file is read
    // back.
    EXPECT_EQ("A\r\nB\r\nC\r\n", elsewhere.read("out"));
    EXPECT_EQ(0, ::fchdir(home));
    ::close(home);
    // Comes last so that every check that does not need the unopenable file has already run when
    // the test is marked as skipped.
    if (!unopenable)
        GTEST_SKIP() << "no unopenable file can be made here";
}

}  // namespace
}  // namespace velm

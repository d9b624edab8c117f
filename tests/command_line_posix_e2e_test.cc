// End-to-end tests of the command line as a POSIX user types it: "/" begins
// an absolute pattern, a name may begin with a blank, the output and
// dictionary names are read by a pattern's rules, strings typed in a UTF-8
// terminal are Shift-JIS to velm, and standard streams that are files of the
// run are caught.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

/// A command line run in a directory, and everything it must leave.
struct Row {
    std::string what;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    /// Files of the directory and the bytes they must hold afterwards
    /// ("<missing>" for none).
    std::vector<std::pair<std::string, std::string>> files;
};

void expect_rows(const TempDir& dir, const std::function<void(const TempDir&)>& make, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        make(dir);
        const RunResult r = run_velm(row.args, "standard input\n", dir.path());
        expect_run(r, {row.out, row.err, row.status}, row.what + " " + describe_args(row.args));
        for (const auto& file : row.files)
            EXPECT_EQ(hex(file.second), hex(dir.read(file.first))) << row.what << ": " << file.first;
    }
}

// Regression: "/" began an option, so `velm -z /tmp/work/notes.txt` wrote
// "unknown option letter 'p'" and the usage text, `velm /etc` added the
// filters e, t and c and read standard input, and a shell-expanded list of
// absolute paths was a string of options.
TEST(PosixCommandLine, AnArgumentThatBeginsWithASlashIsAnAbsolutePattern) {
    TempDir dir;
    const std::string d = dir.path();
    const auto make = [](const TempDir& t) {
        if (!t.exists("data")) {
            make_directory(t.file("data"));
            make_directory(t.file("data/sub"));
        }
        t.write("data/a.txt", "a  \n");
        t.write("data/b.txt", "b  \n");
        t.write("data/sub/c.txt", "c  \n");
        t.write("all.txt", "old\n");
    };
    const std::vector<Row> rows = {
        {"a file", {"-z", d + "/data/a.txt"}, "a\r\n", "", 0, {}},
        {"a pattern", {"-z", d + "/data/*.txt"}, "a\r\nb\r\n", "", 0, {}},
        {"a pattern with -s", {"-s", "-z", d + "/data/*.txt"}, "a\r\nb\r\nc\r\n", "", 0, {}},
        {"a directory is no input, and standard input is not read",
         {d + "/data"}, "", "velm: " + d + "/data is a directory; to clean the files in it: velm -s '" + d + "/data/*'\n",
         2, {}},
        {"the shell's expansion into one output",
         {"-z", "-o", "all.txt", d + "/data/a.txt", d + "/data/b.txt"}, "", "", 0, {{"all.txt", "a\r\nb\r\n"}}},
        {"the root alone", {"-z", "/"}, "", "velm: / is a directory; to clean the files in it: velm -s '/*'\n", 2, {}},
        // C: still names the root.
        {"C: and a slash name one file", {"-z", "C:" + d + "/data/a.txt", d + "/data/a.txt"}, "a\r\na\r\n", "", 0, {}},
    };
    expect_rows(dir, make, rows);
}

// Regression: `velm -i -z ' a.txt'` rewrote a.txt and left " a.txt" alone:
// the blanks in front of a pattern were skipped.
TEST(PosixCommandLine, ANameMayBeginWithBlanks) {
    TempDir dir;
    const auto make = [](const TempDir& t) {
        t.write("a.txt", "plain  \n");
        t.write(" a.txt", "blank  \n");
        t.write("\t b.txt", "tab  \n");
    };
    const std::vector<Row> rows = {
        {"in place", {"-i", "-z", " a.txt"}, "", "", 0, {{" a.txt", "blank\r\n"}, {"a.txt", "plain  \n"}}},
        {"filtered", {"-z", "\t b.txt", " a.txt"}, "tab\r\nblank\r\n", "", 0, {}},
        {"with a wildcard", {"-z", " *.txt"}, "blank\r\n", "", 0, {}},
        {"blanks that name nothing", {"-z", "  a.txt"}, "", "velm: no input file found:   a.txt\n", 2, {}},
    };
    expect_rows(dir, make, rows);
}

// Regression: `velm -z -o C:/tmp/all.txt x.txt` said "cannot open output",
// though C:/tmp/*.txt works as a pattern; the output and dictionary names now
// follow a pattern's rules, so the C: and the / spelling are one file.
TEST(PosixCommandLine, OutputAndDictionaryNamesFollowThePatternRules) {
    TempDir dir;
    const std::string d = dir.path();
    std::string backslashed = "C:" + d + "\\out\\all.txt";
    const auto make = [](const TempDir& t) {
        if (!t.exists("out"))
            make_directory(t.file("out"));
        t.write("x.txt", "colour  \n");
        t.write("out/all.txt", "old\n");
        t.write("dict.txt", "colour color\n");
    };
    const std::string refused = "velm: the output file is also named as an input: ";
    const std::vector<Row> rows = {
        {"C: and a slash", {"-z", "-o", "C:" + d + "/out/all.txt", "x.txt"}, "", "", 0, {{"out/all.txt", "colour\r\n"}}},
        {"C: and backslashes", {"-z", "-o" + backslashed, "x.txt"}, "", "", 0, {{"out/all.txt", "colour\r\n"}}},
        {"another drive leads nowhere", {"-z", "-oD:" + d + "/out/all.txt", "x.txt"}, "",
         kOutputOpenFailed + "velm: cannot open output: D:" + d + "/out/all.txt: " + no_such_file_reason() + "\n", 2,
         {{"out/all.txt", "old\n"}}},
        {"the two spellings of one file are one file to the refusal",
         {"-z", "-oC:" + d + "/out/all.txt", d + "/out/all.txt"}, "", refused + "C:" + d + "/out/all.txt\n", 2,
         {{"out/all.txt", "old\n"}}},
        {"and the other way round", {"-z", "-o" + d + "/out/all.txt", "C:" + d + "\\out\\all.txt"}, "",
         refused + d + "/out/all.txt\n", 2, {{"out/all.txt", "old\n"}}},
        {"a dictionary by its C: name", {"-D", "C:" + d + "\\dict.txt", "x.txt"}, "color  \r\n", "", 0, {}},
    };
    expect_rows(dir, make, rows);
}

// Regression: a string typed in a UTF-8 terminal was matched as its UTF-8
// bytes, so `velm -x 表示 表現` changed nothing in Shift-JIS text and said
// nothing; under a locale that is not UTF-8 (cron's C) it still is, but
// said.
TEST(PosixCommandLine, StringsTypedInUtf8AreShiftJisUnderAUtf8Locale) {
    const auto bytes_note = [](const std::string& typed) {
        return "velm: -x: " + typed +
               " is UTF-8 text, but the locale is not UTF-8; it is matched as bytes (set LC_ALL=C.UTF-8, or use "
               "--encoding=utf-8 for UTF-8 text)\n";
    };
    ASSERT_TRUE(locale_available("C.UTF-8")) << "C.UTF-8 is missing (package libc-bin)";
    const std::string hyouji_sjis = "\x95\x5c\x8e\xa6";      // 表示
    const std::string hyougen_sjis = "\x95\x5c\x8c\xbb";     // 表現
    const std::string input = "a " + hyouji_sjis + " b\n";
    struct LocaleRow {
        std::string locale;
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
    };
    const LocaleRow rows[] = {
        {"LC_ALL=C.UTF-8", {"-x", "表示", "表現"}, "a " + hyougen_sjis + " b\r\n", "", 0},
        // Under C the bytes are the bytes: no Shift-JIS text holds them, and
        // each such string is said to be matched so.
        {"LC_ALL=C", {"-x", "表示", "表現"}, "a " + hyouji_sjis + " b\r\n", bytes_note("表示") + bytes_note("表現"), 0},
        // Likewise under any locale that is not UTF-8; one of the two strings.
        {"LC_ALL=ja_JP.SJIS", {"-x", "表示", "X"}, "a " + hyouji_sjis + " b\r\n", bytes_note("表示"), 0},
        {"LC_ALL=C", {"-x", "a", "表現"}, "表現 " + hyouji_sjis + " b\r\n", bytes_note("表現"), 0},
        // After the letter's trace and the warning of a changed pair, before
        // the letters after the x.
        {"LC_ALL=C", {"-v", "-x", "a", "b", "-xq", "表示", "X"}, "a " + hyouji_sjis + " b\r\n",
         "Verbose Mode\nFilterMode #1 String Change :Src(a) Dist(b)\nFilterMode #2 String Change :Src(表示) Dist(X)\n"
         "velm: -x sets the pair of every x of this group, also of those before it\n" +
             bytes_note("表示") + "velm: -xq: letters after x are ignored: q\n"
             "output file :stdout\ninput file :stdin\n",
         0},
        // A refused command line says only why.
        {"LC_ALL=C", {"-x", "表示", "X", "-d0"}, "", "velm: -d0: tab width must be 1 to 32767\n", 1},
        // Shift-JIS bytes given by a script are no UTF-8 and stay as they are.
        {"LC_ALL=C.UTF-8", {"-x", hyouji_sjis, "X"}, "a X b\r\n", "", 0},
        {"LC_ALL=C", {"-x", hyouji_sjis, "X"}, "a X b\r\n", "", 0},
        {"LC_ALL=C", {"-x", "b", "c\xe9"}, "a " + hyouji_sjis + " c\xe9\r\n", "", 0},
        // ASCII with escapes, in either string.
        {"LC_ALL=C.UTF-8", {"-x", "\\s表示", "\\t"}, "a\t b\r\n", "", 0},
        // The trace shows the strings as typed.
        {"LC_ALL=C.UTF-8", {"-v", "-x", "表示", "表現"}, "a " + hyougen_sjis + " b\r\n",
         "Verbose Mode\nFilterMode #1 String Change :Src(表示) Dist(表現)\noutput file :stdout\ninput file :stdin\n", 0},
        // What Shift-JIS cannot write is refused before anything runs.
        {"LC_ALL=C.UTF-8", {"-x", "表示", "\xf0\x9f\x98\x80"}, "",
         "velm: -x: cannot be written in Shift-JIS: \xf0\x9f\x98\x80\n", 1},
        {"LC_ALL=C.UTF-8", {"-x", "\xc3\xa9t\xc3\xa9", "b"}, "", "velm: -x: cannot be written in Shift-JIS: \xc3\xa9t\xc3\xa9\n", 1},
    };
    for (const LocaleRow& row : rows) {
        Invocation how;
        how.args = row.args;
        how.input = input;
        how.env = {row.locale};
        expect_run(run_velm(how), {row.out, row.err, row.status}, row.locale + " " + describe_args(row.args));
    }
}

// Regression: `velm -x e ee < f >> f` read its own growing output, and
// `velm -z m2.txt >> m2.txt` said "no input file found: m2.txt".
TEST(PosixCommandLine, StandardStreamsThatAreFilesOfTheRunAreRefused) {
    TempDir dir;
    struct StreamRow {
        std::string what;
        std::vector<std::string> args;
        bool stdin_is_f;
        bool stdout_is_f;
        std::string err;
        int status;
        std::string f;  ///< what f holds afterwards
    };
    const StreamRow rows[] = {
        {"standard input is the file standard output adds to", {"-x", "e", "ee"}, true, true,
         "velm: standard input is the output file\n", 2, "e\n"},
        {"standard input is the -o file", {"-x", "e", "ee", "-of"}, true, false,
         "velm: standard input is the output file\n", 2, "e\n"},
        {"the empty argument reads standard input too", {"-x", "e", "ee", "-of", "g", ""}, true, false,
         "velm: standard input is the output file\n", 2, "e\n"},
        {"a file argument names the file standard output adds to", {"-z", "f"}, false, true,
         "velm: standard output is also named as an input: f\n", 2, "e\n"},
        {"also in place", {"-i", "-z", "f"}, false, true, "velm: standard output is also named as an input: f\n", 2,
         "e\n"},
        // A later group runs; a wildcard passes the file over as before.
        {"a wildcard passes it over", {"-z", "?"}, false, true, "", 0, "e\ng\r\n"},
        {"standard input elsewhere", {"-x", "e", "E", "-of"}, false, false, "", 0, "stdin\r\n"},
    };
    for (const StreamRow& row : rows) {
        dir.write("f", "e\n");
        dir.write("g", "g\n");
        dir.write("in", "stdin\n");
        Invocation how;
        how.args = row.args;
        how.cwd = dir.path();
        how.stdin_path = row.stdin_is_f ? dir.file("f") : dir.file("in");
        if (row.stdout_is_f) {
            how.stdout_path = dir.file("f");
            how.append_stdout = true;
        }
        const RunResult r = run_velm(how);
        EXPECT_EQ(row.err, r.err) << row.what;
        EXPECT_EQ(row.status, r.status) << row.what;
        EXPECT_EQ(hex(row.f), hex(dir.read("f"))) << row.what;
    }
}

}  // namespace
}  // namespace test
}  // namespace velm

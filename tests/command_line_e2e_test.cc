// End-to-end tests of the command line: option letters, option groups, the
// verbose trace, the usage text, refused numbers and the exit status, run
// through the built binary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

const std::string kBanner = "velm " VELM_VERSION " -- line filter for Shift-JIS text\n";

// The usage text as it reads once converted from Shift-JIS.
const std::string kUsageBody =
    " option: -e     ESC シーケンス削除\n"
    "\t -b     BS コード削除\n"
    "\t -c     CTRL コード削除\n"
    "\t -l     LF → CRLF 変換\n"
    "\t -m     CR → CRLF 変換\n"
    "\t -d#    TAB → SPACE 変換（#はＴＡＢの桁数）\n"
    "\t -t#    SPACE → TAB 変換（#はＴＡＢの桁数）\n"
    "\t -j     全角空白 → 半角空白変換\n"
    "\t -z     最後尾の空白を削除\n"
    "\t -a     先頭の空白を削除\n"
    "\t -w#    行を折り返す（#は行の長さ）\n"
    "\t -x S D 文字列を置換する（S の文字列から D の文字列へ）\n"
    "\t -D Dic 辞書を元に文字列を置換する（Dicは辞書ファイル名）\n"
    "\t -C#    文字列を中央寄せする（#は行の長さ）\n"
    "\t -R#    文字列を右寄せする（#は行の長さ）\n\n"
    "\t -s     サブディレクトリも検索\n"
    "\t -h     隠しファイルも対象にする\n"
    "\t -v     賑やかモード\n"
    "\t -ofile 出力ファイル指定\n"
    "    各々の指定は重ねた順に処理します\n";

std::string usage_text() { return "usage:" + velm_binary() + " [Option] [filename..]\n" + kUsageBody; }

TEST(CommandLine, BannerIsOneLineBeforeAnythingElse) {
    const RunResult r = run_velm({}, "a\n");
    EXPECT_EQ(kBanner, r.banner);
    EXPECT_EQ("", r.err);
    EXPECT_EQ("a\r\n", r.out);
    EXPECT_EQ(0, r.status);
}

TEST(CommandLine, UnknownLetterWritesUsageAndStopsWithStatusOne) {
    TempDir dir;
    dir.write("a.txt", "first\n");
    struct Row {
        std::vector<std::string> args;
        std::string trace_before_usage;
        std::string out;
    };
    const Row rows[] = {
        {{"-"}, "", ""},
        {{"/"}, "", ""},
        {{"-q"}, "", ""},
        {{"--frobnicate"}, "", ""},
        // e is appended and announced before q stops the program.
        {{"-v", "-eq"}, "Verbose Mode\nFilterMode #1 Escape Sequence Cut\n", ""},
        // w keeps its length; the "-" after it is read as a letter.
        {{"-v", "-w-5"}, "Verbose Mode\nFilterMode #1 Line Turn :LineLen(80)\n", ""},
        // A file argument before the bad letter has been run completely.
        {{"a.txt", "-k", "a.txt"}, "", "first\r\n"},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "stdin is never read\n", dir.path());
        EXPECT_EQ(1, r.status) << row.args[0];
        EXPECT_EQ(row.out, r.out) << row.args[0];
        const std::string trace = r.err.substr(0, row.trace_before_usage.size());
        EXPECT_EQ(row.trace_before_usage, trace) << row.args[0];
        EXPECT_EQ(usage_text(), sjis_to_utf8(r.err.substr(trace.size()))) << row.args[0];
    }
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    const RunResult help = run_velm({"--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_EQ(usage_text(), sjis_to_utf8(help.out));
    EXPECT_EQ("", help.err);

    const RunResult version = run_velm({"--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ("velm " VELM_VERSION "\n", version.out);
    EXPECT_EQ("", version.err);
}

TEST(CommandLine, HelpRunsWhenThePassMeetsIt) {
    TempDir dir;
    dir.write("a.txt", "a\n");
    const RunResult r = run_velm({"a.txt", "--help", "a.txt"}, "", dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("a\r\n", r.out.substr(0, 3));
    EXPECT_EQ(usage_text(), sjis_to_utf8(r.out.substr(3)));
}

// Each row: the arguments and the verbose trace they must write (after the
// banner); standard input holds no line, so only the trace is written.
TEST(CommandLine, VerboseTraceOfEveryLetter) {
    TempDir dir;
    struct Row {
        std::vector<std::string> args;
        std::string trace;
    };
    const Row rows[] = {
        {{"-vebclmjza"},
         "Verbose Mode\nFilterMode #1 Escape Sequence Cut\nFilterMode #2 Back Space Sequence Cut\n"
         "FilterMode #3 Control Code Cut\nFilterMode #4 LF -> CRLF Convert\n"
         "FilterMode #5 CR -> CRLF Convert\nFilterMode #6 ZENKAKU Space -> Space Convert\n"
         "FilterMode #7 Right White Space Cut\nFilterMode #8 Left White Space Cut\n"
         "output file :stdout\ninput file :stdin\n"},
        {{"-v", "-d4", "-t", "-w60e", "-C", "-R7"},
         "Verbose Mode\nFilterMode #1 Tab -> Space(4) Convert\nFilterMode #2 Space(4) -> Tab Convert\n"
         "FilterMode #3 Line Turn :LineLen(60)\nFilterMode #4 String Centering :LineLen(60)\n"
         "FilterMode #5 String Righting :LineLen(7)\noutput file :stdout\ninput file :stdin\n"},
        // d without a number keeps the width and reads the next letter.
        {{"-vde"},
         "Verbose Mode\nFilterMode #1 Tab -> Space(8) Convert\nFilterMode #2 Escape Sequence Cut\n"
         "output file :stdout\ninput file :stdin\n"},
        // Leading zeros are allowed.
        {{"-vd0004"}, "Verbose Mode\nFilterMode #1 Tab -> Space(4) Convert\noutput file :stdout\ninput file :stdin\n"},
        {{"-v", "-x", "-a", "-b"},
         "Verbose Mode\nFilterMode #1 String Change :Src(-a) Dist(-b)\noutput file :stdout\ninput file :stdin\n"},
        {{"-v", "-ex", "S", "D"},
         "Verbose Mode\nFilterMode #1 Escape Sequence Cut\nFilterMode #2 String Change :Src(S) Dist(D)\n"
         "output file :stdout\ninput file :stdin\n"},
        {{"-v", "-xe", "\\t", "\\s"},
         "Verbose Mode\nFilterMode #1 String Change :Src(\\t) Dist(\\s)\noutput file :stdout\ninput file :stdin\n"},
        {{"-v", "-D"}, "Verbose Mode\noutput file :stdout\ninput file :stdin\n"},
        {{"-vv"}, "Verbose Mode\nVerbose Mode\noutput file :stdout\ninput file :stdin\n"},
        {{"-hv"}, "Verbose Mode\noutput file :stdout\ninput file :stdin\n"},
        {{"-vhs"}, "Verbose Mode\nInclude Hide File\nInclude Sub Directory\noutput file :stdout\ninput file :stdin\n"},
        {{"-voe"}, "Verbose Mode\nOut File[e]\noutput file:e\ninput file :stdin\n"},
        {{"-v", "-eo", "out.txt"},
         "Verbose Mode\nFilterMode #1 Escape Sequence Cut\nOut File[]\noutput file:out.txt\ninput file :stdin\n"},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "", dir.path());
        EXPECT_EQ(row.trace, r.err) << row.args[0] << (row.args.size() > 1 ? " " + row.args[1] : "");
        EXPECT_EQ(0, r.status) << row.args[0];
        EXPECT_EQ("", r.out);
    }
}

TEST(CommandLine, OptionGroupsEmptyTheChainAndOutputName) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    dir.write("b.txt", "B\n");
    const RunResult r = run_velm({"-v", "-e", "-oout1.txt", "a.txt", "b.txt", "-z", "-w60", "a.txt"}, "", dir.path());
    EXPECT_EQ(
        "Verbose Mode\nFilterMode #1 Escape Sequence Cut\nOut File[out1.txt]\n"
        "output file:out1.txt\nSearch File[a.txt]\ninput file:a.txt\n"
        "output file:out1.txt\nSearch File[b.txt]\ninput file:b.txt\n"
        "FilterMode #1 Right White Space Cut\nFilterMode #2 Line Turn :LineLen(60)\n"
        "output file :stdout\nSearch File[a.txt]\ninput file:a.txt\n",
        r.err);
    // out1.txt was opened anew for b.txt; a.txt of the second group went to stdout.
    EXPECT_EQ("B\r\n", dir.read("out1.txt"));
    EXPECT_EQ("A\r\n", r.out);
    EXPECT_EQ(0, r.status);
}

TEST(CommandLine, PendingOutputNameAndFileArguments) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    dir.write("b.txt", "B\n");

    // The pending name survives the option argument -e.
    RunResult r = run_velm({"-o", "-e", "out.txt", "a.txt"}, "", dir.path());
    EXPECT_EQ("A\r\n", dir.read("out.txt"));
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0, r.status);

    // Without a file argument standard input goes into the named output.
    r = run_velm({"-o", "in.txt", "-d4"}, "S\r\n", dir.path());
    EXPECT_EQ("S\r\n", dir.read("in.txt"));
    EXPECT_EQ(0, r.status);

    // a.txt -v b.txt: -v begins a new group, so b.txt goes to standard output.
    r = run_velm({"-oab.txt", "a.txt", "-v", "b.txt"}, "", dir.path());
    EXPECT_EQ("A\r\n", dir.read("ab.txt"));
    EXPECT_EQ("B\r\n", r.out);

    // Options after the last file argument run nothing; stdin is not read.
    r = run_velm({"a.txt", "-e", "-ostale.txt"}, "never\n", dir.path());
    EXPECT_EQ("A\r\n", r.out);
    EXPECT_FALSE(dir.exists("stale.txt"));

    // An empty argument is a file argument that names standard input.
    r = run_velm({"a.txt", ""}, "in\n", dir.path());
    EXPECT_EQ("A\r\nin\r\n", r.out);
}

TEST(CommandLine, TooFewArgumentsForXOrDIgnoreTheLetter) {
    TempDir dir;
    dir.write("foo", "foo line\n");
    // x with one argument after it: ignored, and foo is a file argument.
    RunResult r = run_velm({"-vx", "foo"}, "", dir.path());
    EXPECT_EQ("Verbose Mode\noutput file :stdout\nSearch File[foo]\ninput file:foo\n", r.err);
    EXPECT_EQ("foo line\r\n", r.out);
    // -w 60: 60 is a file argument; it finds no file, and standard input is
    // not read.
    r = run_velm({"-v", "-w", "60"}, "never read\n", dir.path());
    EXPECT_EQ("Verbose Mode\nFilterMode #1 Line Turn :LineLen(80)\noutput file :stdout\nSearch File[60]\n", r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0, r.status);
}

TEST(CommandLine, NumbersOutOfRangeAreRefusedAsTyped) {
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    const Row rows[] = {
        {{"-d0"}, "velm: -d0: tab width must be 1 to 32767\n"},
        {{"-ed0"}, "velm: -d0: tab width must be 1 to 32767\n"},
        {{"/d0"}, "velm: -d0: tab width must be 1 to 32767\n"},
        {{"-t00"}, "velm: -t00: tab width must be 1 to 32767\n"},
        {{"-d32768"}, "velm: -d32768: tab width must be 1 to 32767\n"},
        {{"-w99999"}, "velm: -w99999: line length must be 0 to 32767\n"},
        {{"-C32768"}, "velm: -C32768: line length must be 0 to 32767\n"},
        {{"-R1234567890123456789012345678901234567890"},
         "velm: -R1234567890123456789012345678901234567890: line length must be 0 to 32767\n"},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "never read\n");
        EXPECT_EQ(row.message, r.err) << row.args[0];
        EXPECT_EQ(1, r.status) << row.args[0];
        EXPECT_EQ("", r.out) << row.args[0];
    }
    // The limits themselves are accepted.
    const RunResult r = run_velm({"-v", "-d32767", "-t1", "-w0", "-C32767"}, "");
    EXPECT_EQ(
        "Verbose Mode\nFilterMode #1 Tab -> Space(32767) Convert\nFilterMode #2 Space(1) -> Tab Convert\n"
        "FilterMode #3 Line Turn :LineLen(0)\nFilterMode #4 String Centering :LineLen(32767)\n"
        "output file :stdout\ninput file :stdin\n",
        r.err);
    EXPECT_EQ(0, r.status);
}

}  // namespace
}  // namespace test
}  // namespace velm

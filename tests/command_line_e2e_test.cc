// End-to-end tests of the command line: option letters, option groups, the
// verbose trace, the usage text, refused numbers and the exit status, run
// through the built binary.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

const std::string kBanner = "velm " VELM_VERSION " -- line filter for Shift-JIS text\n";

// The usage line names the program by its base name on every system; it
// gave the whole path it was started by on POSIX (usage:/tmp/.../build/velm).
std::string usage_text()
{
    return "usage:velm [Option] [filename..]\n" + (japanese_texts() ? kJapaneseUsageBody : kEnglishUsageBody);
}

TEST(CommandLine, BannerIsOneLineBeforeAnythingElse) {
    const RunResult r = run_velm({}, "a\n");
    EXPECT_EQ(kBanner, r.banner);
    expect_run(r, {"a\r\n", "", 0});
}

TEST(CommandLine, UnknownLetterIsNamedThenUsageAndStatusOne) {
    TempDir dir;
    dir.write("a.txt", "first\n");
    struct Row {
        std::vector<std::string> args;
        std::string before_usage;  ///< the trace and the message before the usage text
        std::string out;
    };
    const Row rows[] = {
        {{"-q"}, "velm: unknown option letter 'q' in -q\n", ""},
        {{"- x"}, "velm: unknown option letter ' ' in - x\n", ""},
        {{"-'"}, "velm: unknown option letter ''' in -'\n", ""},
        {{"-e\x01"}, "velm: unknown option letter '\\x01' in -e\x01\n", ""},
        {{"-\x82\xa0"}, "velm: unknown option letter '\\x82' in -\x82\xa0\n", ""},
        {{"-\x7f"}, "velm: unknown option letter '\\x7F' in -\x7f\n", ""},
        // A refused command line writes no trace: the e before the q, or the
        // w before the "-" read as a letter, is never announced.
        {{"-v", "-eq"}, "velm: unknown option letter 'q' in -eq\n", ""},
        {{"-v", "-w-5"}, "velm: unknown option letter '-' in -w-5\n", ""},
        // Nor does a file argument before the bad letter run.
        {{"a.txt", "-Q", "a.txt"}, "velm: unknown option letter 'Q' in -Q\n", ""},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "stdin is never read\n", dir.path());
        EXPECT_EQ(1, r.status) << hex(row.args.back());
        EXPECT_EQ(row.out, r.out) << hex(row.args.back());
        const std::string before = r.err.substr(0, row.before_usage.size());
        EXPECT_EQ(row.before_usage, before) << hex(row.args.back());
        EXPECT_EQ(usage_text(), sjis_to_utf8(r.err.substr(before.size()))) << hex(row.args.back());
    }
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    const RunResult help = run_velm({"--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_EQ(usage_text(), sjis_to_utf8(help.out));
    EXPECT_EQ("", help.err);

    const RunResult version = run_velm({"--version"});
    expect_run(version, {"velm " VELM_VERSION "\n", "", 0});
}

// Regression: --help and --version on a full device ended with status 2 and
// no word of why.
TEST(CommandLine, HelpAndVersionReportAFailedWrite) {
    if (full_device().empty())
        GTEST_SKIP() << "no device here that is always full";
    for (const char* arg : {"--help", "--version"}) {
        Invocation how;
        how.args = {arg};
        how.stdout_path = full_device();
        const RunResult r = run_velm(how);
        EXPECT_EQ("velm: write error: stdout: " + no_space_reason() + "\n", r.err) << arg;
        EXPECT_EQ(2, r.status) << arg;
    }
}

TEST(CommandLine, HelpRunsWhenThePassMeetsIt) {
    TempDir dir;
    dir.write("a.txt", "a\n");
    const RunResult r = run_velm({"a.txt", "--help", "a.txt"}, "", dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("a\r\n", r.out.substr(0, 3));
    EXPECT_EQ(usage_text(), sjis_to_utf8(r.out.substr(3)));
}

// A command line that asks for the usage text or the version gets it on
// standard output and nothing on standard error, not even the banner.
TEST(CommandLine, HelpVersionAndQuestionMarkWriteNothingElse) {
    TempDir dir;
    dir.write("a.txt", "a\n");
    struct Row {
        std::vector<std::string> args;
        std::string out;
    };
    const Row rows[] = {
        {{"--help"}, usage_text()},
        {{"-?"}, usage_text()},
#ifdef _WIN32
        {{"/?"}, usage_text()},
#endif
        {{"-z", "a.txt", "-?"}, "a\r\n" + usage_text()},
        {{"--version"}, "velm " VELM_VERSION "\n"},
        {{"--quiet", "--version"}, "velm " VELM_VERSION "\n"},
    };
    for (const Row& row : rows) {
        Invocation how;
        how.args = row.args;
        how.cwd = dir.path();
        const RunResult r = run_velm(how);
        EXPECT_EQ(0, r.status) << describe_args(row.args);
        EXPECT_EQ("", r.banner + r.err) << describe_args(row.args);
        EXPECT_EQ(row.out, sjis_to_utf8(r.out)) << describe_args(row.args);
    }
}

// --quiet leaves out the banner and nothing else: every kind of message, the
// trace, the output and the status are those of the same run without it,
// wherever on the command line it stands.
TEST(CommandLine, QuietLeavesOutOnlyTheBanner) {
    TempDir dir;
    dir.write("a.txt", "a \n");
    const std::vector<std::vector<std::string>> runs = {
        {"-z", "a.txt"},
        {"-q"},                                   // unknown letter, usage text
        {"-w0", "a.txt"},                         // refused number
        {"-v", "-w60z", "a.txt"},                 // trace, letters after a number
        {"-z", "missing.txt", "a.txt"},           // no input file found
        {"-z", "a.txt", "-e"},                    // options after the last file
        {"-v", "-onone/out.txt", "a.txt"},        // an output that cannot be opened
    };
    for (const std::vector<std::string>& args : runs) {
        const RunResult plain = run_velm(args, "", dir.path());
        ASSERT_EQ(kBanner, plain.banner) << describe_args(args);
        std::vector<std::string> first = args;
        first.insert(first.begin(), "--quiet");
        std::vector<std::string> last = args;
        last.push_back("--quiet");
        const bool verbose = args[0] == "-v";
        for (const bool at_end : {false, true}) {
            const std::vector<std::string>& quiet = at_end ? last : first;
            const RunResult r = run_velm(quiet, "", dir.path());
            EXPECT_EQ("", r.banner) << describe_args(quiet);
            // A -v before it traces it, at its place.
            EXPECT_EQ(plain.err + (verbose && at_end ? "Quiet\n" : ""), r.err) << describe_args(quiet);
            EXPECT_EQ(plain.out, r.out) << describe_args(quiet);
            EXPECT_EQ(plain.status, r.status) << describe_args(quiet);
        }
    }
    // Taken by x or D, or after "--", it is a string or a name, no option.
    EXPECT_EQ(kBanner, run_velm({"-x", "--quiet", "Q", "a.txt"}, "", dir.path()).banner);
    const RunResult named = run_velm({"-z", "--", "--quiet"}, "", dir.path());
    EXPECT_EQ(kBanner, named.banner);
    expect_run(named, {"", "velm: no input file found: --quiet\n", 2});
    EXPECT_EQ(kBanner, run_velm({"-q", "--", "--quiet"}, "", dir.path()).banner);
    expect_run(run_velm({"-v", "--quiet", "-z", "a.txt"}, "", dir.path()),
               {"a\r\n",
                "Verbose Mode\nQuiet\nFilterMode #1 Right White Space Cut\noutput file :stdout\nSearch File[a.txt]\n"
                "input file:a.txt\n",
                0});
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
        {{"-v", "-d4", "-t", "-w60", "-C", "-R7"},
         "Verbose Mode\nFilterMode #1 Tab -> Space(4) Convert\nFilterMode #2 Space(4) -> Tab Convert\n"
         "FilterMode #3 Line Turn :LineLen(60)\nFilterMode #4 String Centering :LineLen(60)\n"
         "FilterMode #5 String Righting :LineLen(7)\n"
         "velm: -R7 sets the line length of every w, W, C and R of this group, also of those before it\noutput file :stdout\ninput file :stdin\n"},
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
         "Verbose Mode\nFilterMode #1 String Change :Src(\\t) Dist(\\s)\n"
         "velm: -xe: letters after x are ignored: e\noutput file :stdout\ninput file :stdin\n"},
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
    // out1.txt holds both files of its group; a.txt of the second group went to stdout.
    EXPECT_EQ("A\r\nB\r\n", dir.read("out1.txt"));
    EXPECT_EQ("A\r\n", r.out);
    EXPECT_EQ(0, r.status);
}

TEST(CommandLine, PendingOutputNameAndFileArguments) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    dir.write("b.txt", "B\n");

    // o takes the next argument as its name; an option there is no name.
    RunResult r = run_velm({"-o", "-e", "out.txt", "a.txt"}, "", dir.path());
    EXPECT_FALSE(dir.exists("out.txt"));
    expect_run(r, {"", "velm: -o needs a file name\n", 1});
    r = run_velm({"-eo", "out.txt", "a.txt"}, "", dir.path());
    EXPECT_EQ("A\r\n", dir.read("out.txt"));
    expect_run(r, {"", "", 0});

    // Without a file argument standard input goes into the named output.
    r = run_velm({"-o", "in.txt", "-d4"}, "S\r\n", dir.path());
    EXPECT_EQ("S\r\n", dir.read("in.txt"));
    EXPECT_EQ(0, r.status);

    // a.txt -v b.txt: -v begins a new group, so b.txt goes to standard output.
    r = run_velm({"-oab.txt", "a.txt", "-v", "b.txt"}, "", dir.path());
    EXPECT_EQ("A\r\n", dir.read("ab.txt"));
    EXPECT_EQ("B\r\n", r.out);

    // Options after the last file argument are refused; stdin is not read.
    r = run_velm({"a.txt", "-e", "-ostale.txt"}, "never\n", dir.path());
    EXPECT_FALSE(dir.exists("stale.txt"));
    expect_run(r,
               {"",
                "velm: options after the last file argument have no effect: -e -ostale.txt; put them before the file "
                "arguments\n",
                1});

    // An empty argument is a file argument that names standard input.
    r = run_velm({"a.txt", ""}, "in\n", dir.path());
    EXPECT_EQ("A\r\nin\r\n", r.out);
}

TEST(CommandLine, XOrDWithoutTheirArgumentsIsRefused) {
    TempDir dir;
    dir.write("foo", "foo line\n");
    const std::string x = "velm: -x needs a source and a destination\n";
    const std::string d = "velm: -D needs a dictionary file name\n";
    struct Row {
        std::vector<std::string> args;
        std::string err;
        std::string out;
    };
    const Row rows[] = {
        {{"-x"}, x, ""},
        {{"-vx", "foo"}, x, ""},
        {{"-ex", "foo"}, x, ""},
        {{"-D"}, d, ""},
        {{"-v", "-eD"}, d, ""},
        // Nothing runs, not even the file arguments before the refusal.
        {{"foo", "-x", "foo"}, x, ""},
        {{"foo", "-D"}, d, ""},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "never read\n", dir.path());
        expect_run(r, {row.out, row.err, 1}, row.args[0]);
    }
}

TEST(CommandLine, LettersAfterANumberAreReportedAndIgnored) {
    TempDir dir;
    dir.write("a.txt", "a  \n");
    struct Row {
        std::vector<std::string> args;
        std::string err;
        std::string out;
    };
    const Row rows[] = {
        {{"-w60z", "a.txt"}, "velm: -w60z: letters after the number are ignored: z\n", "a  \r\n"},
        {{"-ed4zq", "a.txt"}, "velm: -ed4zq: letters after the number are ignored: zq\n", "a  \r\n"},
        {{"-d4-", "a.txt"}, "velm: -d4-: letters after the number are ignored: -\n", "a  \r\n"},
        // After the letter's verbose line, once per argument.
        {{"-vw60z", "-C7ab", "a.txt"},
         "Verbose Mode\nFilterMode #1 Line Turn :LineLen(60)\nvelm: -vw60z: letters after the number are ignored: z\n"
         "FilterMode #2 String Centering :LineLen(7)\n"
         "velm: -C7 sets the line length of every w, W, C and R of this group, also of those before it\nvelm: -C7ab: letters after the number are ignored: ab\n"
         "output file :stdout\nSearch File[a.txt]\ninput file:a.txt\n",
         " a  \r\n"},
        // A number that ends the argument, and a letter without a number, say nothing.
        {{"-w60", "-dz", "a.txt"}, "", "a\r\n"},
        {{"-vw60", "-C", "a.txt"},
         "Verbose Mode\nFilterMode #1 Line Turn :LineLen(60)\nFilterMode #2 String Centering :LineLen(60)\n"
         "output file :stdout\nSearch File[a.txt]\ninput file:a.txt\n",
         std::string(27, ' ') + "a  \r\n"},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "", dir.path());
        EXPECT_EQ(row.err, r.err) << row.args[0];
        EXPECT_EQ(hex(row.out), hex(r.out)) << row.args[0];
        EXPECT_EQ(0, r.status) << row.args[0];
    }
}

TEST(CommandLine, NumbersOutOfRangeAreRefusedAsTyped) {
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    const Row rows[] = {
        {{"-d0"}, "velm: -d0: tab width must be 1 to 32767\n"},
        {{"-ed0"}, "velm: -d0: tab width must be 1 to 32767\n"},
        {{"-t00"}, "velm: -t00: tab width must be 1 to 32767\n"},
        {{"-d32768"}, "velm: -d32768: tab width must be 1 to 32767\n"},
        {{"-w99999"}, "velm: -w99999: line length must be 0 to 32767\n"},
        {{"-C32768"}, "velm: -C32768: line length must be 0 to 32767\n"},
        {{"-R1234567890123456789012345678901234567890"},
         "velm: -R1234567890123456789012345678901234567890: line length must be 0 to 32767\n"},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "never read\n");
        expect_run(r, {"", row.message, 1}, row.args[0]);
    }
    // The limits themselves are accepted.
    const RunResult r = run_velm({"-v", "-d32767", "-t1", "-w0", "-C32767"}, "");
    EXPECT_EQ(
        "Verbose Mode\nFilterMode #1 Tab -> Space(32767) Convert\nFilterMode #2 Space(1) -> Tab Convert\n"
        "velm: -t1 sets the tab width of every d and t of this group, also of those before it\n"
        "FilterMode #3 Line Turn :LineLen(0)\nFilterMode #4 String Centering :LineLen(32767)\n"
        "velm: -C32767 sets the line length of every w, W, C and R of this group, also of those before it\n"
        "output file :stdout\ninput file :stdin\n",
        r.err);
    EXPECT_EQ(0, r.status);
}

/// A command line run in a directory whose files are made afresh for it, and
/// what it must leave: standard output, standard error, the status and the
/// bytes of some files ("<missing>" for none).
struct FileRow {
    std::string what;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    std::vector<std::pair<std::string, std::string>> files;
};

void expect_file_rows(const std::vector<FileRow>& rows, const std::vector<std::pair<std::string, std::string>>& make)
{
    for (const FileRow& row : rows) {
        TempDir dir;
        for (const auto& file : make)
            dir.write(file.first, file.second);
        const RunResult r = run_velm(row.args, "hi\n", dir.path());
        expect_run(r, {row.out, row.err, row.status}, row.what + " " + describe_args(row.args));
        for (const auto& file : row.files)
            EXPECT_EQ(hex(file.second), hex(dir.read(file.first))) << row.what << ": " << file.first;
    }
}

// Regression: o without a name took the next file argument, however far,
// so `echo hi | velm -o -z in.txt` wrote hi over in.txt with status 0, and a
// trailing -o wrote to standard output without a word; the letters after x
// or D in their argument were dropped silently.
TEST(CommandLine, TheNamesThatOptionsTake) {
    const std::vector<std::pair<std::string, std::string>> make = {
        {"in.txt", "in  \n"}, {"dict.txt", "hi HI\n"}};
    const std::string o = "velm: -o needs a file name\n";
    const std::vector<FileRow> rows = {
        {"an option after o", {"-o", "-z", "in.txt"}, "", o, 1, {{"in.txt", "in  \n"}}},
        {"o at the end", {"-z", "-o"}, "", o, 1, {}},
        {"o at the end after files", {"in.txt", "-o"}, "", o, 1, {}},
        {"an empty name", {"-o", "", "in.txt"}, "", o, 1, {{"in.txt", "in  \n"}}},
        {"the next argument", {"-zo", "out.txt", "in.txt"}, "", "", 0, {{"out.txt", "in\r\n"}}},
        {"attached", {"-oout.txt", "-z"}, "", "", 0, {{"out.txt", "hi\r\n"}}},
        {"letters after x", {"-xez", "hi", "HO"}, "HO\r\n", "velm: -xez: letters after x are ignored: ez\n", 0, {}},
        {"letters after D", {"-eDz", "dict.txt"}, "HI\r\n", "velm: -eDz: letters after D are ignored: z\n", 0, {}},
        {"x and D that end their argument", {"-ex", "hi", "HO", "-D", "dict.txt"}, "HO\r\n", "", 0, {}},
    };
    expect_file_rows(rows, make);
}

// Regression: `velm -z f.txt -o out.txt` wrote to standard output and made
// no out.txt, and `velm f.txt -z -i` printed the file and rewrote nothing,
// both with status 0 and only a warning: options after the last file
// argument are refused, and nothing runs.
TEST(CommandLine, OptionsAfterTheLastFileArgumentAreRefused) {
    const std::vector<std::pair<std::string, std::string>> make = {
        {"f.txt", "f  \n"}, {"out.txt", "old\n"}, {"dict.txt", "f F\n"}};
    const auto refused = [](const std::string& list) {
        return "velm: options after the last file argument have no effect: " + list +
               "; put them before the file arguments\n";
    };
    const std::vector<FileRow> rows = {
        {"an output named too late", {"-z", "f.txt", "-o", "new.txt"}, "", refused("-o"), 1,
         {{"new.txt", "<missing>"}, {"f.txt", "f  \n"}}},
        {"an output that exists is not emptied", {"-z", "f.txt", "-oout.txt"}, "", refused("-oout.txt"), 1,
         {{"out.txt", "old\n"}}},
        {"in place too late", {"f.txt", "-z", "-i"}, "", refused("-z -i"), 1, {{"f.txt", "f  \n"}}},
        {"several, as typed", {"-e", "f.txt", "-z", "-w60", "-s"}, "", refused("-z -w60 -s"), 1, {}},
        // Not the arguments that x, D and o take.
        {"the names and strings taken", {"f.txt", "-x", "-s", "-d", "-D", "dict.txt", "-o", "new.txt"}, "",
         refused("-x -D -o"), 1, {{"new.txt", "<missing>"}}},
        // Only those after the last file argument; the earlier groups do not run either.
        {"only the last ones", {"-e", "f.txt", "-z", "f.txt", "-a"}, "", refused("-a"), 1, {}},
        {"long options that set later groups", {"f.txt", "--jobs=2", "--lf"}, "", refused("--jobs=2 --lf"), 1, {}},
        {"before --help", {"-z", "f.txt", "-e", "--help"}, "", refused("-e"), 1, {}},
        {"after --version", {"-z", "f.txt", "--version", "-e"}, "", refused("-e"), 1, {}},
        // --quiet and --dry-run hold for the whole run wherever they stand.
        {"--quiet at the end", {"-z", "f.txt", "--quiet"}, "f\r\n", "", 0, {}},
        {"--dry-run at the end", {"-i", "-z", "f.txt", "--dry-run"}, "would rewrite: f.txt\n", "", 0,
         {{"f.txt", "f  \n"}}},
        // Options before the file arguments, or without any, take effect.
        {"options before", {"-z", "-oout.txt", "f.txt"}, "", "", 0, {{"out.txt", "f\r\n"}}},
        {"no file argument", {"-z", "-x", "hi", "HO"}, "HO\r\n", "", 0, {}},
    };
    expect_file_rows(rows, make);
}

// Regression: `velm -- -f.txt` and `velm -` said "unknown option letter '-'"
// and "'\x00'" and ran nothing: "--" ends the options, and a lone "-" is
// standard input, as the empty argument is.
TEST(CommandLine, TwoDashesEndTheOptionsAndADashIsStandardInput) {
    const std::vector<std::pair<std::string, std::string>> make = {
        {"-f.txt", "dash  \n"}, {"a.txt", "a  \n"}, {"-", "named dash\n"}};
    const std::vector<FileRow> rows = {
        {"a name that begins with a dash", {"-z", "--", "-f.txt"}, "dash\r\n", "", 0, {}},
        {"after --, options are names", {"-z", "--", "-f.txt", "-e"}, "dash\r\n",
         "velm: no input file found: -e\n", 2, {}},
        {"-- between file arguments begins no group", {"-z", "a.txt", "--", "-f.txt"}, "a\r\ndash\r\n", "", 0, {}},
        {"a lone dash", {"-z", "-"}, "hi\r\n", "", 0, {}},
        {"without --, a dash begins options", {"-z", "a.txt", "-", "-f.txt"}, "",
         "velm: unknown option letter 'f' in -f.txt\n", -1, {}},
        {"a dash among files, in order", {"-z", "a.txt", "-", "a.txt"}, "a\r\nhi\r\na\r\n", "", 0, {}},
        {"a dash after --", {"-z", "--", "-"}, "hi\r\n", "", 0, {}},
        {"a file named - by its path", {"-z", "./-"}, "named dash\r\n", "", 0, {}},
        {"in place, after --", {"-i", "-z", "--", "-f.txt"}, "", "", 0, {{"-f.txt", "dash\r\n"}}},
        {"standard input is not rewritten", {"-i", "-z", "a.txt", "-"}, "", "velm: -i needs file arguments\n", 1,
         {{"a.txt", "a  \n"}}},
        {"a dash is no output name", {"-o", "-", "a.txt"}, "", "velm: -o needs a file name\n", 1, {}},
        {"traced as standard input", {"-v", "-"}, "hi\r\n", "Verbose Mode\noutput file :stdout\ninput file :stdin\n",
         0, {}},
    };
    for (const FileRow& row : rows) {
        if (row.status >= 0) {
            expect_file_rows({row}, make);
            continue;
        }
        TempDir dir;
        const RunResult r = run_velm(row.args, "hi\n", dir.path());
        EXPECT_EQ(1, r.status) << row.what;
        EXPECT_EQ(row.err + usage_text(), sjis_to_utf8(r.err)) << row.what;
    }
}

// Regression: `velm --foo` said "unknown option letter '-' in --foo".
TEST(CommandLine, UnknownLongOptionsAreNamed) {
    TempDir dir;
    dir.write("a.txt", "a  \n");
    const std::vector<std::vector<std::string>> runs = {
        {"--foo"}, {"--frobnicate", "a.txt"}, {"-z", "a.txt", "--foo"}, {"--jobs5"}, {"--help=x"},
        {"---"},   {"--LF", "-z", "a.txt"},   {"--quiet=yes"},
    };
    for (const std::vector<std::string>& args : runs) {
        std::string unknown;
        for (const std::string& a : args)
            unknown = a.compare(0, 2, "--") == 0 ? a : unknown;
        const RunResult r = run_velm(args, "never read\n", dir.path());
        EXPECT_EQ(1, r.status) << describe_args(args);
        EXPECT_EQ("", r.out) << describe_args(args);
        EXPECT_EQ("velm: unknown option: " + unknown + "\n" + usage_text(), sjis_to_utf8(r.err)) << describe_args(args);
        EXPECT_EQ("a  \n", dir.read("a.txt"));
    }
}

// Regression: each file argument ran as the pass met it, so
// `velm -i -z '*.txt' -w0` rewrote every text file and then refused -w0:
// a refused command line now runs nothing and traces nothing.
TEST(CommandLine, ARefusedCommandLineRunsNothing) {
    const std::vector<std::pair<std::string, std::string>> make = {
        {"a.txt", "a  \n"}, {"b.txt", "b  \n"}, {"out.txt", "old\n"}};
    const std::vector<FileRow> rows = {
        {"in place, then a refused number", {"-i", "-z", "*.txt", "-d0"}, "",
         "velm: -d0: tab width must be 1 to 32767\n", 1, {{"a.txt", "a  \n"}, {"b.txt", "b  \n"}}},
        {"in place, then a number past the top", {"-i", "-z", "*.txt", "-R32768"}, "",
         "velm: -R32768: line length must be 0 to 32767\n", 1, {{"a.txt", "a  \n"}, {"b.txt", "b  \n"}}},
        {"an output, then an unknown letter", {"-z", "-onew.txt", "a.txt", "-v", "-oout.txt", "b.txt", "-Q"}, "",
         "velm: unknown option letter 'Q' in -Q\n", -1, {{"new.txt", "<missing>"}, {"out.txt", "old\n"}}},
        {"a dictionary is not loaded", {"-D", "missing.dic", "a.txt", "-x", "y"}, "",
         "velm: -x needs a source and a destination\n", 1, {}},
        {"no trace", {"-v", "-e", "a.txt", "--jobs=0"}, "", "velm: --jobs=N needs N from 1 to 256\n", 1, {}},
        {"an empty source", {"-z", "a.txt", "-x", "\\x00", "b"}, "", "velm: -x: the source string is empty\n", 1, {}},
        {"-i and -o", {"-zoout.txt", "a.txt", "-i", "-o", "x", "b.txt"}, "", "velm: -i and -o cannot be used together\n",
         1, {{"out.txt", "old\n"}, {"b.txt", "b  \n"}}},
        {"-i with standard input", {"-z", "a.txt", "-i", "b.txt", ""}, "", "velm: -i needs file arguments\n", 1,
         {{"b.txt", "b  \n"}}},
        {"-o without a name", {"-i", "-z", "a.txt", "-o"}, "", "velm: -o needs a file name\n", 1, {{"a.txt", "a  \n"}}},
        // The whole command line is checked, also after --help.
        {"a refusal after --help", {"a.txt", "--help", "-t0"}, "", "velm: -t0: tab width must be 1 to 32767\n", 1, {}},
        // A good command line runs as before.
        {"a good one", {"-v", "-z", "a.txt", "-oout.txt", "b.txt"}, "a\r\n",
         "Verbose Mode\nFilterMode #1 Right White Space Cut\noutput file :stdout\nSearch File[a.txt]\ninput file:a.txt\n"
         "Out File[out.txt]\noutput file:out.txt\nSearch File[b.txt]\ninput file:b.txt\n",
         0, {{"out.txt", "b  \r\n"}}},
    };
    for (const FileRow& row : rows) {
        if (row.status >= 0) {
            expect_file_rows({row}, make);
            continue;
        }
        // An unknown letter writes the usage text after its message.
        TempDir dir;
        for (const auto& file : make)
            dir.write(file.first, file.second);
        const RunResult r = run_velm(row.args, "", dir.path());
        EXPECT_EQ(1, r.status) << row.what;
        EXPECT_EQ("", r.out) << row.what;
        EXPECT_EQ(row.err + usage_text(), sjis_to_utf8(r.err)) << row.what;
        for (const auto& file : row.files)
            EXPECT_EQ(hex(file.second), hex(dir.read(file.first))) << row.what << ": " << file.first;
    }
}

// Regression: a file argument that names the file standard output goes to
// said "no input file found", though the file is there.
TEST(CommandLine, AFileArgumentThatNamesStandardOutputsFileIsRefused) {
    TempDir dir;
    dir.write("a.txt", "a\n");
    dir.write("b.txt", "b\n");
    Invocation how;
    how.args = {"b.txt", "a.txt", "-e", "b.txt"};
    how.cwd = dir.path();
    how.stdout_path = dir.file("a.txt");
    const RunResult r = run_velm(how);
    // The first group is refused, the second runs.
    EXPECT_EQ("velm: standard output is also named as an input: a.txt\n", r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("b\r\n", dir.read("a.txt"));
}

// Regression: `-x apple APPLE -x cherry CHERRY` gave "apple CHERRY" and
// `-w72 -C60` wrapped at 60 without a word: the values stay shared by every
// letter of the group, but changing one that a letter before uses is said.
TEST(CommandLine, AChangedSharedValueIsReported) {
    TempDir dir;
    dir.write("a.txt", "apple cherry\n");
    dir.write("a.dic", "apple pear\n");
    const std::string line = " sets the line length of every w, W, C and R of this group, also of those before it\n";
    const std::string tab = " sets the tab width of every d and t of this group, also of those before it\n";
    const std::string pair = "velm: -x sets the pair of every x of this group, also of those before it\n";
    const std::string dict = "velm: -D sets the dictionary of every D of this group, also of those before it\n";
    struct Row {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const Row rows[] = {
        {{"-x", "apple", "APPLE", "-x", "cherry", "CHERRY", "a.txt"}, "apple CHERRY\r\n", pair},
        {{"-w72", "-C60", "a.txt"}, std::string(23, ' ') + "apple cherry\r\n", "velm: -C60" + line},
        {{"-C60", "-w72", "a.txt"}, std::string(29, ' ') + "apple cherry\r\n", "velm: -w72" + line},
        {{"-d4", "-e", "-t2", "a.txt"}, "apple cherry\r\n", "velm: -t2" + tab},
        // The number as typed, wherever it stands in its argument.
        {{"-w72", "-eC060", "a.txt"}, std::string(23, ' ') + "apple cherry\r\n", "velm: -C060" + line},
        // After the trace of the option, before the letters after its number,
        // before a dictionary is loaded.
        {{"-v", "-w72", "-C60z", "a.txt"}, std::string(23, ' ') + "apple cherry\r\n",
         "Verbose Mode\nFilterMode #1 Line Turn :LineLen(72)\nFilterMode #2 String Centering :LineLen(60)\n"
         "velm: -C60" + line + "velm: -C60z: letters after the number are ignored: z\n"
         "output file :stdout\nSearch File[a.txt]\ninput file:a.txt\n"},
        {{"-v", "-x", "a", "b", "-xq", "c", "d", "a.txt"}, "apple dherry\r\n",
         "Verbose Mode\nFilterMode #1 String Change :Src(a) Dist(b)\nFilterMode #2 String Change :Src(c) Dist(d)\n" +
             pair + "velm: -xq: letters after x are ignored: q\n"
             "output file :stdout\nSearch File[a.txt]\ninput file:a.txt\n"},
        {{"-D", "a.dic", "-D", "b.dic", "a.txt"}, "apple cherry\r\n",
         dict + "velm: cannot open dictionary: b.dic: " + no_such_file_reason() + "\n"},
        // Nothing changes, or no letter before uses the value: no word.
        {{"-x", "apple", "APPLE", "-x", "apple", "APPLE", "a.txt"}, "APPLE cherry\r\n", ""},
        {{"-D", "a.dic", "-eD", "a.dic", "a.txt"}, "pear cherry\r\n", ""},
        {{"-d4", "-t4", "a.txt"}, "apple cherry\r\n", ""},
        {{"-w60", "-C", "a.txt"}, std::string(23, ' ') + "apple cherry\r\n", ""},
        {{"-d4", "-w60", "-x", "a", "b", "-D", "a.dic", "a.txt"}, "bpple cherry\r\n", ""},
        {{"-w72", "a.txt", "-C60", "a.txt"}, "apple cherry\r\n" + std::string(23, ' ') + "apple cherry\r\n", ""},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "", dir.path());
        const int status = row.err.find("cannot open") != std::string::npos ? 2 : 0;
        expect_run(r, {row.out, row.err, status}, describe_args(row.args));
    }
}

}  // namespace
}  // namespace test
}  // namespace velm

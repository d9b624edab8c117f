// End-to-end tests of the text that real files hold: rendered manual pages
// with overstruck bold double-byte characters, terminal logs with window
// titles and function-key sequences, chains whose filters make new lines,
// and Unicode text given by mistake.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

/// A command line, its standard input, and what it must give.
struct RunCase {
    std::vector<std::string> args;
    std::string input;
    Expected expected;
};

void expect_cases(const std::vector<RunCase>& cases)
{
    for (const RunCase& c : cases) {
        const RunResult r = run_velm(c.args, c.input);
        EXPECT_EQ(hex(c.expected.out), hex(r.out)) << describe_args(c.args) << " on " << hex(c.input);
        EXPECT_EQ(c.expected.err, r.err) << describe_args(c.args);
        EXPECT_EQ(c.expected.status, r.status) << describe_args(c.args);
    }
}

// "名前" (name) and "説明" (description), in Shift-JIS.
const std::string kNa = "\x96\xbc";
const std::string kMae = "\x91\x4f";
const std::string kSetsu = "\x90\xe0";
const std::string kMei = "\x96\xbe";

/// A character struck over itself, as a renderer makes it bold.
std::string bold(const std::string& c) { return c + "\b" + c; }

TEST(RealText, BoldDoubleByteHeadingsOfARenderedManualPage) {
    // A few lines of a manual page rendered with overstrike and converted to
    // Shift-JIS: bold headings, an underlined word and the two-column form.
    // Taking back one byte per BS turned each bold character into another
    // one (0x96 0x96 0xBC).
    const std::string page = bold(kNa) + bold(kMae) + "\n"
                             "       ls - " + "_\bl_\bi_\bs_\bt directory contents\n"
                             "\n" +
                             bold(kSetsu) + bold(kMei) + "\n"
                             "       " + kNa + "\b\b" + kNa + " " + bold("-") + bold("a") + "   \n";
    const std::string clean = kNa + kMae + "\r\n"
                              "       ls - list directory contents\r\n"
                              "\r\n" +
                              kSetsu + kMei + "\r\n"
                              "       " + kNa + " -a";
    expect_cases({
        {{"-b"}, page, {clean + "   \r\n", "", 0}},
        {{"-e", "-b", "-z"}, page, {clean + "\r\n", "", 0}},
        // A BS with nothing before it stays; a run of BS takes one byte each
        // but its last BS the character before it.
        {{"-b"}, "\b" + kNa + "\n", {"\b" + kNa + "\r\n", "", 0}},
        {{"-b"}, "a" + kNa + "\b\b\bX\n", {"X\r\n", "", 0}},
        {{"-b"}, "\x82\xa0\bX\r\n", {"X\r\n", "", 0}},
    });
}

TEST(RealText, TypescriptOfATerminalSession) {
    // A prompt as a terminal log holds it: the window title, colours, then
    // the command; the title used to end at its first letter and leave
    // "oot@vm: /tmp/work" and the BEL in the text.
    const std::string prompt = "\x1b]0;root@vm: /tmp/work\x07\x1b[01;32mroot@vm\x1b[00m:\x1b[01;34m/tmp/work"
                               "\x1b[00m# ls\r\n";
    expect_cases({
        {{"-e", "-c"}, prompt, {"root@vm:/tmp/work# ls\r\n", "", 0}},
        // Function keys and editing sequences end at "~" or "@", not at the
        // next letter of the text.
        {{"-e"}, "ab\x1b[2~cd\x1b[3@ef\x1b[?2004hgh\r\n", {"abcdefgh\r\n", "", 0}},
        // A title ended by ESC "\", and a link.
        {{"-e"}, "\x1b]2;title\x1b\\\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\ ok\n", {"link ok\r\n", "", 0}},
        // Without an end in its line a sequence takes the rest of the line,
        // its line end included; the next line is text again.
        {{"-e"}, "a\x1b]0;title\nb\x1b[1;\nc\n", {"abc\r\n", "", 0}},
        // Other sequences end as before.
        {{"-e"}, "a\x1b(Jb\x1b*c\x1b=xyd\n", {"abcd\r\n", "", 0}},
    });
}

TEST(RealText, EveryFilterSeesWholeLines) {
    expect_cases({
        // An old Macintosh file: every line m makes is trimmed.
        {{"-m", "-z"}, "one  \rtwo  \r", {"one\r\ntwo\r\n", "", 0}},
        // Tabs count from the start of each line m makes.
        {{"-m", "-d4"}, "abc\r\tx\r", {"abc\r\n    x\r\n", "", 0}},
        // Every wrapped piece is trimmed, and centred on its own.
        {{"-w5", "-z"}, "abcd efgh ij\n", {"abcd\r\nefgh\r\nij\r\n", "", 0}},
        {{"-x", "|", "\\n", "-l", "-z"}, "a |b \n", {"a\r\nb\r\n", "", 0}},
        // A bare LF that x makes stays bare; the pieces go out in order.
        {{"-x", "|", "\\n", "-z"}, "a  |b  |c  \n", {"a\nb\nc\r\n", "", 0}},
        {{"-x", "|", "\\r", "-m", "-a"}, "a| b|  c\n", {"a\r\nb\r\nc\r\n", "", 0}},
    });
    // The wrap's pieces, each centred (line length shared by w and C).
    const RunResult r = run_velm({"-w8", "-C"}, "abcdefghijk\n");
    EXPECT_EQ(hex("abcdefgh\r\n ijk\r\n"), hex(r.out));
}

TEST(RealText, UnicodeTextIsFilteredAndReportedOnce) {
    TempDir dir;
    const std::string utf8 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87\xe6\x9b\xb8\r\n";
    dir.write("u8.txt", utf8 + "second line\n");
    dir.write("u16.txt", std::string("\xff\xfe" "a\0\r\0\n\0", 8));
    dir.write("sjis.txt", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\x91\r\n");
    dir.write("ascii.txt", "plain text\n");
    // UTF-8 after the first block does not count.
    dir.write("late.txt", std::string(70000, 'a') + "\n" + utf8);
    // "日本語の文書" in EUC-JP.
    const std::string euc = "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xca\xb8\xbd\xf1\r\n";
    dir.write("euc.txt", euc);
    // Binary input is filtered as bytes without a word, UTF-8 text with a
    // NUL byte too: what -i passes over as binary is not said to be text.
    const std::string program("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3e\0\r\n", 22);
    dir.write("a.out", program);
    dir.write("u8nul.txt", utf8 + std::string(1, '\0') + "\r\n");
    const std::string u8_warning =
        "velm: u8.txt looks like UTF-8 text, not Shift-JIS; convert it first: iconv -f UTF-8 -t CP932\n";
    struct Row {
        std::vector<std::string> args;
        std::string stdin_bytes;
        Expected expected;
    };
    const Row rows[] = {
        {{"u8.txt"}, "", {utf8 + "second line\r\n", u8_warning, 0}},
        {{"-v", "u8.txt"}, "", {utf8 + "second line\r\n",
                                "Verbose Mode\noutput file :stdout\nSearch File[u8.txt]\ninput file:u8.txt\n" + u8_warning,
                                0}},
        {{"u16.txt"}, "", {std::string("\xff\xfe" "a\0\r\0\r\n\0", 9),
                           "velm: u16.txt looks like UTF-16 text, not Shift-JIS; convert it first: iconv -f UTF-16 "
                           "-t CP932\n",
                           0}},
        {{"-z", "sjis.txt", "ascii.txt", "late.txt"}, "",
         {"\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\x91\r\nplain text\r\n" + std::string(70000, 'a') + "\r\n" + utf8,
          "", 0}},
        // Once per input, each time it is named; the status stays.
        {{"u8.txt", "u8.txt"}, "", {utf8 + "second line\r\n" + utf8 + "second line\r\n", u8_warning + u8_warning, 0}},
        {{}, utf8, {utf8, "velm: stdin looks like UTF-8 text, not Shift-JIS; convert it first: iconv -f UTF-8 -t CP932\n",
                    0}},
        {{"euc.txt"}, "",
         {euc, "velm: euc.txt looks like EUC-JP text, not Shift-JIS; convert it first: iconv -f EUC-JP -t CP932\n", 0}},
        {{"-oout.txt", "a.out", "u8nul.txt"}, "", {"", "", 0}},
        {{"u8.txt", "missing.txt"}, "",
         {utf8 + "second line\r\n", u8_warning + "velm: no input file found: missing.txt\n", 2}},
    };
    for (const Row& row : rows) {
        Invocation how;
        how.args = row.args;
        how.input = row.stdin_bytes;
        how.cwd = dir.path();
        expect_run(run_velm(how), row.expected, describe_args(row.args));
    }
    EXPECT_TRUE(program + utf8 + std::string(1, '\0') + "\r\n" == read_file(dir.file("out.txt")));
}

TEST(RealText, EveryThreadCountGivesTheSameLinesPiecesAndReports) {
    // A file of many MiB: bare-CR lines with blanks, long lines, a line
    // longer than a piece, a line whose pieces together grow past the
    // ceiling, and UTF-8 text at its start. One thread and eight give the
    // same bytes, messages and status; the pieces of a line stay together.
    std::mt19937 random(21);
    std::string input = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\r\n";
    while (input.size() < 6000000) {
        std::string line;
        for (size_t n = random() % 8; n > 0; --n)
            line += std::string(random() % 30, 'a' + random() % 26) + (random() % 3 == 0 ? "  \r" : " ");
        if (random() % 2000 == 0)
            line += std::string(200000, 'w');
        input += line + (random() % 5 == 0 ? "\r" : "\r\n");
    }
    std::string marks;
    for (int i = 0; i < 4200; ++i)
        marks += "#\r";
    input += marks + "\n" + std::string(17000000, 'p') + "  \rq\n";
    TempDir dir;
    dir.write("big.txt", input);
    const std::vector<std::vector<std::string>> chains = {
        {"-m", "-z", "big.txt"},
        {"-w60", "-z", "big.txt"},
        // Each line m makes of the marks grows past 16 KiB: together they
        // pass the ceiling, and the line they came from is cut there.
        {"-m", "-x", "#", std::string(16400, 'Z'), "-z", "big.txt"},
    };
    for (const std::vector<std::string>& chain : chains) {
        Invocation how;
        how.cwd = dir.path();
        how.args = {"--jobs=1"};
        how.args.insert(how.args.end(), chain.begin(), chain.end());
        const RunResult r1 = run_velm(how);
        how.args[0] = "--jobs=8";
        const RunResult r8 = run_velm(how);
        EXPECT_TRUE(r1.out == r8.out) << describe_args(chain);
        EXPECT_EQ(r1.err, r8.err) << describe_args(chain);
        EXPECT_EQ(r1.status, r8.status) << describe_args(chain);
        EXPECT_GT(r1.out.size(), 6000000u) << describe_args(chain);
        EXPECT_EQ(2, r1.status) << describe_args(chain);
        // Each line m makes is trimmed, so no blank stands before a CR LF.
        if (chain[0] == "-m" && chain[1] == "-z") {
            EXPECT_EQ(std::string::npos, r1.out.find(" \r\n")) << describe_args(chain);
        }
    }
    const std::string utf8_warning =
        "velm: big.txt looks like UTF-8 text, not Shift-JIS; convert it first: iconv -f UTF-8 -t CP932\n";
    const std::string pieces = "velm: line longer than 16777216 bytes, filtered in pieces: big.txt\n";
    Invocation how;
    how.cwd = dir.path();
    how.args = {"--jobs=8", "-m", "-x", "#", std::string(16400, 'Z'), "big.txt"};
    EXPECT_EQ(utf8_warning + "velm: line too long, cut at 67108864 bytes: big.txt\n" + pieces, run_velm(how).err);
}

}  // namespace
}  // namespace test
}  // namespace velm

// End-to-end tests of the string change (-x) and the dictionary (-D): the
// built binary on small fixtures, exact bytes of output, messages and status.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/test_support.h"

namespace velm {
namespace {

using test::hex;
using test::run_velm;
using test::RunResult;
using test::TempDir;

TEST(StringChangeRun, ReplacesWithEscapesInBothStrings) {
    struct Row {
        std::string source;
        std::string destination;
        std::string input;
        std::string output;
    };
    const Row rows[] = {
        {"abc", "XYZ", "123abc456abc\n", "123XYZ456XYZ\r\n"},
        {"aa", "b", "aaaaa\r\nxaax\n", "bba\r\nxbx\r\n"},
        {"\\t", "\\s\\s\\s\\s", "a\tb\n", "a    b\r\n"},
        {"\\r\\n", "\\n", "abc\nabc\r\n", "abc\nabc\n"},
        {"abc", "\\x00", "xabcyabc\n", "xy\r\n"},
        {"\\\\n", "\\n", "a\\nb\nc\\n\n", "a\nb\r\nc\n\r\n"},
        {"A", "B", "\x83" "AA\n", "\x83" "AB\r\n"},
        {"\\x95\\x5c", "\\e[1m", "\x95\x5c!\n", "\x1b[1m!\r\n"},
    };
    for (const Row& r : rows) {
        const RunResult run = run_velm({"-x", r.source, r.destination}, r.input);
        EXPECT_EQ(hex(r.output), hex(run.out)) << r.source << " -> " << r.destination;
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
    }
}

TEST(StringChangeRun, MatchesOnlyWholeCharacters) {
    struct Row {
        std::string source;
        std::string destination;
        std::string input;
        std::string output;
    };
    const Row rows[] = {
        // ア (0x83 0x41) holds an A as its second byte, which is no character.
        {"A", "B", "\x83\x41 A\n", "\x83\x41 B\r\n"},
        // a か ら z: a source that straddles か and ら finds nothing. A lone
        // lead byte is written as an escape: it is no character a command
        // line can hold on every system.
        {"\xa9\\x82", "s", "\x61\x82\xa9\x82\xe7\x7a\n", "\x61\x82\xa9\x82\xe7\x7a\r\n"},
        {"\x82\xa9", "\x82\xa0", "\x61\x82\xa9\x82\xe7\x7a\n", "\x61\x82\xa0\x82\xe7\x7a\r\n"},
        // A source that ends in a lead byte: only where the line ends there.
        {"b\\x82", "X", "ab\x82\x82" "ab\x82", "ab\x82\x82" "aX"},
        {"\\x82", "X", "ab\x82\n", "ab\x82\r\n"},
        // Half-width katakana are characters of their own.
        {"\xb1", "\x83\x41", "\xb1\x82\xb1\xb1\n", "\x83\x41\x82\xb1\x83\x41\r\n"},
    };
    for (const Row& r : rows) {
        const RunResult run = run_velm({"-x", r.source, r.destination}, r.input);
        EXPECT_EQ(hex(r.output), hex(run.out)) << r.source << " -> " << r.destination;
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
    }
}

TEST(StringChangeRun, VerboseTraceShowsThePairAsTyped) {
    const RunResult run = run_velm({"-v", "-x", "\\\\n", "\\e"}, "a\\n\n");
    EXPECT_EQ("Verbose Mode\n"
              "FilterMode #1 String Change :Src(\\\\n) Dist(\\e)\n"
              "output file :stdout\n"
              "input file :stdin\n",
              run.err);
    EXPECT_EQ(hex("a\x1b\r\n"), hex(run.out));
    EXPECT_EQ(0, run.status);
}

TEST(StringChangeRun, EmptySourceIsRefused) {
    for (const std::string& source : {std::string(""), std::string("\\x00"), std::string("\\X00z")}) {
        const RunResult run = run_velm({"-v", "-x", source, "b", "-c"}, "abc\n");
        // Refused, the command line writes no trace.
        expect_run(run, {"", "velm: -x: the source string is empty\n", 1}, source);
    }
    const RunResult quiet = run_velm({"-x", "", "b"}, "abc\n");
    EXPECT_EQ("velm: -x: the source string is empty\n", quiet.err);
    EXPECT_EQ(1, quiet.status);
}

TEST(DictionaryRun, AppliesTheEntriesInFileOrder) {
    TempDir dir;
    dir.write("dict.txt",
              "colour color\r\n"
              "\tgrey\t\tgray old form\r\n"
              "\\e[7m [\r\n"
              "\\e[0m ]\r\n"
              "\x95\x5c\x8e\xa6 display\r\n"
              "a\\sb c\r\n"
              "\r\n"
              "foo bar\r\n");
    dir.write("in.txt", "\x1b[7mNEW\x1b[0m colour\n"
                        "grey foo \x95\x5c\x8e\xa6\n");
    const RunResult run = run_velm({"-D", "dict.txt", "in.txt"}, "", dir.path());
    // The last entry, a to b, also changes what earlier entries brought in.
    EXPECT_EQ(hex("[NEW] color\r\n"
                  "grby foo displby\r\n"),
              hex(run.out));
    // The empty line ends the entries before the last line: said once.
    EXPECT_EQ("velm: dictionary dict.txt ends at line 7 (an empty line), the lines after it are not read\n",
              run.err);
    EXPECT_EQ(0, run.status);
}

// Escapes are expanded before a dictionary line is split, so an escaped
// blank or line end ends a string like a typed one: each line below is the
// entry a to b, and what follows it a remark.
TEST(DictionaryRun, EscapedBlanksAndLineEndsSeparateTheStrings) {
    for (const char* escape : {"\\s", "\\t", "\\x20", "\\x09", "\\n", "\\l", "\\x0a", "\\r", "\\x0d"}) {
        TempDir dir;
        dir.write("dict.txt", std::string("a") + escape + "b c\r\n");
        const RunResult run = run_velm({"-D", "dict.txt"}, "a b c\n", dir.path());
        expect_run(run, {"b b c\r\n", "", 0}, escape);
    }
}

TEST(DictionaryRun, MatchesWholeCharactersOnly) {
    TempDir dir;
    // An old-to-new kanji pair and a letter pair: neither may match inside a
    // double-byte character or across two of them.
    dir.write("dict.txt", "\xe7\x7a \x93\x5d\nA B\n");
    dir.write("in.txt", "\x83\x41" "A\n"              // katakana A, then the letter A
                        "a\x82\xa9\x82\xe7z\n"        // a, two kana, z: 0xE7 0x7A stands across them
                        "\xe7\x7a\x82\xcd\n"          // the old kanji itself
                        "plain line\n");
    const RunResult run = run_velm({"-D", "dict.txt", "in.txt"}, "", dir.path());
    EXPECT_EQ(hex("\x83\x41" "B\r\n"
                  "a\x82\xa9\x82\xe7z\r\n"
                  "\x93\x5d\x82\xcd\r\n"
                  "plain line\r\n"),
              hex(run.out));
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.status);
}

TEST(DictionaryRun, SecondLoadServesBothLettersOfTheGroup) {
    TempDir dir;
    dir.write("first.txt", "a b\n");
    dir.write("second.txt", "b c\n");
    // With the first dictionary in force for the first D, ab would become cc.
    const RunResult run = run_velm({"-D", "first.txt", "-D", "second.txt"}, "ab\n", dir.path());
    EXPECT_EQ(hex("ac\r\n"), hex(run.out));
    EXPECT_EQ(0, run.status);
}

TEST(DictionaryRun, MissingDictionaryIsReportedAndTheRunGoesOn) {
    TempDir dir;
    const RunResult run = run_velm({"-v", "-D", "missing.txt", "-x", "a", "b"}, "cab\n", dir.path());
    EXPECT_EQ(std::string("Verbose Mode\n"
                          "FilterMode #1 String Change with Dictonary :Dic(missing.txt)\n"
                          "velm: cannot open dictionary: missing.txt: ")
                  + test::no_such_file_reason() + "\n"
                  + "velm: dictionary missing.txt: 0 entries\n"
                    "FilterMode #2 String Change :Src(a) Dist(b)\n"
                    "output file :stdout\n"
                    "input file :stdin\n",
              run.err);
    // The D letter stays in the chain and changes nothing; x still works.
    EXPECT_EQ(hex("cbb\r\n"), hex(run.out));
    EXPECT_EQ(2, run.status);

    const RunResult quiet = run_velm({"-D", "missing.txt"}, "abc\n", dir.path());
    EXPECT_EQ(std::string("velm: cannot open dictionary: missing.txt: ") + test::no_such_file_reason() + "\n",
              quiet.err);
    EXPECT_EQ(hex("abc\r\n"), hex(quiet.out));
    EXPECT_EQ(2, quiet.status);
}

TEST(DictionaryRun, AnEarlyEndIsReportedOnceAndTheRestIsNotRead) {
    struct Row {
        const char* what;
        std::string file;
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const std::string tail = "velm: dictionary words.dic ends at line ";
    const Row rows[] = {
        {"an empty line after the third entry", "a A\nb B\nc C\n\nd D\ne E\n", {"-D", "words.dic"}, "ABCd\r\n",
         tail + "4 (an empty line), the lines after it are not read\n"},
        {"a line with one string", "a A\nlonely\nd D\n", {"-D", "words.dic"}, "Abcd\r\n",
         tail + "2 (a line with one string), the lines after it are not read\n"},
        {"empty lines at the end only", "a A\nb B\n\n\r\n \n", {"-D", "words.dic"}, "ABcd\r\n", ""},
        {"one string at the end only", "a A\nlonely\n", {"-D", "words.dic"}, "Abcd\r\n", ""},
        {"a Ctrl-Z, which ends the file, after the second entry", "a A\nb B\x1a" "c C\nd D\n", {"-D", "words.dic"},
         "ABcd\r\n", ""},
        {"the count after the trace, then the letters after", "a A\n\nd D\n",
         {"-v", "-D", "words.dic", "-z"}, "Abcd\r\n",
         "Verbose Mode\n"
         "FilterMode #1 String Change with Dictonary :Dic(words.dic)\n"
             + tail + "2 (an empty line), the lines after it are not read\n"
             "velm: dictionary words.dic: 1 entries\n"
             "FilterMode #2 Right White Space Cut\n"
             "output file :stdout\n"
             "input file :stdin\n"},
        {"the count of a whole dictionary", "a A\nb B\n", {"-v", "-D", "words.dic"}, "ABcd\r\n",
         "Verbose Mode\n"
         "FilterMode #1 String Change with Dictonary :Dic(words.dic)\n"
         "velm: dictionary words.dic: 2 entries\n"
         "output file :stdout\n"
         "input file :stdin\n"},
    };
    for (const Row& r : rows) {
        TempDir dir;
        dir.write("words.dic", r.file);
        const RunResult run = run_velm(r.args, "abcd\n", dir.path());
        EXPECT_EQ(hex(r.out), hex(run.out)) << r.what;
        EXPECT_EQ(r.err, run.err) << r.what;
        EXPECT_EQ(0, run.status) << r.what;
    }
}

// Regression: a dictionary in UTF-8 matched nothing in Shift-JIS text, and
// the run said nothing.
TEST(DictionaryRun, ADictionaryInAnotherEncodingIsReportedFirstAtItsLoad) {
    struct Row {
        const char* what;
        std::string file;
        std::vector<std::string> args;
        std::string err;
    };
    // "表示 表現" and "漢字 感じ", each in the encoding the row names.
    const std::string utf8 = "\xe8\xa1\xa8\xe7\xa4\xba \xe8\xa1\xa8\xe7\x8f\xbe\n";
    const std::string euc_jp = "\xb4\xc1\xbb\xfa \xb4\xb6\xa4\xb8\n";
    const std::string name = "velm: dictionary words.dic looks like ";
    std::string ascii_block;  // 64 KiB of entries
    for (int i = 0; i < 16384; ++i)
        ascii_block += "a A\n";
    const Row rows[] = {
        {"UTF-8", utf8, {"-D", "words.dic"}, name + "UTF-8 text, not Shift-JIS; use --encoding=utf-8\n"},
        {"EUC-JP", euc_jp, {"-D", "words.dic"}, name + "EUC-JP text, not Shift-JIS; use --encoding=euc-jp\n"},
        {"UTF-16", std::string("\xff\xfe" "a\0 \0b\0\n\0", 10), {"-D", "words.dic"},
         name + "UTF-16 text, not Shift-JIS; convert it first: iconv -f UTF-16 -t CP932\n"},
        {"first among the load's messages, after the trace and the shared value's warning", utf8 + "\nx y\n",
         {"-v", "-D", "none.dic", "-D", "words.dic"},
         "Verbose Mode\n"
         "FilterMode #1 String Change with Dictonary :Dic(none.dic)\n"
         "velm: cannot open dictionary: none.dic: " + test::no_such_file_reason() + "\n"
         "velm: dictionary none.dic: 0 entries\n"
         "FilterMode #2 String Change with Dictonary :Dic(words.dic)\n"
         "velm: -D sets the dictionary of every D of this group, also of those before it\n" +
             name + "UTF-8 text, not Shift-JIS; use --encoding=utf-8\n"
             "velm: dictionary words.dic ends at line 2 (an empty line), the lines after it are not read\n"
             "velm: dictionary words.dic: 1 entries\n"
             "output file :stdout\n"
             "input file :stdin\n"},
        // Shift-JIS, and ASCII that is UTF-8 as well, are what a dictionary is.
        {"Shift-JIS", "\x95\x5c\x8e\xa6 \x95\x5c\x8c\xbb\n", {"-D", "words.dic"}, ""},
        {"ASCII", "colour color\n", {"-D", "words.dic"}, ""},
        // Only the first block is looked at, as of an input.
        {"UTF-8 after the first 64 KiB", ascii_block + utf8, {"-D", "words.dic"}, ""},
    };
    for (const Row& r : rows) {
        TempDir dir;
        dir.write("words.dic", r.file);
        const RunResult run = run_velm(r.args, "\x95\x5c\x8e\xa6\n", dir.path());
        EXPECT_EQ(r.err, run.err) << r.what;
        // Only the dictionary that cannot be opened is a failure.
        EXPECT_EQ(r.args.size() > 2 ? 2 : 0, run.status) << r.what;
    }
}

TEST(DictionaryRun, DirectoryAsDictionaryIsAReadError) {
    TempDir dir;
    const RunResult run = run_velm({"-D", dir.path()}, "abc\n", dir.path());
    EXPECT_EQ(test::directory_as_dictionary_message(dir.path()), run.err);
    EXPECT_EQ(hex("abc\r\n"), hex(run.out));
    EXPECT_EQ(2, run.status);
}

}  // namespace
}  // namespace velm

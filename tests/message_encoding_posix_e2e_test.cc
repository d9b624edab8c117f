// End-to-end tests of the language and encoding of velm's texts: English
// unless the locale is Japanese; the Japanese usage text and open-failure
// messages follow the locale of the character type (UTF-8 under a UTF-8
// locale, Shift-JIS bytes otherwise), while names inside messages, the rest
// of the trace and the filtered data never change with it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

const char* const kUtf8Locale = "C.UTF-8";

// The texts below as UTF-8 bytes, written out (not converted by anything the
// program uses), so that a conversion that goes wrong cannot agree with them.
//  option: -e     ESC シーケンス削除\n
const std::string kUsageLine2Utf8 =
    " option: -e     ESC "
    "\xe3\x82\xb7\xe3\x83\xbc\xe3\x82\xb1\xe3\x83\xb3\xe3\x82\xb9\xe5\x89\x8a\xe9\x99\xa4\n";
// \t -R#    文字列を右寄せする（#は行の長さ）\n\n
const std::string kUsageLine16Utf8 =
    "\t -R#    \xe6\x96\x87\xe5\xad\x97\xe5\x88\x97\xe3\x82\x92\xe5\x8f\xb3\xe5\xaf\x84\xe3\x81\x9b"
    "\xe3\x81\x99\xe3\x82\x8b\xef\xbc\x88#\xe3\x81\xaf\xe8\xa1\x8c\xe3\x81\xae\xe9\x95\xb7\xe3\x81\x95"
    "\xef\xbc\x89\n\n";
// \n入力ファイル：そんなファイル知らないよ\n
const std::string kInputOpenFailedUtf8 =
    "\n\xe5\x85\xa5\xe5\x8a\x9b\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xef\xbc\x9a\xe3\x81\x9d"
    "\xe3\x82\x93\xe3\x81\xaa\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe7\x9f\xa5\xe3\x82\x89"
    "\xe3\x81\xaa\xe3\x81\x84\xe3\x82\x88\n";
// 出力ファイル：そんなファイル知らないよ\n
const std::string kOutputOpenFailedUtf8 =
    "\xe5\x87\xba\xe5\x8a\x9b\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xef\xbc\x9a\xe3\x81\x9d"
    "\xe3\x82\x93\xe3\x81\xaa\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe7\x9f\xa5\xe3\x82\x89"
    "\xe3\x81\xaa\xe3\x81\x84\xe3\x82\x88\n";

// The same two lines as Shift-JIS bytes.
const std::string kUsageLine2Sjis = " option: -e     ESC \x83V\x81[\x83P\x83\x93\x83X\x8d\xed\x8f\x9c\n";

// A file name that is Shift-JIS, not UTF-8: テスト.
const std::string kSjisName = "\x83" "e\x83X\x83g";

Invocation in_locale(const std::vector<std::string>& env, const std::vector<std::string>& args,
                     const std::string& cwd = "")
{
    Invocation how;
    how.env = env;
    how.args = args;
    how.cwd = cwd;
    return how;
}

std::string replaced(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The Japanese usage text that --help writes under a Shift-JIS locale, read
// once for the tables below.
std::string usage_in_sjis_locale()
{
    const RunResult r = run_velm(in_locale({"LC_ALL=ja_JP.SJIS"}, {"--help"}));
    return r.out;
}

TEST(MessageEncoding, TheLocalesOfTheseTestsExist) {
    // Without it every test below that expects UTF-8 would fail for the wrong
    // reason; this says why.
    EXPECT_TRUE(locale_available(kUtf8Locale)) << kUtf8Locale << " is missing (package libc-bin)";
    EXPECT_EQ("\xef\xbd\xb1", sjis_to_utf8("\xb1")) << "the test's own CP932 converter is missing";
}

// The language follows the messages' locale (LC_ALL, LC_MESSAGES, LANG: the
// first set), the encoding the character type's; a locale that is not
// installed is judged by its name.
TEST(MessageEncoding, LanguageAndEncodingFollowTheLocale) {
    ASSERT_TRUE(locale_available(kUtf8Locale));
    ASSERT_FALSE(locale_available("ja_NOWHERE.UTF-8"));
    const std::string sjis = usage_in_sjis_locale();
    ASSERT_NE(std::string::npos, sjis.find(kUsageLine2Sjis)) << hex(sjis);
    const std::string utf8 = sjis_to_utf8(sjis);
    ASSERT_NE(sjis, utf8);
    const std::string english = "usage:velm [Option] [filename..]\n" + kEnglishUsageBody;
    enum Texts { kEnglish, kJapaneseSjis, kJapaneseUtf8 };
    struct Row {
        std::vector<std::string> env;
        Texts texts;
    };
    const Row rows[] = {
        {{}, kEnglish},  // no locale variable at all: the C locale
        {{"LC_ALL=C"}, kEnglish},
        {{"LC_ALL=POSIX"}, kEnglish},
        {{"LC_ALL=C.UTF-8"}, kEnglish},
        {{"LC_ALL=C.utf8"}, kEnglish},
        {{"LANG=en_US.UTF-8"}, kEnglish},
        {{"LC_ALL=xx_NOWHERE.UTF-8"}, kEnglish},
        // Japanese whether or not the locale is installed; its codeset by name.
        {{"LC_ALL=ja_JP.UTF-8"}, kJapaneseUtf8},
        {{"LC_ALL=ja_NOWHERE.utf8"}, kJapaneseUtf8},
        {{"LANG=ja_JP.UTF-8"}, kJapaneseUtf8},
        {{"LC_ALL=ja_JP.SJIS"}, kJapaneseSjis},
        {{"LC_ALL=ja_JP.Shift_JIS"}, kJapaneseSjis},
        {{"LC_ALL=ja_JP.PCK"}, kJapaneseSjis},
        {{"LC_ALL=ja"}, kJapaneseSjis},  // no codeset: the bytes as they are
        // The first of LC_ALL, LC_MESSAGES and LANG that is set decides the
        // language; LC_CTYPE plays no part in it.
        {{"LANG=ja_JP.UTF-8", "LC_MESSAGES=C"}, kEnglish},
        {{"LANG=ja_JP.UTF-8", "LC_ALL=C"}, kEnglish},
        {{"LANG=C.UTF-8", "LC_MESSAGES=ja_JP.UTF-8"}, kJapaneseUtf8},
        {{"LANG=ja_JP.UTF-8", "LC_CTYPE=C"}, kJapaneseSjis},
        {{"LANG=ja_JP.UTF-8", "LC_MESSAGES="}, kJapaneseUtf8},
    };
    TempDir dir;
    ASSERT_TRUE(make_unopenable(dir.file("locked.txt")));
    for (const Row& row : rows) {
        const std::string env = row.env.empty() ? "(none)" : describe_args(row.env);
        const std::string& usage = row.texts == kEnglish ? english : row.texts == kJapaneseSjis ? sjis : utf8;
        const RunResult help = run_velm(in_locale(row.env, {"--help"}));
        EXPECT_EQ(0, help.status) << env;
        EXPECT_EQ(hex(usage), hex(help.out)) << env;

        const RunResult unknown = run_velm(in_locale(row.env, {"-q"}));
        expect_run(unknown, {"", "velm: unknown option letter 'q' in -q\n" + usage, 1}, env);

        const RunResult input = run_velm(in_locale(row.env, {"locked.txt"}, dir.path()));
        const std::string japanese_line = row.texts == kEnglish ? "" : row.texts == kJapaneseSjis
                                                                           ? kInputOpenFailed
                                                                           : kInputOpenFailedUtf8;
        EXPECT_EQ(2, input.status) << env;
        EXPECT_EQ(hex(japanese_line + "velm: cannot open input: locked.txt: "),
                  hex(input.err.substr(0, input.err.find(": ", input.err.find("locked.txt")) + 2)))
            << env;
    }
}

TEST(MessageEncoding, Utf8TextsAreTheirUtf8Bytes) {
    ASSERT_TRUE(locale_available(kUtf8Locale));
    TempDir dir;
    const RunResult help = run_velm(in_locale({"LC_ALL=ja_JP.UTF-8"}, {"--help"}));
    EXPECT_NE(std::string::npos, help.out.find("\n" + kUsageLine2Utf8)) << hex(help.out);
    EXPECT_NE(std::string::npos, help.out.find("\n" + kUsageLine16Utf8 + "\t -s")) << hex(help.out);
    EXPECT_EQ(std::string::npos, help.out.find(kUsageLine2Sjis));

    ASSERT_TRUE(make_unopenable(dir.file("locked.txt")));
    const RunResult input = run_velm(in_locale({"LC_ALL=ja_JP.UTF-8"}, {"locked.txt"}, dir.path()));
    EXPECT_EQ(kInputOpenFailedUtf8, input.err.substr(0, kInputOpenFailedUtf8.size())) << hex(input.err);

    const RunResult output = run_velm(in_locale({"LC_ALL=ja_JP.UTF-8"}, {"-onone/x.txt", "a.txt"}, dir.path()));
    EXPECT_EQ(kOutputOpenFailedUtf8, output.err.substr(0, kOutputOpenFailedUtf8.size())) << hex(output.err);
    EXPECT_FALSE(dir.exists("none"));
}

// Under UTF-8 a run writes exactly what it writes under Shift-JIS, the Japanese texts
// alone converted: the verbose trace, a Shift-JIS output name, input name and
// string pair stay the bytes they were.
TEST(MessageEncoding, NamesInsideMessagesAreNeverConverted) {
    ASSERT_TRUE(locale_available(kUtf8Locale));
    TempDir dir;
    dir.write("a.txt", "a\n");
    ASSERT_TRUE(make_unopenable(dir.file(kSjisName + ".txt")));
    const std::string sjis_pair = "\x8d\xed\x8f\x9c";  // 削除
    const std::vector<std::string> args = {"-v", "-x", sjis_pair, kSjisName, "-o" + kSjisName + "/out.txt",
                                           "a.txt", "-e", kSjisName + ".txt"};

    const RunResult c = run_velm(in_locale({"LC_ALL=ja_JP.SJIS"}, args, dir.path()));
    // The names go into the trace as they were given, Shift-JIS.
    EXPECT_EQ("Verbose Mode\n"
              "FilterMode #1 String Change :Src(" + sjis_pair + ") Dist(" + kSjisName + ")\n"
              "Out File[" + kSjisName + "/out.txt]\n"
              "output file:" + kSjisName + "/out.txt\n" + kOutputOpenFailed,
              c.err.substr(0, c.err.find(kOutputOpenFailed) + kOutputOpenFailed.size()))
        << hex(c.err);
    EXPECT_NE(std::string::npos, c.err.find("input file:" + kSjisName + ".txt\n" + kInputOpenFailed))
        << hex(c.err);

    const RunResult utf8 = run_velm(in_locale({"LC_ALL=ja_JP.UTF-8"}, args, dir.path()));
    EXPECT_EQ(hex(replaced(replaced(c.err, kOutputOpenFailed, kOutputOpenFailedUtf8), kInputOpenFailed,
                           kInputOpenFailedUtf8)),
              hex(utf8.err));
    EXPECT_EQ(c.status, utf8.status);
    EXPECT_EQ(c.out, utf8.out);
}

TEST(MessageEncoding, DataNeverDependsOnTheLocale) {
    ASSERT_TRUE(locale_available(kUtf8Locale));
    TempDir dir;
    // Every byte value, Shift-JIS text with full-width spaces, tabs, escape
    // sequences and blanks at both ends.
    std::string every_byte;
    for (int b = 0; b < 256; ++b) {
        every_byte += static_cast<char>(b);
        if (b % 32 == 31)
            every_byte += '\n';
    }
    const std::string text = every_byte + "  \x81@\x83" "e\x83X\x83g\t\x1b[1mbold\x1b[0m\x81@ \n"
                             "\xb1\xb2\x8d\xed\x8f\x9c a b\tc  \r\n";
    dir.write("in.txt", text);
    const std::vector<std::vector<std::string>> chains = {
        {"-e", "-b", "-c", "-j", "-z", "-a", "in.txt"},
        {"-d4", "-w10", "-x", "\x8d\xed\x8f\x9c", "\x83" "e", "in.txt"},
        {"-t4", "-C30", "in.txt", "-R30", "-m", "-l", "in.txt"},
    };
    for (const std::vector<std::string>& args : chains) {
        const RunResult c = run_velm(in_locale({"LC_ALL=ja_JP.SJIS"}, args, dir.path()));
        const RunResult utf8 = run_velm(in_locale({"LC_ALL=ja_JP.UTF-8"}, args, dir.path()));
        EXPECT_EQ(0, c.status) << args[0];
        EXPECT_GT(c.out.size(), 256u) << args[0];
        EXPECT_EQ(hex(c.out), hex(utf8.out)) << args[0];
        EXPECT_EQ(c.err, utf8.err) << args[0];
        EXPECT_EQ(c.status, utf8.status) << args[0];
    }
}

}  // namespace
}  // namespace test
}  // namespace velm

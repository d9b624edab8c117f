// End-to-end tests of k and W: how they are traced and take their number, and
// that a large input gives the bytes of their models at every thread count.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/filter_settings.h"
#include "support/reference_models.h"
#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

TEST(JapaneseText, TraceAndTheSharedLineLength) {
    TempDir dir;
    // ｶﾞｲﾄﾞ｡ and あいうえお。かき
    dir.write("a.txt", "\xb6\xde\xb2\xc4\xde\xa1\n\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x81\x42\x82\xa9\x82\xab\n");
    const RunResult r = run_velm({"-v", "-k", "-W10", "a.txt"}, "", dir.path());
    EXPECT_EQ(
        "Verbose Mode\nFilterMode #1 Kana Half -> Full Convert\n"
        "FilterMode #2 Line Wrap (Japanese rules) :LineLen(10)\n"
        "output file :stdout\nSearch File[a.txt]\ninput file:a.txt\n",
        r.err);
    // ガイド。 fits; the full stop of the second line hangs.
    EXPECT_EQ(hex("\x83\x4b\x83\x43\x83\x68\x81\x42\r\n"
                  "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x81\x42\r\n\x82\xa9\x82\xab\r\n"),
              hex(r.out));
    EXPECT_EQ(0, r.status);

    // The number after w, C or R is W's too, and the other way round.
    const RunResult shared = run_velm({"-v", "-w4", "-W", "a.txt"}, "", dir.path());
    EXPECT_NE(std::string::npos, shared.err.find("FilterMode #2 Line Wrap (Japanese rules) :LineLen(4)\n"))
        << shared.err;
    const RunResult after = run_velm({"-v", "-W6", "-R", "a.txt"}, "", dir.path());
    EXPECT_NE(std::string::npos, after.err.find("FilterMode #2 String Righting :LineLen(6)\n")) << after.err;

    // Each piece is a line of its own for the filters after W: z trims the
    // blank that stays at the end of a piece, C centres every piece in the
    // same 9 (hello,CR LF stays, a space goes before world).
    const RunResult trimmed = run_velm({"-W9", "-z", "-C"}, "hello, world\n", dir.path());
    EXPECT_EQ("hello,\r\n world\r\n", trimmed.out);
    EXPECT_EQ(0, trimmed.status);

    const RunResult refused = run_velm({"-W32768", "a.txt"}, "", dir.path());
    EXPECT_EQ("velm: -W32768: line length must be 0 to 32767\n", refused.err);
    EXPECT_EQ("", refused.out);
    EXPECT_EQ(1, refused.status);
}

TEST(JapaneseText, NamesPathsNumbersAndLeadersStayWhole) {
    struct Row {
        std::vector<std::string> args;
        std::string input;
        std::string out;
    };
    const Row rows[] = {
        // -W14 split these as groff_ | font(5), 1,000, | 000 and …… in two.
        {{"-W14"}, "see the groff_font(5) page\n", "see the \r\ngroff_font(5) \r\npage\r\n"},
        {{"-W14"}, "it costs 1,000,000 yen\n", "it costs \r\n1,000,000 yen\r\n"},
        {{"-W20"}, "the files /usr/share/groff, all\n", "the files \r\n/usr/share/groff, \r\nall\r\n"},
        // あいうえお……かきく: the leader pair goes to the next piece whole.
        {{"-W14"}, "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x81\x63\x81\x63\x82\xa9\x82\xab\x82\xad\n",
         "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\r\n\x81\x63\x81\x63\x82\xa9\x82\xab\x82\xad\r\n"},
        // Longer than the length: split as -w14 splits it.
        {{"-W14"}, "at user@example.com\n", "at user@exampl\r\ne.com\r\n"},
        // -z trims the blank that stays before each break.
        {{"-W14", "-z"}, "see the groff_font(5) page\n", "see the\r\ngroff_font(5)\r\npage\r\n"},
    };
    for (const Row& row : rows)
        expect_run(run_velm(row.args, row.input), {row.out, "", 0}, describe_args(row.args) + " on " + hex(row.input));
}

TEST(JapaneseText, RenderedManualPageKeepsItsNamesWhole) {
    // Five lines of Japanese manual pages as the renderer writes them
    // (overstruck bold and underlined names), in Shift-JIS. -W72 broke each
    // inside its last name, path or address: groff_ | font(5), nbp_ |
    // name(3), $LC_ | MESSAGES, .../automake | />., . | AppleDouble.
    const std::string page =
        // を自動生成します (これら補正パラメータの意味については、  groff_font(5)
        "       \x82\xf0\x8e\xa9\x93\xae\x90\xb6\x90\xac\x82\xb5\x82\xdc\x82\xb7 (\x82\xb1\x82\xea\x82\xe7\x95\xe2"
        "\x90\xb3\x83p\x83\x89\x83\x81\x81[\x83^\x82\xcc\x88\xd3\x96\xa1\x82\xc9\x82\xc2\x82\xa2\x82\xc4\x82\xcd\x81"
        "A  g\bgr\bro\bof\bff\bf_\b_f\bfo\bon\bnt\bt(5)\n"
        // address は atalk_aton(3) によって解釈される。  nbpname  は  nbp_name(3)
        "       _\ba_\bd_\bd_\br_\be_\bs_\bs \x82\xcd a\bat\bta\bal\blk\bk_\b_a\bat\bto\bon\bn(3) \x82\xc9\x82\xe6\x82\xc1"
        "\x82\xc4\x89\xf0\x8e\xdf\x82\xb3\x82\xea\x82\xe9\x81" "B  _\bn_\bb_\bp_\bn_\ba_\bm_\be  \x82\xcd  n\bnb\bbp\bp_"
        "\b_n\bna\bam\bme\be(3)\n"
        // を呼び出すことによって決定します。これはおそらく $LC_MESSAGES や
        "              \x82\xf0\x8c\xc4\x82\xd1\x8fo\x82\xb7\x82\xb1\x82\xc6\x82\xc9\x82\xe6\x82\xc1\x82\xc4\x8c\x88\x92"
        "\xe8\x82\xb5\x82\xdc\x82\xb7\x81" "B\x82\xb1\x82\xea\x82\xcd\x82\xa8\x82\xbb\x82\xe7\x82\xad $L\bLC\bC_\b_M\bME"
        "\bES\bSS\bSA\bAG\bGE\bES\bS \x82\xe2\n"
        // GNU Automake ホームページ: <https://www.gnu.org/software/automake/>.
        "       GNU Automake \x83z\x81[\x83\x80\x83y\x81[\x83W: <https://www.gnu.org/software/automake/>.\n"
        // apple_rm  は perl スクリプトであり、 FILE とそれに対応する .AppleDouble
        "       a\bap\bpp\bpl\ble\be_\b_r\brm\bm  \x82\xcd perl \x83X\x83N\x83\x8a\x83v\x83g\x82\xc5\x82\xa0\x82\xe8\x81"
        "A FILE \x82\xc6\x82\xbb\x82\xea\x82\xc9\x91\xce\x89\x9e\x82\xb7\x82\xe9 .AppleDouble\n";
    // Each name goes to a piece of its own, the blanks before it stay behind
    // (-z would trim them). .AppleDouble may not begin a piece with its
    // full stop, and the blank before it stays behind too, so the
    // character before the blank goes with it.
    const std::string wrapped =
        "       \x82\xf0\x8e\xa9\x93\xae\x90\xb6\x90\xac\x82\xb5\x82\xdc\x82\xb7 (\x82\xb1\x82\xea\x82\xe7\x95\xe2"
        "\x90\xb3\x83p\x83\x89\x83\x81\x81[\x83^\x82\xcc\x88\xd3\x96\xa1\x82\xc9\x82\xc2\x82\xa2\x82\xc4\x82\xcd\x81"
        "A  \r\ngroff_font(5)\r\n"
        "       address \x82\xcd atalk_aton(3) \x82\xc9\x82\xe6\x82\xc1\x82\xc4\x89\xf0\x8e\xdf\x82\xb3\x82\xea\x82"
        "\xe9\x81" "B  nbpname  \x82\xcd  \r\nnbp_name(3)\r\n"
        "              \x82\xf0\x8c\xc4\x82\xd1\x8fo\x82\xb7\x82\xb1\x82\xc6\x82\xc9\x82\xe6\x82\xc1\x82\xc4\x8c\x88\x92"
        "\xe8\x82\xb5\x82\xdc\x82\xb7\x81" "B\x82\xb1\x82\xea\x82\xcd\x82\xa8\x82\xbb\x82\xe7\x82\xad \r\n$LC_MESSAGES "
        "\x82\xe2\r\n"
        "       GNU Automake \x83z\x81[\x83\x80\x83y\x81[\x83W: \r\n<https://www.gnu.org/software/automake/>.\r\n"
        "       apple_rm  \x82\xcd perl \x83X\x83N\x83\x8a\x83v\x83g\x82\xc5\x82\xa0\x82\xe8\x81" "A FILE \x82\xc6\x82"
        "\xbb\x82\xea\x82\xc9\x91\xce\x89\x9e\x82\xb7\r\n\x82\xe9 .AppleDouble\r\n";
    TempDir dir;
    dir.write("page.txt", page);
    const RunResult r = run_velm({"-b", "-W72", "page.txt"}, "", dir.path());
    expect_run(r, {wrapped, "", 0}, "-b -W72 on a rendered page");
}

/// Lines of Shift-JIS text with half-width kana and their marks, punctuation
/// and brackets, ASCII words and blanks, some long.
std::string japanese_lines(std::mt19937& random, size_t at_least)
{
    const char* const pieces[] = {
        "\x82\xa0", "\x8a\xbf", "\x83\x4a", "\x81\x41", "\x81\x42", "\x81\x75", "\x81\x76", "\x82\xc1",
        "\xb6", "\xde", "\xdf", "\xca", "\xa1", "\xa2", "\xa3", "\xaf", "\xb0", "word", "don't", " ", ", ",
        "\x83\xb1", "\x81\xde",
    };
    std::string input;
    while (input.size() < at_least) {
        size_t n = random() % 60;
        if (random() % 2000 == 0)
            n = 20000;
        for (size_t i = 0; i < n; ++i)
            input += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        input += "\r\n";
    }
    return input;
}

TEST(JapaneseText, LargeInputGivesTheModelsBytesAtEveryThreadCount) {
    std::mt19937 random(2740);
    const std::string input = japanese_lines(random, 6000000);
    FilterSettings model_settings;
    model_settings.line_length = 36;
    std::string expected_k;
    std::string expected_kw;
    for (size_t from = 0; from < input.size();) {
        const size_t to = input.find('\n', from) + 1;
        const std::string k = reference::filter('k', input.substr(from, to - from), model_settings).bytes;
        expected_k += k;
        expected_kw += reference::filter('W', k, model_settings).bytes;
        from = to;
    }
    TempDir dir;
    dir.write("big.txt", input);
    for (const char* jobs : {"--jobs=1", "--jobs=2", "--jobs=8"}) {
        const RunResult k = run_velm({jobs, "-k", "big.txt"}, "", dir.path());
        EXPECT_TRUE(expected_k == k.out) << jobs << ": " << k.out.size() << " bytes, " << expected_k.size()
                                         << " expected";
        const RunResult kw = run_velm({jobs, "-k", "-W36", "big.txt"}, "", dir.path());
        EXPECT_TRUE(expected_kw == kw.out) << jobs << ": " << kw.out.size() << " bytes, " << expected_kw.size()
                                           << " expected";
        EXPECT_EQ("", kw.err) << jobs;
        EXPECT_EQ(0, kw.status) << jobs;
    }
}

}  // namespace
}  // namespace test
}  // namespace velm

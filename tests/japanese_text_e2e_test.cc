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

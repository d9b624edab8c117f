#include "driver/run/line_loop.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/filter_settings.h"
#include "driver/loop/line_pass.h"
#include "driver/loop/loop_policy.h"
#include "driver/loop/output_stream.h"
#include "platform/file_io.h"
#include "replace/string_change.h"
#include "support/reference_models.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::run_filter;
using test::settings;

TEST(FilterInput, GivesWhatTheLinesGiveOneByOneThroughTheChain) {
    // filter_input skips the filters whose triggers find nothing and writes
    // quiet lines straight from its block; on random input with NULs,
    // Ctrl-Z, bare line ends, lines longer than a block and bytes for every
    // trigger, and random chains, it must give the bytes of each whole line,
    // NULs kept, normalised, cleared of Ctrl-Z and passed through every
    // filter.
    std::mt19937 random(7);
    const char special[] = {'\0', '\x1a', '\x1b', '\b', '\t', '\x07', '\x7f', '\x81', '\x40', ' ', '\r', 'm'};
    std::string input;
    while (input.size() < 300000) {
        size_t n = random() % 100;
        if (random() % 50 == 0)
            n = 1000 + random() % 2000;
        else if (random() % 1500 == 0)
            n = 130000 + random() % 40000;
        std::string line;
        for (size_t i = 0; i < n; ++i)
            line += random() % 12 == 0 ? special[random() % sizeof special] : static_cast<char>('a' + random() % 26);
        const unsigned end = random() % 20;
        input += line + (end == 0 ? "\n" : end == 1 ? "\r" : end == 2 ? "" : "\r\n");
    }
    test::TempDir dir;
    dir.write("in", input);
    // x brings in an ESC, which an e after it must see although the line
    // held none.
    std::vector<std::string> chains = {"", "e", "b", "c", "j", "d", "xe", "zc", "cz", "ebcjdz", "cjw", "mc"};
    const std::string letters = "ebcjdtzawCRlmx";
    while (chains.size() < 30) {
        std::string chain;
        for (size_t n = 1 + random() % 4; n > 0; --n)
            chain += letters[random() % letters.size()];
        chains.push_back(chain);
    }
    ASSERT_TRUE(set_string_change(settings, "ab", "\\x1b["));
    for (const std::string& chain : chains) {
        settings.chain.letters = chain;
        settings.line_length = 60;

        std::string expected;
        for (const std::string& raw : reference::pieces(input, kLinePieceSize)) {
            std::string piece = run_filter(normalize_line_end, raw);
            piece = run_filter(remove_ctrl_z, piece);
            expected += reference::chain(piece, chain, settings);
        }
        int error = 0;
        const platform::FileHandle out = platform::create_for_writing(dir.file("out").c_str(), error);
        ASSERT_NE(platform::kNoFile, out);
        {
            Reporter reporter;
            OutputStream output(out, "out", true, reporter);
            FilterContext context(settings);
            const RunOptions options;
            filter_input(dir.file("in"), output, context, RunContext{options, reporter});
        }
        const std::string got = dir.read("out");
        ASSERT_EQ(expected.size(), got.size()) << "chain " << chain;
        EXPECT_TRUE(expected == got) << "chain " << chain;
    }
}

TEST(FilterInput, TellsWhatHappenedToTheInput) {
    // Whether a line came out other than it went in, from the line end alone,
    // a Ctrl-Z, a filter that changes it, or not at all though a filter ran
    // on it; and the bytes in and out.
    struct Row {
        const char* what;
        std::string input;
        std::string chain;
        bool changed;
        LineEndMode line_ends = LineEndMode::kCrLf;
    };
    const Row rows[] = {
        {"CR LF lines and a last line without line end", "a\r\nb\r\nc", "", false},
        {"an empty input", "", "ez", false},
        {"a bare LF", "a\r\nb\nc\r\n", "", true},
        {"a bare CR at the end", "a\r\nb\r", "", true},
        {"a Ctrl-Z", "a\r\nb\x1a\r\n", "", true},
        {"a filter whose trigger finds nothing", "a\r\nb\tc\r\n", "ez", false},
        {"a filter that changes a line", "a\r\nb \r\n", "ez", true},
        {"a filter that runs and leaves the line", "xaby\r\n", "x", false},
        {"a filter that changes only a line's line end", "\x1b[ma\n", "e", true},
        // With --lf, as the lines go out in LF form.
        {"LF lines under --lf", "a\nb\nc", "", false, LineEndMode::kLf},
        {"a CR LF under --lf", "a\nb\r\n", "", true, LineEndMode::kLf},
        {"a bare CR at the end under --lf", "a\nb\r", "", true, LineEndMode::kLf},
        {"a filter that changes a line under --lf", "a\nb \n", "ez", true, LineEndMode::kLf},
        {"a filter that runs and leaves the line under --lf", "xaby\n", "x", false, LineEndMode::kLf},
        {"CR LF lines that go out in runs under --lf", "a\r\nb\r\nc\r\n", "ez", true, LineEndMode::kLf},
        // Kept line ends: those of the first line, for every line after it.
        {"LF lines, kept", "a\nb\nc", "", false, LineEndMode::kKeep},
        {"CR LF lines, kept", "a\r\nb\r\nc", "", false, LineEndMode::kKeep},
        {"CR LF lines in runs, kept", "a\r\nb\r\nc\r\n", "ez", false, LineEndMode::kKeep},
        {"LF lines in runs, kept", "a\nb\nc\n", "ez", false, LineEndMode::kKeep},
        {"a CR LF after a first LF line, kept", "a\nb\r\n", "", true, LineEndMode::kKeep},
        {"an LF after a first CR LF line, kept", "a\r\nb\n", "", true, LineEndMode::kKeep},
        {"a line without line end, kept", "a", "", false, LineEndMode::kKeep},
    };
    ASSERT_TRUE(set_string_change(settings, "ab", "ab"));
    test::TempDir dir;
    for (const Row& r : rows) {
        settings.chain.letters = r.chain;
        settings.line_ends = r.line_ends;
        dir.write("in", r.input);
        int error = 0;
        const platform::FileHandle out = platform::create_for_writing(dir.file("out").c_str(), error);
        ASSERT_NE(platform::kNoFile, out);
        InputResult result;
        {
            Reporter reporter;
            OutputStream output(out, "out", true, reporter);
            FilterContext context(settings);
            RunOptions options;
            result = filter_input(dir.file("in"), output, context, RunContext{options, reporter});
        }
        EXPECT_EQ(r.changed, result.changed) << r.what;
        EXPECT_EQ(r.changed, dir.read("out") != r.input) << r.what;
        EXPECT_EQ(r.input.size(), result.bytes_in) << r.what;
        EXPECT_EQ(dir.read("out").size(), result.bytes_out) << r.what;
        EXPECT_TRUE(result.whole()) << r.what;
    }
    // What cannot be opened is no whole text.
    Reporter reporter;
    OutputStream output(platform::kNoFile, "out", false, reporter);
    FilterContext context(settings);
    const RunOptions options;
    ::testing::internal::CaptureStderr();
    const InputResult missing = filter_input(dir.file("missing"), output, context, RunContext{options, reporter});
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(missing.opened);
    EXPECT_FALSE(missing.whole());
}

}  // namespace
}  // namespace velm

// The sequential line loop and its writer in their steady state: once the
// buffers have grown to the input's lines, filtering more lines asks the
// allocator for nothing.

#include <gtest/gtest.h>

#include <string>

#include "common/filter_settings.h"
#include "common/messages.h"
#include "driver/run/line_loop.h"
#include "driver/loop/output_stream.h"
#include "replace/dictionary.h"
#include "replace/string_change.h"
#include "support/allocation_count.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::settings;

/// The allocator calls of one run of filter_input on the file name, with
/// the context of the run.
unsigned long calls_to_filter(const std::string& name, const std::string& out, FilterContext& context)
{
    Reporter reporter;
    RunOptions options;
    options.jobs = 1;
    int error = 0;
    const platform::FileHandle file = platform::create_for_writing(out.c_str(), error);
    EXPECT_NE(platform::kNoFile, file);
    OutputStream output(file, "out", true, reporter);
    test::start_counting_allocations();
    const InputResult result = filter_input(name, output, context, RunContext{options, reporter});
    const unsigned long calls = test::stop_counting_allocations();
    EXPECT_TRUE(result.whole());
    return calls;
}

TEST(LineLoopAllocation, MoreLinesOfTheSameKindAskTheAllocatorForNothingMore) {
    if (!test::allocations_counted())
        GTEST_SKIP() << "the allocator is counted only on the GNU C library without sanitizers";
    // Lines of every kind the loop treats apart: quiet runs, line ends to
    // normalise, Ctrl-Z, lines that filters change and that they leave,
    // lines longer than a read block, with and without work for the
    // filters. The first pass over them grows the buffers; four passes more
    // must ask for nothing more: the input's calls (its block, its line)
    // are the same for two passes and for six.
    std::string part;
    for (int i = 0; i < 3000; ++i) {
        part += "plain line " + std::to_string(i) + "\r\n";
        if (i % 7 == 0)
            part += "bare\tLF  \n";
        if (i % 11 == 0)
            part += "\x1b[1mbold\x1b[m a\bb \x81\x40 ab\x1a \r\n";
        if (i % 300 == 0)
            part += std::string(200000, i % 600 == 0 ? 'y' : '\t') + (i % 900 == 0 ? "\x1b[m ab\r" : "\r\n");
    }
    test::TempDir dir;
    dir.write("two", part + part);
    dir.write("six", part + part + part + part + part + part);
    ASSERT_TRUE(set_string_change(settings, "ab", "xyz"));
    settings.dictionary = std::make_shared<const Dictionary>(
        std::vector<ReplacementPair>{{"plain", "PLAIN"}, {"bold", "b"}, {"yy", "Y"}});
    for (const char* chain : {"", "e", "ebcjdz", "d", "wz", "x", "tl", "m", "D", "Dd"}) {
        settings.chain.letters = chain;
        settings.tab_width = 8;
        settings.line_length = 70;
        FilterContext context(settings);
        calls_to_filter(dir.file("two"), dir.file("out"), context);  // grows what the context keeps
        const unsigned long two = calls_to_filter(dir.file("two"), dir.file("out"), context);
        const unsigned long six = calls_to_filter(dir.file("six"), dir.file("out"), context);
        EXPECT_EQ(two, six) << "chain \"" << chain << "\"";
        EXPECT_GT(two, 0u) << "the count counts nothing";
    }
}

}  // namespace
}  // namespace velm

// The parallel line loop against the sequential one: an arbitrary chain on
// an arbitrary input, cut into chunks of a few bytes to a few hundred, with
// a small cap on the results, filtered by two to seven threads. Input: the
// chain length and its letters, the tab width and the line length (two
// bytes each), the two strings of an x pair, the entries of a dictionary
// (each behind a length byte), the chunk size, the cap (two bytes), the
// thread count, a byte whose low bit sends the output to /dev/full, then the
// input stream. Both loops must write the same bytes, report the same
// messages and give the same status, from a file and from standard input.
//
// Chains whose growth could take the output past a few MiB are shortened
// before the first letter that could, so that every run stays quick.

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/filter_settings.h"
#include "common/messages.h"
#include "driver/run/line_loop.h"
#include "driver/loop/output_stream.h"
#include "driver/threads/parallel_loop.h"
#include "fuzz_support.h"
#include "platform/environment.h"
#include "platform/file_io.h"
#include "replace/dictionary.h"
#include "replace/string_change.h"

using namespace velm;
using velm::fuzz::InputReader;
using velm::fuzz::kLetters;
using velm::fuzz::token;

namespace {

constexpr long double kGrowthBudget = 2.0L * 1024 * 1024;

/// The settings of the input being run.
FilterSettings settings;

/// The system's environment, with the loop's sizes of the input being run.
class SizedEnvironment : public platform::Environment {
public:
    platform::LoopSizes sizes;
    platform::LoopSizes loop_sizes() const override { return sizes; }
};

SizedEnvironment environment;

/// What one run of filter_input did.
struct Run {
    std::string out;
    std::string err;
    bool failed;
};

/// Runs filter_input with the given thread count on name ("" for standard
/// input, which then reads stdin_path), writing to a file or to /dev/full.
Run run_loop(uint16_t jobs, const std::string& name, const std::string& stdin_path, bool full)
{
    RunOptions options;
    options.jobs = jobs;
    Reporter reporter;
    const std::string& dir = fuzz::work_directory();
    const std::string out_path = full ? std::string("/dev/full") : dir + "/out";
    const std::string err_path = dir + "/err";
    int error = 0;
    const platform::FileHandle out = platform::create_for_writing(out_path.c_str(), error);
    FUZZ_CHECK(out != platform::kNoFile, "creating the output");
    {
        fuzz::RedirectedStreams quiet("/dev/null", err_path.c_str());
        if (!stdin_path.empty()) {
            const int fd = ::open(stdin_path.c_str(), O_RDONLY);
            FUZZ_CHECK(fd >= 0, "opening the input as standard input");
            ::dup2(fd, 0);
            ::close(fd);
        }
        FilterContext context(settings);
        OutputStream output(out, "out", true, reporter);
        filter_input(name, output, context, RunContext{options, reporter, environment});
        output.close();
    }
    Run run;
    run.out = full ? std::string() : fuzz::read_whole_file(out_path);
    run.err = fuzz::read_whole_file(err_path);
    run.failed = reporter.failed();
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader in(data, size);
    settings = FilterSettings();
    std::string letters;
    for (unsigned n = in.byte() % 17; n > 0; --n)
        letters.push_back(kLetters[in.byte() % (sizeof kLetters - 1)]);
    settings.tab_width = static_cast<int16_t>(1 + in.u16() % 32767);
    settings.line_length = static_cast<int16_t>(in.u16() % 32768);
    const std::string source = fuzz::up_to_nul(in.take(in.byte() % 16));
    const std::string destination = fuzz::up_to_nul(in.take(in.byte() % 64));
    const bool have_pair = set_string_change(settings, source, destination);
    std::vector<ReplacementPair> entries;
    for (unsigned n = in.byte() % 6; n > 0; --n) {
        ReplacementPair pair;
        pair.source = token(in, 4);
        pair.destination = token(in, 12);
        entries.push_back(pair);
    }
    settings.dictionary = std::make_shared<const Dictionary>(std::move(entries));

    platform::LoopSizes sizes;
    sizes.start = 1;
    sizes.probe = 0;
    sizes.least_filtered_percent = 0;
    sizes.least_gain = 0;
    sizes.chunk = 1 + in.byte() % 300;
    sizes.result_cap = 1 + in.u16() % 4096;
    const uint16_t jobs = static_cast<uint16_t>(2 + in.byte() % 6);
    const bool full = (in.byte() & 1) != 0;
    const std::string input = in.rest();

    // After a letter that can make line feeds, every byte may end a line of
    // its own, which C and R then pad.
    long double lines = static_cast<long double>(input.size()) + 1;
    long double longest = static_cast<long double>(input.size()) + lines;
    for (char letter : letters) {
        if (letter == 'x' && !have_pair)
            continue;
        longest = fuzz::grown(letter, longest, lines, settings);
        if (longest > kGrowthBudget)
            break;
        if (std::strchr("lmwWxD", letter) != nullptr)
            lines = longest;
        settings.chain.append(letter);
    }

    const std::string in_path = fuzz::work_directory() + "/in";
    fuzz::write_whole_file(in_path, input);
    environment.sizes = sizes;
    const int free_fd = fuzz::lowest_free_descriptor();
    for (const char* name : {"file", ""}) {
        const std::string from = *name != '\0' ? in_path : std::string();
        const std::string redirected = *name != '\0' ? std::string() : in_path;
        const Run sequential = run_loop(1, from, redirected, full);
        const Run parallel = run_loop(jobs, from, redirected, full);
        FUZZ_CHECK(sequential.out.size() == parallel.out.size(), "both loops write as many bytes");
        FUZZ_CHECK(sequential.out == parallel.out, "both loops write the same bytes");
        FUZZ_CHECK(sequential.err == parallel.err, "both loops report the same messages in the same order");
        FUZZ_CHECK(sequential.failed == parallel.failed, "both loops give the same status");
    }
    environment.sizes = platform::LoopSizes();
    FUZZ_CHECK(fuzz::lowest_free_descriptor() == free_fd, "the loops close what they open");
    return 0;
}

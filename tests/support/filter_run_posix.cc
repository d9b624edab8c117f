/*
 * Runs filter_input once over one input and gathers its result, the bytes of the output file, the
 * captured standard error and the reporter's failed flag in a Filtered. Options, reporter, output
 * stream and filter context are made anew for each run, while the shared environment and threads
 * are function statics, built at first use. What a test sets in that environment therefore reaches
 * later runs until reset_loop_environment() is called.
 */
#include "support/filter_run_posix.h"

#include <gtest/gtest.h>

#include "common/messages.h"
#include "driver/loop/output_stream.h"
#include "driver/run/run_context.h"
#include "filters/filter_context.h"
#include "platform/file_io.h"

namespace velm {
namespace test {

ErrorEnvironment& loop_environment()
{
    static ErrorEnvironment environment;
    return environment;
}

LoopThreads& loop_threads()
{
    static LoopThreads threads;
    return threads;
}

void reset_loop_environment()
{
    ErrorEnvironment& environment = loop_environment();
    environment.sizes = platform::LoopSizes();
    environment.read = nullptr;
    environment.thread_limit = ~0u;
    environment.failing_memory_request = 0;
    environment.tools_fail = false;
    // Zero disarms before_chunk_line, whatever fault_line and fault_in_turn hold.
    environment.fault_chunk = 0;
    environment.fault_line = 0;
    environment.fault_in_turn = false;
}

Filtered filter_with(const TempDir& dir, const std::string& in, uint16_t jobs, bool full,
                     platform::Environment* environment)
{
    RunOptions options;
    options.jobs = jobs;
    Reporter reporter;
    int error = 0;
    const std::string out_path = full ? "/dev/full" : dir.file("out");
    const platform::FileHandle out = platform::create_for_writing(out_path.c_str(), error);
    EXPECT_NE(platform::kNoFile, out);
    ::testing::internal::CaptureStderr();
    InputResult input_result;
    {
        // Made first in this block and so destroyed last: the time limit also covers the
        // destructors of the context and the output stream.
        const Watchdog watchdog(30, "filter_input of " + (in.empty() ? std::string("standard input") : in) +
                                        " with " + std::to_string(jobs) + " threads");
        OutputStream output(out, "out", true, reporter);
        FilterContext context(settings);
        const RunContext run = environment != nullptr
                                   ? RunContext{options, reporter, *environment}
                                   : RunContext{options, reporter, loop_environment(), &loop_threads()};
        // An empty name is passed on unjoined, because it stands for standard input.
        input_result = filter_input(in.empty() ? in : dir.file(in), output, context, run);
    }
    Filtered result;
    result.result = input_result;
    result.err = ::testing::internal::GetCapturedStderr();
    result.out = full ? "" : dir.read("out");
    result.failed = reporter.failed();
    return result;
}

}  // namespace test
}  // namespace velm

#include "driver/threads/chunk_pool.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <string>
#include <thread>

#include "common/filter_settings.h"
#include "common/messages.h"
#include "driver/threads/chunk_reader.h"
#include "driver/threads/chunk_sink.h"
#include "driver/run/line_loop.h"
#include "driver/loop/loop_policy.h"
#include "driver/loop/output_stream.h"
#include "driver/threads/parallel_loop.h"
#include "driver/run/run_context.h"
#include "support/allocation_count.h"
#include "support/filter_run_posix.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::filter_with;
using test::Filtered;
using test::settings;

/// Sizes that give an input to the threads from its first byte, whatever
/// it holds and however fast the machine is, in chunks of chunk bytes.
platform::LoopSizes threads_from_the_start(size_t chunk)
{
    platform::LoopSizes sizes;
    sizes.start = 1;
    sizes.probe = 0;
    sizes.least_filtered_percent = 0;
    sizes.least_gain = 0;
    sizes.chunk = chunk;
    return sizes;
}

/// Runs what in a thread of its own and waits for it at most limit; a run
/// that does not end by then fails the test binary at once with a message,
/// as a thread that hangs cannot be ended.
template <class Function>
void within(std::chrono::seconds limit, const std::string& what, Function function)
{
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread runner([&] {
        try {
            function();
            ended.set_value();
        } catch (...) {
            ended.set_exception(std::current_exception());
        }
    });
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s did not end within %lld s: the threaded loop hangs\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
    done.get();
}

/// A fault put into the threads of the loop for one run.
enum class Fault {
    kNone,
    kFilterThrows,          ///< the filter of one chunk throws std::bad_alloc
    kThrowsInWritersTurn,   ///< the writer's filter throws as it finishes a chunk, after its first line
    kEveryChunkThrows,      ///< the first chunk's filter throws: all goes to the writer
    kNoChunkMemory,         ///< memory for a chunk runs out
    kNoChunkMemoryAtOnce,   ///< the first chunk's memory runs out
    kNoThreadStarts,        ///< the pool cannot start a thread
    kOneThreadStarts,       ///< only one of the threads starts
};

/// The thread of chunk number (1 the first) throws std::bad_alloc before
/// its line with the index line, once; 0 throws in none. With
/// in_writers_turn, the first chunk from number on that the writer finishes
/// in its turn while the threads run throws, line lines after the writer
/// began it.
void throw_in_chunk(uint64_t number, size_t line, bool in_writers_turn = false)
{
    test::ErrorEnvironment& environment = test::loop_environment();
    environment.fault_line = line;
    environment.fault_in_turn = in_writers_turn;
    environment.fault_chunk = number;
}

void put(Fault fault)
{
    throw_in_chunk(0, 0);
    test::loop_environment().failing_memory_request = 0;
    test::loop_environment().thread_limit = ~0u;
    switch (fault) {
    case Fault::kNone:
        break;
    case Fault::kFilterThrows:
        throw_in_chunk(7, 3);
        break;
    case Fault::kThrowsInWritersTurn:
        throw_in_chunk(1, 1, true);
        break;
    case Fault::kEveryChunkThrows:
        throw_in_chunk(1, 0);
        break;
    case Fault::kNoChunkMemory:
        test::loop_environment().failing_memory_request = 6;
        break;
    case Fault::kNoChunkMemoryAtOnce:
        test::loop_environment().failing_memory_request = 1;
        break;
    case Fault::kNoThreadStarts:
        test::loop_environment().thread_limit = 0;
        break;
    case Fault::kOneThreadStarts:
        test::loop_environment().thread_limit = 1;
        break;
    }
}

TEST(ChunkPool, EveryFailureOfTheThreadsEndsAsTheSequentialLoopWithoutHanging) {
    // Short chunks of tab lines that d makes longer, some so long that
    // their thread gives the chunk up to the writer, after the lines before
    // them (370 tabs) or at the chunk's start (10,000); a fault in a thread,
    // in the writer as it finishes such a chunk, in the chunk memory, in
    // starting the threads, or in the output. Whatever fails, the run ends
    // with the bytes, messages and status of one thread, no byte twice or
    // missing, and the threads hand their work back instead of giving up
    // the run.
    platform::LoopSizes sizes = threads_from_the_start(509);
    sizes.result_cap = 3000;
    test::loop_environment().sizes = sizes;
    std::string input;
    for (int i = 0; input.size() < 400000; ++i)
        input += std::string(i % 120 == 119 ? 10000 : i % 40 == 20 ? 370 : 1 + i % 5, '\t') + "line " +
                 std::to_string(i) + (i % 7 == 0 ? "\r\n" : "\n");
    test::TempDir dir;
    dir.write("in", input);
    settings.chain.letters = "d";

    struct Row {
        const char* what;
        Fault fault;
        bool full;  ///< the output fails
        bool takes_over;  ///< this thread takes the rest over
    };
    const Row rows[] = {
        {"no fault", Fault::kNone, false, false},
        {"a filter that throws", Fault::kFilterThrows, false, true},
        {"the writer's filter throws as it finishes a chunk", Fault::kThrowsInWritersTurn, false, true},
        {"the first chunk's filter throws", Fault::kEveryChunkThrows, false, true},
        {"no memory for a chunk", Fault::kNoChunkMemory, false, true},
        {"no memory for the first chunk", Fault::kNoChunkMemoryAtOnce, false, true},
        {"the pool cannot start a thread", Fault::kNoThreadStarts, false, false},
        {"the pool starts one thread of four", Fault::kOneThreadStarts, false, false},
        {"the writer fails", Fault::kNone, true, false},
        {"the writer fails and the first chunk's filter throws", Fault::kEveryChunkThrows, true, true},
    };
    for (const Row& row : rows) {
        put(Fault::kNone);
        const Filtered sequential = filter_with(dir, "in", 1, row.full);
        put(row.fault);
        const uint64_t taken_before = test::loop_environment().inputs_taken_over.load();
        const uint64_t chunks_before = test::loop_environment().chunks_written.load();
        Filtered threaded;
        within(std::chrono::seconds(20), row.what, [&] { threaded = filter_with(dir, "in", 4, row.full); });
        put(Fault::kNone);
        EXPECT_TRUE(sequential.out == threaded.out) << row.what;
        if (row.full)
            EXPECT_EQ("velm: write error: out: No space left on device\n", threaded.err) << row.what;
        else
            EXPECT_GT(threaded.out.size(), input.size() * 2) << row.what;
        EXPECT_EQ(sequential.err, threaded.err) << row.what;
        EXPECT_EQ(sequential.failed, threaded.failed) << row.what;
        EXPECT_EQ(sequential.result.bytes_in, threaded.result.bytes_in) << row.what;
        EXPECT_EQ(sequential.result.bytes_out, threaded.result.bytes_out) << row.what;
        EXPECT_EQ(sequential.result.changed, threaded.result.changed) << row.what;
        EXPECT_EQ(row.takes_over, test::loop_environment().inputs_taken_over.load() != taken_before) << row.what;
        // Once the output failed, the input is read no further.
        EXPECT_GT(test::loop_environment().chunks_written.load() - chunks_before, row.full ? 0u : 15u) << row.what;
    }
    test::reset_loop_environment();
}

/// The threads of this process now, or 0 where /proc does not list them.
size_t threads_now()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    size_t count = 0;
    while (const dirent* entry = ::readdir(tasks))
        count += entry->d_name[0] != '.';
    ::closedir(tasks);
    return count;
}

TEST(ChunkPool, ThreadsWhoseToolsCannotBeMadeEndBeforeTheWriterTakesTheInputOver) {
    // Memory that runs out after the threads started, while their tools are
    // made: the writer filtered the input alone while the idle threads kept
    // their stacks, chunks and tools, so that under an address-space limit
    // the writer ran out of memory too and the run ended with most of the
    // input unwritten. The threads end first; the bytes and messages are
    // those of one thread.
    if (threads_now() == 0)
        GTEST_SKIP() << "/proc/self/task lists no threads here";
    test::loop_environment().sizes = threads_from_the_start(509);
    std::string input;
    for (int i = 0; input.size() < 100000; ++i)
        input += std::string(1 + i % 5, '\t') + "line " + std::to_string(i) + "\n";
    test::TempDir dir;
    dir.write("in", input);
    settings.chain.letters = "d";
    put(Fault::kNone);
    const Filtered sequential = filter_with(dir, "in", 1);
    const Filtered threaded = filter_with(dir, "in", 4);
    EXPECT_TRUE(sequential.out == threaded.out);
    const size_t with_threads = threads_now();
    test::loop_environment().tools_fail = true;
    Filtered alone;
    within(std::chrono::seconds(20), "tools that cannot be made", [&] { alone = filter_with(dir, "in", 4); });
    test::loop_environment().tools_fail = false;
    EXPECT_LT(threads_now(), with_threads) << "the threads outlived the tools they could not be given";
    EXPECT_TRUE(sequential.out == alone.out);
    EXPECT_EQ(sequential.err, alone.err);
    EXPECT_EQ(sequential.failed, alone.failed);
    test::reset_loop_environment();
}

TEST(ChunkPool, ChunksThatHoldPiecesOfALongLineAreFilteredByTheWriter) {
    // Two lines of two pieces and a bit, between short lines, with a budget
    // whose share holds a piece: the threads filtered the pieces each with a
    // copy of its own, so that the memory of a long line grew with the
    // threads. Every chunk that holds a piece (ending inside its line, or
    // beginning there) goes to the writer, the short lines stay with the
    // threads, and the bytes and messages are those of one thread.
    platform::LoopSizes sizes = threads_from_the_start(policy::kChunkSize);
    sizes.budget = 1024u << 20;
    test::loop_environment().sizes = sizes;
    std::string shorts;
    for (int i = 0; shorts.size() < 3 * policy::kChunkSize; ++i)
        shorts += "a  line " + std::to_string(i) + "\n";
    std::string input = shorts;
    for (int i = 0; i < 2; ++i)
        input += std::string(2 * kLinePieceSize + 1000, 'x') + " \n" + shorts;
    test::TempDir dir;
    dir.write("in", input);
    settings.chain.letters = "z";
    const Filtered sequential = filter_with(dir, "in", 1);
    const uint64_t by_writer = test::loop_environment().chunks_filtered_by_writer.load();
    const Filtered threaded = filter_with(dir, "in", 4);
    EXPECT_TRUE(sequential.out == threaded.out);
    EXPECT_EQ(sequential.err, threaded.err);
    // Two chunks a line: its first piece, and its second with the rest of
    // it and the short lines after it, which a read of a piece and a chunk
    // reaches.
    EXPECT_EQ(4u, test::loop_environment().chunks_filtered_by_writer.load() - by_writer);
    test::reset_loop_environment();
}

TEST(ChunkPool, ALineOverItsThreadsShareOfTheBudgetIsFilteredByTheWriterInItsTurn) {
    // A budget of 256 KiB leaves each of four threads about 31 KiB for its
    // line: the lines of 10,000 TABs that d makes 80 KB long go to the
    // writer's thread in their turn, the rest stays with the threads, and
    // the bytes, messages and status are those of one thread.
    platform::LoopSizes sizes = threads_from_the_start(509);
    sizes.budget = 256 << 10;
    test::loop_environment().sizes = sizes;
    std::string input;
    for (int i = 0; input.size() < 400000; ++i)
        input += std::string(i % 120 == 119 ? 10000 : 1 + i % 5, '\t') + "line " + std::to_string(i) + "\n";
    test::TempDir dir;
    dir.write("in", input);
    settings.chain.letters = "d";
    put(Fault::kNone);
    const Filtered sequential = filter_with(dir, "in", 1);
    const uint64_t by_writer = test::loop_environment().chunks_filtered_by_writer.load();
    const uint64_t taken_before = test::loop_environment().inputs_taken_over.load();
    Filtered threaded;
    within(std::chrono::seconds(20), "lines over their share", [&] { threaded = filter_with(dir, "in", 4); });
    EXPECT_TRUE(sequential.out == threaded.out);
    EXPECT_EQ(sequential.err, threaded.err);
    EXPECT_EQ(sequential.failed, threaded.failed);
    EXPECT_EQ(sequential.result.bytes_in, threaded.result.bytes_in);
    EXPECT_GE(test::loop_environment().chunks_filtered_by_writer.load() - by_writer, 20u);
    EXPECT_EQ(taken_before, test::loop_environment().inputs_taken_over.load());
    test::reset_loop_environment();
}

TEST(ChunkPool, MoreChunksOfTheSameKindAskTheAllocatorForNothingMore) {
    if (!test::allocations_counted())
        GTEST_SKIP() << "the allocator is counted only on the GNU C library without sanitizers";
    // The threads' chunk, line, scratch and result buffers live as long as
    // the pool, and the writer and the output ask for nothing per chunk:
    // once a first input grew them, an input of two parts and one of six
    // parts of the same lines make the same calls (those of an input, none
    // of a chunk), although the second has three times the chunks; also
    // where every result passes the cap and the writer finishes its chunk,
    // and where the output writes LF line ends.
    struct Row {
        const char* what;
        size_t cap;
        bool lf;
    };
    const Row rows[] = {
        {"results kept", policy::kResultCap, false},
        {"results past the cap", 512, false},
        {"LF line ends", policy::kResultCap, true},
    };
    std::string part;
    for (int i = 0; i < 12000; ++i) {
        part += "\tline " + std::to_string(i) + "  \r\n";
        if (i % 7 == 0)
            part += "\x1b[1mbold\x1b[m\ta\bb \x81\x40 ab\x1a\n";
    }
    settings.chain.letters = "ebcjdz";
    test::TempDir dir;
    for (const Row& row : rows) {
        platform::LoopSizes sizes = threads_from_the_start(8192);
        sizes.result_cap = row.cap;
        test::loop_environment().sizes = sizes;
        settings.line_ends = row.lf ? LineEndMode::kLf : LineEndMode::kCrLf;
        const auto calls_for = [&](int parts) {
            std::string input;
            for (int i = 0; i < parts; ++i)
                input += part;
            dir.write("in", input);
            RunOptions options;
            options.jobs = 4;
            Reporter reporter;
            int error = 0;
            const platform::FileHandle out = platform::create_for_writing(dir.file("out").c_str(), error);
            EXPECT_NE(platform::kNoFile, out);
            OutputStream output(out, "out", true, reporter);
            output.write_lf_line_ends(row.lf);
            FilterContext context(settings);
            const uint64_t chunks_before = test::loop_environment().chunks_written.load();
            test::start_counting_allocations();
            filter_input(dir.file("in"), output, context,
                         RunContext{options, reporter, test::loop_environment(), &test::loop_threads()});
            const unsigned long calls = test::stop_counting_allocations();
            EXPECT_GT(test::loop_environment().chunks_written.load() - chunks_before, static_cast<uint64_t>(parts) * 5) << row.what;
            EXPECT_FALSE(reporter.failed()) << row.what;
            return calls;
        };
        calls_for(6);
        const unsigned long two = calls_for(2);
        const unsigned long six = calls_for(6);
        EXPECT_EQ(two, six) << row.what;
    }
    settings.line_ends = LineEndMode::kCrLf;
    test::reset_loop_environment();
}

}  // namespace
}  // namespace velm

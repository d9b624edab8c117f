#include "driver/threads/parallel_loop.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "common/messages.h"
#include "driver/threads/chunk_pool.h"
#include "driver/threads/chunk_reader.h"
#include "driver/threads/chunk_sink.h"
#include "driver/loop/line_pass.h"
#include "driver/loop/output_stream.h"
#include "replace/dictionary.h"

namespace velm {

namespace {

/// Writes, in this thread, what the pool left: the chunks from job.written
/// on (their results, and the rest of those left to finish filtered here
/// from where they stopped), then the rest of the input, with the memory of
/// one thread as the sequential loop has it.
void finish_in_this_thread(ChunkJob& job, std::vector<Chunk>& chunks)
{
    LineSteps steps;
    for (; job.written != job.next_chunk; ++job.written) {
        Chunk& chunk = chunks[job.written % chunks.size()];
        write_chunk(job, job.settings, chunk, ChunkFiltering::kAlone, *job.writer_context, *job.writer_line, steps);
        job.environment.loop_event(platform::LoopEvent::chunk_written);
        chunk.input.clear();
        chunk.state = Chunk::kToRead;
        // One chunk is all this thread reads into from here on.
        if (&chunk != &chunks[0]) {
            chunk.input.release();
            chunk.made.release();
        }
    }
    Chunk& chunk = chunks[0];
    for (;;) {
        // Someone may wait for the output before giving more of an input
        // that is no regular file.
        if (!job.regular)
            job.output.flush();
        if (job.output.failed())
            break;  // the input is read no further
        const ChunkReader::Got got = job.reader.read(chunk.input, chunk.ends, true);
        if (got == ChunkReader::kEnd)
            break;
        if (got == ChunkReader::kNoMemory)
            throw std::bad_alloc();
        filter_chunk(ChunkFiltering::kAlone, job, job.settings, chunk, 0, *job.writer_context, *job.writer_line, steps);
        job.environment.loop_event(platform::LoopEvent::chunk_written);
    }
    chunk.input.clear();
}

/// The threads of jobs whose tables for a dictionary (each thread's own, as
/// large as the dictionary, measured in the context of the loop that read the
/// input so far) fit in half the budget, one at least: with a dictionary of
/// a million entries every thread held some 45 MB more.
unsigned threads_in_budget(const FilterContext& context, unsigned jobs, size_t budget)
{
    const size_t each = dictionary_storage_size(context);
    if (each == 0)
        return jobs;
    const size_t fit = budget / 2 / each;
    return fit >= jobs ? jobs : fit > 0 ? static_cast<unsigned>(fit) : 1u;
}

}  // namespace

ParallelSizes parallel_sizes(const platform::Environment& environment)
{
    const platform::LoopSizes set = environment.loop_sizes();
    ParallelSizes sizes;
    sizes.start = set.start.value_or(sizes.start);
    sizes.probe = set.probe.value_or(sizes.probe);
    sizes.least_filtered_percent = set.least_filtered_percent.value_or(sizes.least_filtered_percent);
    sizes.least_gain = set.least_gain.value_or(sizes.least_gain);
    sizes.chunk = set.chunk.value_or(sizes.chunk);
    sizes.result_cap = set.result_cap.value_or(sizes.result_cap);
    sizes.chunks_per_thread = set.chunks_per_thread.value_or(sizes.chunks_per_thread);
    sizes.budget = set.budget.value_or(sizes.budget);
    return sizes;
}

LoopThreads::LoopThreads() = default;

LoopThreads::~LoopThreads() = default;

ChunkPool* LoopThreads::pool_of(unsigned threads, platform::Environment& environment)
{
    if (!pool_ || pool_->asked() != threads || pool_->threads() < threads || environment_ != &environment) {
        pool_.reset();
        try {
            pool_.reset(new ChunkPool(threads, environment));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        environment_ = &environment;
    }
    return pool_.get();
}

void LoopThreads::end() { pool_.reset(); }

void filter_in_parallel(platform::FileHandle input, bool regular, const unsigned char* first, size_t first_size,
                        OutputStream& output, InputReports& reports, FilterContext& context, LineBuffer& line,
                        uint16_t jobs, platform::Environment& environment, LoopThreads& threads)
{
    // The threads' contexts are made for the job's settings, and take the
    // input's line ends from them: kept line ends are given as the form that
    // the first line chose.
    FilterSettings resolved;
    if (context.settings.line_ends == LineEndMode::kKeep) {
        resolved = context.settings;
        resolved.line_ends = context.lf_line_ends ? LineEndMode::kLf : LineEndMode::kCrLf;
    }
    const FilterSettings& settings =
        context.settings.line_ends == LineEndMode::kKeep ? resolved : context.settings;
    const ParallelSizes sizes = parallel_sizes(environment);
    ChunkReader reader(input, regular, sizes.chunk, environment);
    if (!reader.put_back(first, first_size))
        throw std::bad_alloc();
    ChunkJob job(reader, regular, output, reports, settings, sizes.result_cap, environment);
    job.writer_context = &context;
    job.writer_line = &line;
    job.chunk_size = sizes.chunk;
    // Handed over inside a line in pieces: its next piece is the writer's.
    job.inside_line = context.pieces_written != 0;
    ChunkPool* pool = threads.pool_of(threads_in_budget(context, jobs, sizes.budget), environment);
    std::vector<Chunk> own;  // when the pool has none
    if (pool != nullptr) {
        try {
            pool->prepare(sizes.chunks_per_thread, sizes.chunk);
            pool->make_tools(job);
        } catch (const std::bad_alloc&) {
            // The threads, their stacks and what was prepared for them end
            // here, so that this thread has the memory of a run in one
            // thread; the next input starts them again.
            threads.end();
            pool = nullptr;
        }
    }
    environment.threads_of_input(pool != nullptr ? pool->threads() : 0);
    if (pool == nullptr)
        own.resize(1);
    std::vector<Chunk>& chunks = pool != nullptr ? pool->chunks() : own;
    if (pool != nullptr && pool->threads() > 0) {
        // The chunks in flight hold about a chunk of input each, and their
        // results twice that, whatever the lines are like: a chunk that holds
        // a long line counts for many, and a thread whose result would grow
        // past what may wait waits for the writer to take some off first.
        // All of it counts against the budget, and so does room for the
        // writer's own line and work area at the ceiling; what is left is
        // shared among the threads' lines and work areas (64 KiB each at
        // least).
        job.held_limit = std::min(chunks.size() * sizes.chunk, sizes.budget / 4);
        job.buffered_limit = std::min(2 * chunks.size() * sizes.chunk, sizes.budget / 4);
        const size_t writer = 2 * (kLineCeiling + 1);
        const size_t taken = job.held_limit + job.buffered_limit + writer;
        const size_t left = sizes.budget > taken ? sizes.budget - taken : 0;
        job.buffer_limit = std::max<size_t>(left / pool->threads() / 2, 64 << 10);
        pool->run(job);
        if (job.gave_up) {
            // A thread could not go on: the threads end, so that
            // this one has the memory of a run in one thread (their stacks
            // too), and the next input starts them again.
            environment.loop_event(platform::LoopEvent::input_taken_over);
            own = std::move(pool->chunks());
            threads.end();
            pool = nullptr;
        }
    }
    std::vector<Chunk>& left = pool != nullptr ? pool->chunks() : own;
    // What the threads left (all of it when none could start).
    finish_in_this_thread(job, left);
    reports.result.read_error = reader.error();
    if (reader.error() != 0)
        reports.reporter.error("read error: %s: %s", reports.name, platform::error_text(reader.error()).c_str());
}

}  // namespace velm

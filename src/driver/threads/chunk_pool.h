#ifndef VELM_DRIVER_THREADS_CHUNK_POOL_H
#define VELM_DRIVER_THREADS_CHUNK_POOL_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/filter_settings.h"
#include "driver/threads/chunk_reader.h"
#include "driver/threads/chunk_sink.h"

// The threads of the threaded line loop, kept from input to input: they read
// chunks in turn and filter them, and the thread that runs an input, the
// writer, writes the results in input order. Only the writer touches the
// output and the reports.

namespace velm {

class PoolThread;

/// One input that the pool filters.
struct ChunkJob : ChunkShared {
    ChunkJob(ChunkReader& chunk_reader, bool is_regular, OutputStream& out, InputReports& input_reports,
             const FilterSettings& run_settings, size_t result_cap, platform::Environment& environment)
        : ChunkShared(out, input_reports, result_cap, environment),
          reader(chunk_reader),
          regular(is_regular),
          settings(run_settings)
    {
    }

    ChunkReader& reader;
    const bool regular;  ///< else the output is flushed whenever the writer waits
    const FilterSettings& settings;
    /// What the writer's own thread filters with, for the chunks it filters
    /// itself: the context and line of the run, which the sequential loop
    /// used before, so that one thread never holds a second set of them
    /// (a dictionary's work area is as large as the dictionary).
    FilterContext* writer_context = nullptr;
    LineBuffer* writer_line = nullptr;
    size_t held_limit = 0;  ///< no chunk is read while this many input bytes wait
    size_t chunk_size = 0;  ///< the bytes read for a chunk

    // Under the pool's lock, as are the chunks' states.
    bool reading = true;       ///< more chunks may come
    bool reader_busy = false;  ///< a thread reads a chunk
    uint64_t next_chunk = 0;   ///< chunks read
    uint64_t written = 0;      ///< chunks written
    size_t held = 0;           ///< input bytes of the chunks read and not yet written
    bool gave_up = false;      ///< a thread could not go on: memory ran out, or its filter threw
    bool inside_line = false;  ///< the last chunk read ends inside its line
};

/// The threads, the chunks they fill, and the order in which they are
/// written. A chunk goes from to-read to filtering (read and filtered by one
/// thread) to to-write (its result kept whole) and back to to-read once the
/// writer wrote it. While too many result bytes wait, a thread waits for the
/// writer to take some off before its result grows on, unless its chunk is
/// the writer's next. A thread that stops before a line (its result would
/// pass the cap, the line its share of memory) leaves the chunk to finish: the
/// writer writes the lines it has and filters the rest itself, in the
/// chunk's turn. A chunk that holds a piece of a longer line is left to
/// finish from its start. Where a thread cannot go on (memory ran out, its
/// filter threw) it leaves its chunk to finish too, and reading ends: the
/// writer's thread takes the rest over once the threads ended, with the
/// memory of one thread.
class ChunkPool {
public:
    /// Starts up to threads threads, as many as the environment lets start;
    /// with fewer (none, even), the rest of the work stays with the writer.
    /// The environment is told of the chunks and makes the faults of tests.
    ChunkPool(unsigned threads, platform::Environment& environment);
    ~ChunkPool();
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    size_t threads() const { return threads_.size(); }
    /// The thread count the pool was made for.
    unsigned asked() const { return asked_; }

    /// The chunks; room for per_thread for every thread (at least one) is
    /// made by prepare, before run, each with room for chunk_size bytes of
    /// input and of result where memory allows: a buffer that grows while
    /// the threads run moves its pages, which stops every core the threads
    /// run on.
    std::vector<Chunk>& chunks() { return chunks_; }
    void prepare(size_t per_thread, size_t chunk_size);

    /// Makes each thread's tools for the job's settings, so that the threads
    /// allocate nothing for them once the job runs; throws std::bad_alloc.
    /// Called for every job before run.
    void make_tools(ChunkJob& job);

    /// Filters the job's chunks and writes them in order, up to the end of
    /// the input or, once a thread could not go on, the first chunk left to
    /// finish. Returns once no thread touches the job; job.written tells the
    /// chunks written, and those from there to job.next_chunk are to write or
    /// to finish in chunks().
    void run(ChunkJob& job);

private:
    bool can_read(const ChunkJob& job) const
    {
        return job.reading && !job.reader_busy && job.next_chunk - job.written < chunks_.size() &&
               job.held < job.held_limit;
    }
    /// No thread reads or filters a chunk of the job.
    bool idle(const ChunkJob& job) const;
    void work(size_t index);
    /// Ends reading and waits until no thread touches the job.
    void stop(ChunkJob& job, std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable work_;    // for threads: a chunk may be read, or the end
    std::condition_variable writer_;  // for the writer: a chunk changed
    platform::Environment& environment_;
    ChunkJob* job_ = nullptr;
    bool shutdown_ = false;
    std::vector<Chunk> chunks_;
    std::vector<std::unique_ptr<FilterTools>> tools_;  // one for each thread
    LineSteps writer_steps_;  // for the chunks the writer finishes
    unsigned asked_;
    std::vector<std::unique_ptr<PoolThread>> threads_;
};

}  // namespace velm

#endif

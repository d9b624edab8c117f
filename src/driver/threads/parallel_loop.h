#ifndef VELM_DRIVER_THREADS_PARALLEL_LOOP_H
#define VELM_DRIVER_THREADS_PARALLEL_LOOP_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/byte_buffer.h"
#include "common/filter_settings.h"
#include "driver/threads/chunk_reader.h"
#include "driver/loop/loop_policy.h"
#include "filters/filter_context.h"
#include "platform/environment.h"
#include "platform/file_io.h"

namespace velm {

class ChunkPool;
class OutputStream;
struct InputReports;

/// The sizes the parallel line loop works with: the loop's own, or those
/// the run's environment sets (tests make them small, so that a small input
/// makes many chunks).
struct ParallelSizes {
    /// An input takes more threads once it is known to hold this many bytes:
    /// a regular file of this size from its start, any other input once reads
    /// in a row found this many bytes waiting.
    size_t start = policy::kHandOverBytes;
    /// A regular file of at least start bytes is filtered in one thread for
    /// this many bytes first, to see how much of it goes through filters
    /// (0: the threads take it from its start).
    size_t probe = policy::kFirstLook;
    /// The threads take over only where at least this percentage of the
    /// input bytes seen went through a filter: lines that no filter needs go
    /// out as they came, at the speed of a copy, which threads do not beat.
    unsigned least_filtered_percent = policy::kLeastFilteredPercent;
    /// The threads take over only where the sequential loop's clock says
    /// they make the rest this many times as fast (0: whatever it says, so
    /// that tests take the threads however fast the machine is).
    double least_gain = policy::kLeastThreadGain;
    /// The bytes read for a chunk before it is cut after its last LF.
    size_t chunk = policy::kChunkSize;
    /// A chunk whose result would grow past this is given up at that line:
    /// the writer filters the rest, straight to the output.
    size_t result_cap = policy::kResultCap;
    /// Chunks read but not yet written, for each thread.
    size_t chunks_per_thread = policy::kChunksPerThread;
    /// The memory the threads may fill (see policy::kMemoryBudget).
    size_t budget = policy::kMemoryBudget;
};

/// The sizes of a run in the environment: the loop's own, where it sets
/// none.
ParallelSizes parallel_sizes(const platform::Environment& environment);

/// The threads of a run, kept from input to input: the pool is made the
/// first time an input takes threads, and again when the thread count
/// changes, after it was ended, or when it could not start every thread.
class LoopThreads {
public:
    LoopThreads();
    ~LoopThreads();
    LoopThreads(const LoopThreads&) = delete;
    LoopThreads& operator=(const LoopThreads&) = delete;

    /// The pool for threads threads in the environment; null when it
    /// cannot be made.
    ChunkPool* pool_of(unsigned threads, platform::Environment& environment);
    /// Ends the pool's threads, their stacks and what they hold.
    void end();

private:
    std::unique_ptr<ChunkPool> pool_;
    platform::Environment* environment_ = nullptr;  ///< of the pool
};

/// Filters the rest of an open input with jobs threads into the output,
/// giving exactly the bytes, reports and read error of the sequential line
/// loop: first the first_size bytes at first, which were read already and
/// begin a line or a piece, then the rest of the input. The input is cut
/// into chunks after an LF (see ChunkReader); each thread filters the chunks
/// it reads with a context of its own, and this thread writes the results in
/// input order: only this thread touches the output and reports. Of a chunk
/// that a thread gave up (its result would pass the cap, or a line its share
/// of memory) this thread writes the lines the thread filtered and filters
/// the rest itself. When the input is no regular file (regular is false), each
/// read gives its whole lines to a chunk at once and the output is flushed
/// whenever this thread waits for the next result. After a write error the
/// input is read no further. When
/// a thread cannot finish its chunk (memory ran out, a filter threw) or no
/// thread starts, this thread takes the rest over as the sequential loop
/// would, and what that throws comes through (std::bad_alloc when memory ran
/// out for a chunk). This thread filters with context and line, those of
/// the sequential loop that read the input so far, and the threads end
/// before it takes over, so that it has the memory of a run in one thread.
/// Adds the bytes it gave as lines, whether a line changed and the read
/// error to reports. The threads are those of the run, and the input is
/// read, and the threads started, through its environment, which is told
/// what the threads did.
void filter_in_parallel(platform::FileHandle input, bool regular, const unsigned char* first, size_t first_size,
                        OutputStream& output, InputReports& reports, FilterContext& context, LineBuffer& line,
                        uint16_t jobs, platform::Environment& environment, LoopThreads& threads);

}  // namespace velm

#endif

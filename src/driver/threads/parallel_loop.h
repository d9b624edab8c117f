#ifndef VELM_DRIVER_THREADS_PARALLEL_LOOP_H
#define VELM_DRIVER_THREADS_PARALLEL_LOOP_H

#include <cstddef>
#include <cstdint>

#include "common/byte_buffer.h"
#include "common/filter_settings.h"
#include "driver/threads/chunk_reader.h"
#include "driver/loop/loop_policy.h"
#include "filters/filter_context.h"
#include "platform/file_io.h"

namespace velm {

class OutputStream;
struct InputReports;

/// The sizes the parallel line loop works with. Tests make them small, so
/// that a small input makes many chunks.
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

/// The sizes in use.
ParallelSizes parallel_sizes();

/// Sets the sizes (for tests); the threads of the next input use them.
void set_parallel_sizes(const ParallelSizes& sizes);

/// Makes the parallel loop read with read (for tests: one that fails
/// midway); null puts platform::read_bytes back.
void set_parallel_read(platform::ReadFunction read);

/// The read the parallel loop makes.
platform::ReadFunction parallel_read();

/// The chunks the parallel loop has written since the program started (for
/// tests that check it ran).
uint64_t parallel_chunks_written();

/// The inputs whose rest the calling thread took over from the threads
/// since the program started, because one of them could not go on (for
/// tests).
uint64_t parallel_inputs_taken_over();

/// The threads that filtered the last input the threads took (for tests):
/// as many as asked for, or fewer where the system gave no more or each
/// thread's tables for a dictionary would not fit in half the budget.
size_t parallel_threads_of_last_input();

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
/// error to reports.
void filter_in_parallel(platform::FileHandle input, bool regular, const unsigned char* first, size_t first_size,
                        OutputStream& output, InputReports& reports, FilterContext& context, LineBuffer& line,
                        uint16_t jobs);

}  // namespace velm

#endif

#ifndef VELM_DRIVER_THREADS_CHUNK_SINK_H
#define VELM_DRIVER_THREADS_CHUNK_SINK_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/byte_buffer.h"
#include "common/filter_settings.h"
#include "driver/threads/chunk_reader.h"
#include "driver/loop/line_pass.h"
#include "driver/loop/loop_policy.h"
#include "filters/filter_context.h"
#include "platform/environment.h"

// One chunk of the threaded line loop between its reading and its writing,
// and the sink it is filtered into: a thread keeps the result with the
// reports at their places; the writer writes them in input order, and
// filters itself what a thread gave up.

namespace velm {

class OutputStream;
class PieceReader;
struct InputReports;

/// A chunk and its result. Its state tells what happens to it next, and
/// who may touch it: the thread that filters it, or the writer.
struct Chunk {
    enum State {
        kToRead,     ///< empty: the next thread that reads fills it
        kFiltering,  ///< a thread reads it and filters it into its result
        kToWrite,    ///< filtered whole: the writer writes its result
        kToFinish,   ///< given up at stopped_at: the writer writes its result, then filters the rest itself
    };
    /// A run of the result: bytes of the chunk itself (a line that went out
    /// as it came) or of the bytes the filters made.
    struct Segment {
        size_t offset;  ///< in input or in made
        size_t length;
        bool made;
    };
    /// A report that the sequential loop makes before the result's bytes from
    /// offset on.
    struct Report {
        enum Kind : unsigned char { kPieces, kCut };
        size_t offset;
        Kind kind;
        LineCut cut;  ///< for kCut: where and why
    };

    State state = kToRead;
    uint64_t number = 0;  ///< of the input's chunks, the first 1
    /// How its last bytes end: with their line, or as a piece of a longer
    /// one, cut at the piece size or where memory ran out for more of it.
    PieceEnd ends = PieceEnd::kLineEnd;
    /// For kToFinish: the input bytes the result holds the lines of; a line
    /// begins there. The writer moves it on as it writes the rest.
    size_t stopped_at = 0;
    uint64_t bytes_in = 0;  ///< input bytes of the lines in the result
    bool changed = false;   ///< some line of the result came out other than it went in
    ChunkBytes input;
    ChunkBytes made;
    std::vector<Segment> segments;
    std::vector<Report> reports;  ///< at offsets of the whole result

    void clear_result()
    {
        made.clear();
        segments.clear();
        reports.clear();
        bytes_in = 0;
        changed = false;
    }
};

/// What the chunks of one input share.
struct ChunkShared {
    ChunkShared(OutputStream& out, InputReports& input_reports, size_t cap, platform::Environment& run_environment)
        : output(out), reports(input_reports), result_cap(cap), environment(run_environment)
    {
    }
    /// The writer's alone: the threads neither write nor report.
    OutputStream& output;
    InputReports& reports;
    const size_t result_cap;       ///< a result that would pass it is given up
    /// The run's: its fault points are called before each line filtered
    /// while the threads run, and it is told of the chunks.
    platform::Environment& environment;
    /// Once this much waits in all, a thread waits for room before its
    /// result grows on, unless its chunk is the writer's next.
    size_t buffered_limit = 0;
    size_t buffer_limit = static_cast<size_t>(-1);  ///< the most a thread's line or work area grows to
    /// Read without the lock, on a cache line that is seldom written.
    alignas(64) std::atomic<bool> output_failed{false};  ///< a write failed: lines need no more filtering
    /// Result bytes waiting in chunks, counted in steps of kCountStep: on a
    /// line of its own, as every thread adds to it.
    alignas(64) std::atomic<size_t> buffered{0};

    static constexpr size_t kCountStep = policy::kResultCountStep;

    /// In a thread of the pool, whose result of the chunk numbered number
    /// found more than buffered_limit waiting: waits, holding the result,
    /// until the writer took enough off to bring it under, the chunk is the
    /// one the writer writes next (which goes on up to the cap, as the
    /// writer waits for it), or the job ends. False when the job ends: the
    /// chunk is given up.
    bool wait_for_room(uint64_t number);
    /// In the writer: bytes were taken off buffered.
    void room_made();
    /// In the writer: the chunk numbered next is the one it writes next.
    void next_turn(uint64_t next);
    /// The job ends (the output failed, a thread could not go on, the
    /// threads stop): no thread waits for room from here on.
    void end_waits();

private:
    // Under room_mutex_: where the writer stands, and whether threads may
    // still wait.
    std::mutex room_mutex_;
    std::condition_variable room_;
    uint64_t turn_ = 1;
    bool ending_ = false;
};

/// What a thread filters with, kept from chunk to chunk of an input: a
/// context of its own for the input's settings, a line, and the chain's
/// steps.
struct FilterTools {
    explicit FilterTools(const FilterSettings& settings) : context(settings) {}
    /// Keeps the buffers of the tools to n bytes each (see
    /// ByteBuffer::limit_growth).
    void limit_growth(size_t n)
    {
        context.limit_growth(n);
        line.limit_growth(n);
    }
    FilterContext context;
    LineBuffer line;
    LineSteps steps;
};

/// Who filters a chunk, and where to.
enum class ChunkFiltering {
    /// A thread of the pool, into the chunk's result. While more than the
    /// limit of the bytes waiting in all waits, the thread waits for room
    /// (see ChunkShared::wait_for_room). A line whose result would pass the
    /// cap, or that would pass the thread's share of memory, is not filtered
    /// there: the thread gives the chunk up at the line's start. Where
    /// memory runs out or a filter throws, the same, and the exception comes
    /// through.
    kKept,
    /// The writer while the threads run: straight to the output, in the
    /// chunk's turn. Where memory runs out it throws std::bad_alloc before
    /// the line's bytes go out, so that the threads can end first.
    kInTurn,
    /// The writer alone: straight to the output, as the sequential loop.
    kAlone,
};

/// How far filter_chunk got.
enum class ChunkFiltered {
    kWhole,       ///< to the end of the chunk
    kOverCap,     ///< given up: a line's result would pass the cap, or the job ended while it waited for room
    kOverShare,   ///< given up: a line would pass the thread's share of memory
};

/// Filters the chunk's input from byte from on as how says. A chunk given
/// up (kKept only) has chunk.stopped_at set and the result holding the
/// lines before it. When it throws, chunk.stopped_at tells where the chunk
/// is to go on from: for kKept the lines before it are in the result, for
/// the writer they went out. The bytes and reports are those the
/// sequential loop makes of the same lines.
ChunkFiltered filter_chunk(ChunkFiltering how, ChunkShared& shared, const FilterSettings& settings, Chunk& chunk, size_t from,
                  FilterContext& context, LineBuffer& line, LineSteps& steps);
inline ChunkFiltered filter_chunk(ChunkFiltering how, ChunkShared& shared, const FilterSettings& settings, Chunk& chunk,
                         size_t from, FilterTools& tools)
{
    return filter_chunk(how, shared, settings, chunk, from, tools.context, tools.line, tools.steps);
}

/// Writes a chunk's result with its reports at their places: what the
/// sequential loop would have written and reported for the same lines.
void write_chunk_result(const Chunk& chunk, OutputStream& output, InputReports& reports);

/// In the writer's thread: writes the chunk's result, then, for a chunk
/// given up, filters the rest of its input straight to the output (as how
/// says, kInTurn or kAlone) unless the output failed. What went out is
/// taken off the chunk (its result, and stopped_at moves on), so that after
/// a throw the chunk goes on from where the output stands.
void write_chunk(ChunkShared& shared, const FilterSettings& settings, Chunk& chunk, ChunkFiltering how,
                 FilterContext& context, LineBuffer& line, LineSteps& steps);

}  // namespace velm

#endif

#ifndef VELM_DRIVER_THREADS_CHUNK_SINK_H
#define VELM_DRIVER_THREADS_CHUNK_SINK_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/byte_buffer.h"
#include "common/filter_settings.h"
#include "driver/threads/chunk_reader.h"
#include "driver/loop/line_pass.h"
#include "driver/loop/loop_policy.h"
#include "filters/filter_context.h"

// One chunk of the threaded line loop between its reading and its writing,
// and the sink its thread filters it into: the result is kept with the
// reports at their places and written in input order.

namespace velm {

class OutputStream;
class PieceReader;
struct InputReports;

/// A chunk and its result.
struct Chunk {
    enum State {
        kFree,       ///< holds no chunk: the reader may fill it
        kFiltering,  ///< read, or being read; its thread filters it
        kWaiting,    ///< filtered: its result waits for its turn to be written
        kWritten,    ///< its thread wrote its result in its turn
        kAbandoned,  ///< its thread could not finish it: from resume on it is filtered again
    };
    /// A thread whose result passed the cap asks for the turn and, once every
    /// chunk before it is written, writes the rest straight to the output.
    enum Turn { kNoTurn, kWantsTurn, kHasTurn };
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

    State state = kFree;
    Turn turn = kNoTurn;
    uint64_t number = 0;  ///< of the input's chunks, the first 1
    bool ends_inside_line = false;
    bool ends_short = false;  ///< it ends inside its line as memory ran out for more of it
    bool streamed = false;  ///< its thread wrote to the output
    bool over_share = false;  ///< abandoned as its line would pass its thread's share of memory
    size_t resume = 0;      ///< abandoned: the input bytes written already
    ChunkBytes input;
    ChunkBytes made;
    std::vector<Segment> segments;
    std::vector<Report> reports;  ///< at offsets of the whole result

    void clear_result()
    {
        made.clear();
        segments.clear();
        reports.clear();
    }
};

/// What the chunks of one input share.
struct ChunkShared {
    ChunkShared(OutputStream& out, InputReports& input_reports, size_t cap)
        : output(out), reports(input_reports), result_cap(cap)
    {
    }
    OutputStream& output;
    InputReports& reports;
    const size_t result_cap;       ///< a result past it streams in its turn
    size_t buffered_limit = 0;     ///< so do results once this much waits in all
    size_t buffer_limit = static_cast<size_t>(-1);  ///< the most a thread's line or work area grows to
    std::atomic<bool> stopping{false};  ///< chunks are filtered again by the writer: threads stop
    std::atomic<uint64_t> bytes_in{0};  ///< input bytes of the lines filtered or passed
    std::atomic<bool> changed{false};   ///< some line came out other than it went in
    /// Read without the lock, on a cache line that is seldom written.
    alignas(64) std::atomic<bool> output_failed{false};  ///< a write failed: lines need no more filtering
    /// Result bytes waiting in chunks, counted in steps of kCountStep: on a
    /// line of its own, as every thread adds to it.
    alignas(64) std::atomic<size_t> buffered{0};

    static constexpr size_t kCountStep = policy::kResultCountStep;
};

/// Grants a chunk's thread the turn to write (the pool).
class TurnKeeper {
public:
    /// Waits until every chunk before this one was written; false when the
    /// chunks are stopping instead.
    virtual bool take_turn(Chunk& chunk) = 0;

protected:
    ~TurnKeeper() = default;
};

/// What a thread filters with, kept from chunk to chunk of an input: a
/// context of its own for the input's settings, a line, and the chain's
/// steps.
struct FilterTools {
    explicit FilterTools(const FilterSettings& settings) : context(settings) {}
    FilterContext context;
    LineBuffer line;
    LineSteps steps;
};

/// Thrown in a thread that stops filtering its chunk before its end.
struct ChunkAbandoned {};
/// Thrown in a thread whose line would pass its share of memory.
struct ChunkOverShare {};

/// Filters the chunk's input from byte from on into its result, or with
/// keeper null (the writer's own thread) straight to the output. In a
/// thread of the pool (keeper set) it throws when the chunk cannot be
/// finished as the sequential loop would (memory ran out, the chunks stop),
/// with chunk.resume set to the input bytes whose result went out already.
void filter_chunk(TurnKeeper* keeper, ChunkShared& shared, const FilterSettings& settings, Chunk& chunk, size_t from,
                  FilterContext& context, LineBuffer& line, LineSteps& steps);
inline void filter_chunk(TurnKeeper* keeper, ChunkShared& shared, const FilterSettings& settings, Chunk& chunk,
                         size_t from, FilterTools& tools)
{
    filter_chunk(keeper, shared, settings, chunk, from, tools.context, tools.line, tools.steps);
}

/// Writes a chunk's result with its reports at their places: what the
/// sequential loop would have written and reported for the same lines.
void write_chunk_result(const Chunk& chunk, OutputStream& output, InputReports& reports);

/// For tests: the thread of chunk number (1 the first) throws std::bad_alloc
/// before its line with the index line, once; 0 throws in none. With
/// once_streamed, the first chunk from number on whose result streams
/// throws, line lines after it began to.
void throw_in_chunk(uint64_t number, size_t line, bool once_streamed = false);

}  // namespace velm

#endif

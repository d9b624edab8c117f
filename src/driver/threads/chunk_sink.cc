#include "driver/threads/chunk_sink.h"

#include <new>

#include "driver/loop/line_pass.h"
#include "driver/loop/output_stream.h"
#include "driver/loop/piece_reader.h"

namespace velm {

namespace {

/// Where a chunk is filtered to: for a thread of the pool, the chunk's
/// result and reports, up to the cap; for the writer, straight to the
/// output and the reports.
class ChunkSink {
public:
    ChunkSink(ChunkFiltering how, ChunkShared& shared, Chunk& chunk, const PieceReader& reader,
              const FilterContext& context, size_t from)
        : how_(how),
          shared_(shared),
          chunk_(chunk),
          reader_(reader),
          context_(context)
    {
        keep_line_start(from);
    }

    void write(const unsigned char* p, size_t n)
    {
        if (n == 0 || given_up_ != ChunkFiltered::kWhole)
            return;
        if (how_ != ChunkFiltering::kKept) {
            shared_.output.write(p, n);
            return;
        }
        // Bytes of the chunk are written from it, not copied.
        const uintptr_t input = reinterpret_cast<uintptr_t>(chunk_.input.data());
        const uintptr_t at_p = reinterpret_cast<uintptr_t>(p);
        if (at_p >= input && at_p - input < chunk_.input.size()) {
            add(static_cast<size_t>(at_p - input), n, false);
            return;
        }
        const size_t at = chunk_.made.size();
        // Past the cap, or no memory for more of the result: the writer
        // filters the rest, straight to the output; no result is kept whole.
        if (at + n > shared_.result_cap || !chunk_.made.append(p, n)) {
            given_up_ = ChunkFiltered::kOverCap;
            return;
        }
        add(at, n, true);
        if (chunk_.made.size() - counted_ >= ChunkShared::kCountStep) {
            const size_t step = chunk_.made.size() - counted_;
            counted_ = chunk_.made.size();
            const size_t waiting = shared_.buffered.fetch_add(step, std::memory_order_relaxed) + step;
            if (waiting > shared_.buffered_limit && !shared_.wait_for_room(chunk_.number))
                given_up_ = ChunkFiltered::kOverCap;
        }
    }
    /// Why the thread gave the chunk up, or kWhole.
    ChunkFiltered given_up() const { return given_up_; }
    /// At the end of the chunk, or where it stops: for a thread, the result
    /// is cut back to the last line's start when it stopped, and counts as
    /// waiting (the writer takes it off); for the writer, the lines that
    /// went out are counted.
    void finish(bool stopped)
    {
        if (how_ == ChunkFiltering::kKept) {
            if (stopped)
                back_to_line_start();
            chunk_.bytes_in += bytes_in_;
            settle_count();
        } else {
            shared_.reports.result.bytes_in += stopped ? bytes_in_at_boundary_ : bytes_in_;
        }
        bytes_in_ = 0;
    }
    /// Where a chunk that stopped goes on from: for a thread, the start of
    /// the line whose result it gave up; for the writer, the first byte whose
    /// result did not go out (a line's, or a piece's of a longer one).
    size_t stopped_at() const
    {
        return static_cast<size_t>((how_ == ChunkFiltering::kKept ? line_start_.input : boundary_) -
                                   chunk_.input.data());
    }
    bool stopped() const
    {
        return how_ == ChunkFiltering::kKept ? shared_.output_failed.load(std::memory_order_relaxed)
                                             : shared_.output.failed();
    }
    void pieces() { report(Chunk::Report::kPieces, LineCut()); }
    void cut(const LineCut& cut)
    {
        if (given_up_ != ChunkFiltered::kWhole)
            return;
        short_of_memory(cut);
        report(Chunk::Report::kCut, cut);
    }
    /// While the threads run, a line that memory ran out for is not cut
    /// there: it is filtered again, by the writer once the threads ended,
    /// with the memory of one thread. A thread gives up a line that would
    /// pass its share: the pass goes on to the line's end, whose bytes and
    /// reports are dropped, and stops there.
    void short_of_memory(const LineCut& cut)
    {
        if (how_ == ChunkFiltering::kAlone || !cut.short_of_ceiling())
            return;
        if (cut.reason == CutReason::kOverBudget && how_ == ChunkFiltering::kKept) {
            if (given_up_ == ChunkFiltered::kWhole)
                given_up_ = ChunkFiltered::kOverShare;
            return;
        }
        throw std::bad_alloc();
    }
    void passed(size_t n) { bytes_in_ += n; }
    void filtered(size_t n) { bytes_in_ += n; }
    void changed()
    {
        if (how_ == ChunkFiltering::kKept)
            chunk_.changed = true;
        else
            shared_.reports.result.changed = true;
    }
    /// The threads measure nothing: the choice of threads is made before.
    bool times_line() const { return false; }
    void timed(size_t, long long) {}
    /// Between lines, and between the pieces of a longer one: stops a
    /// thread that gave its chunk up; notes where the output stands, and
    /// where the line begins.
    bool hand_over()
    {
        if (given_up_ != ChunkFiltered::kWhole)
            return true;
        boundary_ = reader_.rest();
        bytes_in_at_boundary_ = bytes_in_;
        if (how_ == ChunkFiltering::kKept && context_.pieces_written == 0 && !context_.pieces_short_of_memory)
            keep_line_start(static_cast<size_t>(boundary_ - chunk_.input.data()));
        if (how_ != ChunkFiltering::kAlone)
            shared_.environment.before_chunk_line(chunk_.number, lines_++, how_ == ChunkFiltering::kInTurn);
        return false;
    }

private:
    /// Where a line began: the result up to it, and the input bytes counted.
    struct LineStart {
        const unsigned char* input;
        size_t segments;
        size_t last_length;  ///< of the last segment then
        size_t made;
        size_t reports;
        size_t size;
        uint64_t bytes_in;
    };

    void keep_line_start(size_t at)
    {
        line_start_.input = chunk_.input.data() + at;
        line_start_.segments = chunk_.segments.size();
        line_start_.last_length = chunk_.segments.empty() ? 0 : chunk_.segments.back().length;
        line_start_.made = chunk_.made.size();
        line_start_.reports = chunk_.reports.size();
        line_start_.size = size_;
        line_start_.bytes_in = bytes_in_;
    }
    /// Takes the result back to where the last line began.
    void back_to_line_start()
    {
        chunk_.segments.resize(line_start_.segments);
        if (!chunk_.segments.empty())
            chunk_.segments.back().length = line_start_.last_length;
        chunk_.made.set_size(line_start_.made);
        chunk_.reports.resize(line_start_.reports);
        size_ = line_start_.size;
        bytes_in_ = line_start_.bytes_in;
    }
    /// Makes what this result counts in ChunkShared::buffered its size.
    void settle_count()
    {
        const size_t size = chunk_.made.size();
        if (size >= counted_)
            shared_.buffered.fetch_add(size - counted_, std::memory_order_relaxed);
        else
            shared_.buffered.fetch_sub(counted_ - size, std::memory_order_relaxed);
        counted_ = size;
    }
    /// Adds n bytes at offset of the chunk or of the made bytes to the
    /// result, joined to the segment before when they follow it.
    void add(size_t offset, size_t n, bool made)
    {
        if (!chunk_.segments.empty()) {
            Chunk::Segment& last = chunk_.segments.back();
            if (last.made == made && last.offset + last.length == offset) {
                last.length += n;
                size_ += n;
                return;
            }
        }
        chunk_.segments.push_back({offset, n, made});
        size_ += n;
    }
    void report(Chunk::Report::Kind kind, const LineCut& cut)
    {
        if (given_up_ != ChunkFiltered::kWhole)
            return;
        if (how_ == ChunkFiltering::kKept)
            chunk_.reports.push_back({size_, kind, cut});
        else if (kind == Chunk::Report::kPieces)
            shared_.reports.report_pieces();
        else
            shared_.reports.report_cut(cut);
    }

    const ChunkFiltering how_;
    ChunkShared& shared_;
    Chunk& chunk_;
    const PieceReader& reader_;
    const FilterContext& context_;
    ChunkFiltered given_up_ = ChunkFiltered::kWhole;
    LineStart line_start_{};
    const unsigned char* boundary_ = nullptr;
    uint64_t bytes_in_at_boundary_ = 0;
    size_t lines_ = 0;
    size_t size_ = 0;     // of the result so far
    size_t counted_ = 0;  // of the made bytes, in ChunkShared::buffered
    uint64_t bytes_in_ = 0;  // of the lines filtered or passed
};

}  // namespace

bool ChunkShared::wait_for_room(uint64_t number)
{
    std::unique_lock<std::mutex> lock(room_mutex_);
    room_.wait(lock, [&] {
        return ending_ || turn_ >= number || buffered.load(std::memory_order_relaxed) <= buffered_limit;
    });
    return !ending_;
}

void ChunkShared::room_made()
{
    // Taken between the change and the waking, so that a thread that just
    // found no room is already waiting when woken.
    { std::lock_guard<std::mutex> lock(room_mutex_); }
    room_.notify_all();
}

void ChunkShared::next_turn(uint64_t next)
{
    {
        std::lock_guard<std::mutex> lock(room_mutex_);
        turn_ = next;
    }
    room_.notify_all();
}

void ChunkShared::end_waits()
{
    {
        std::lock_guard<std::mutex> lock(room_mutex_);
        ending_ = true;
    }
    room_.notify_all();
}

ChunkFiltered filter_chunk(ChunkFiltering how, ChunkShared& shared, const FilterSettings& settings, Chunk& chunk,
                           size_t from, FilterContext& context, LineBuffer& line, LineSteps& steps)
{
    chunk.stopped_at = from;
    if (!context.scratch.ok() || !line.ok())
        throw std::bad_alloc();
    PieceReader reader(chunk.input.data() + from, chunk.input.size() - from, chunk.ends, settings);
    steps.watch(reader, settings);
    ChunkSink sink(how, shared, chunk, reader, context, from);
    // The line under way is filtered again from its start, or from the
    // piece of it that did not go out.
    const auto stop = [&] {
        context.pieces_written = 0;
        context.pieces_short_of_memory = false;
        chunk.stopped_at = sink.stopped_at();
        sink.finish(true);
    };
    try {
        filter_lines(reader, steps, context, line, sink);
    } catch (...) {
        stop();
        throw;
    }
    // A thread that gives its chunk up stops the pass at the next line's
    // start, without the cost of a throw.
    const ChunkFiltered filtered = sink.given_up();
    if (filtered != ChunkFiltered::kWhole)
        stop();
    else
        sink.finish(false);
    return filtered;
}

void write_chunk_result(const Chunk& chunk, OutputStream& output, InputReports& reports)
{
    reports.result.bytes_in += chunk.bytes_in;
    reports.result.changed = reports.result.changed || chunk.changed;
    size_t at = 0;  // bytes of the result written
    size_t next = 0;
    // Once the output failed, the sequential loop reads no further.
    const auto report = [&](const Chunk::Report& r) {
        if (output.failed())
            return;
        if (r.kind == Chunk::Report::kPieces)
            reports.report_pieces();
        else
            reports.report_cut(r.cut);
    };
    for (const Chunk::Segment& segment : chunk.segments) {
        const unsigned char* p = (segment.made ? chunk.made.data() : chunk.input.data()) + segment.offset;
        size_t left = segment.length;
        while (left > 0) {
            while (next < chunk.reports.size() && chunk.reports[next].offset <= at)
                report(chunk.reports[next++]);
            size_t n = left;
            if (next < chunk.reports.size() && chunk.reports[next].offset < at + n)
                n = chunk.reports[next].offset - at;
            output.write(p, n);
            p += n;
            at += n;
            left -= n;
        }
    }
    while (next < chunk.reports.size())
        report(chunk.reports[next++]);
}

void write_chunk(ChunkShared& shared, const FilterSettings& settings, Chunk& chunk, ChunkFiltering how,
                 FilterContext& context, LineBuffer& line, LineSteps& steps)
{
    write_chunk_result(chunk, shared.output, shared.reports);
    shared.buffered.fetch_sub(chunk.made.size(), std::memory_order_relaxed);
    shared.room_made();
    chunk.clear_result();
    if (chunk.state == Chunk::kToFinish && !shared.output.failed())
        filter_chunk(how, shared, settings, chunk, chunk.stopped_at, context, line, steps);
}

}  // namespace velm

#include "driver/threads/chunk_sink.h"

#include <new>

#include "driver/loop/line_pass.h"
#include "driver/loop/output_stream.h"
#include "driver/loop/piece_reader.h"

namespace velm {

namespace {

std::atomic<uint64_t> fault_chunk{0};
std::atomic<size_t> fault_line{0};
std::atomic<bool> fault_streamed{false};

/// Where a thread filters its chunk to: the chunk's result and reports, up
/// to the cap; past it the thread waits for its turn and writes straight to
/// the output. Without a keeper (the writer's own thread) it writes straight
/// to the output from the start.
class ChunkSink {
public:
    ChunkSink(TurnKeeper* keeper, ChunkShared& shared, Chunk& chunk, const PieceReader& reader)
        : keeper_(keeper),
          shared_(shared),
          chunk_(chunk),
          reader_(reader),
          direct_(keeper == nullptr),
          failures_(buffer_growth_failures()),
          refusals_(buffer_growth_refusals())
    {
    }

    void write(const unsigned char* p, size_t n)
    {
        if (n == 0)
            return;
        check_memory();
        if (direct_) {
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
        if (at + n > shared_.result_cap || !chunk_.made.append(p, n)) {
            // Past the cap, or no memory for more of the result: it goes
            // out as it comes, never kept whole.
            stream();
            shared_.output.write(p, n);
            return;
        }
        add(at, n, true);
        if (chunk_.made.size() - counted_ >= ChunkShared::kCountStep) {
            const size_t step = chunk_.made.size() - counted_;
            counted_ = chunk_.made.size();
            const size_t waiting = shared_.buffered.fetch_add(step, std::memory_order_relaxed) + step;
            if (chunk_.made.size() > shared_.result_cap || waiting > shared_.buffered_limit)
                stream();
        }
    }
    /// Counts the rest of the result as waiting; the writer takes it off.
    void finish()
    {
        shared_.buffered.fetch_add(chunk_.made.size() - counted_, std::memory_order_relaxed);
        counted_ = chunk_.made.size();
        shared_.bytes_in.fetch_add(bytes_in_, std::memory_order_relaxed);
        bytes_in_ = 0;
    }
    /// For a chunk given up: counts the input of the lines whose result
    /// went out already; the rest is counted when it is filtered again.
    void finish_written()
    {
        shared_.bytes_in.fetch_add(chunk_.streamed ? bytes_in_at_line_start_ : 0, std::memory_order_relaxed);
        bytes_in_ = 0;
    }
    /// Takes off what this result counted as waiting, for a result that is
    /// thrown away.
    void uncount()
    {
        shared_.buffered.fetch_sub(counted_, std::memory_order_relaxed);
        counted_ = 0;
    }
    bool stopped() const
    {
        return direct_ ? shared_.output.failed() : shared_.output_failed.load(std::memory_order_relaxed);
    }
    void pieces() { report(Chunk::Report::kPieces, LineCut()); }
    void cut(const LineCut& cut)
    {
        check_memory();
        if (keeper_ != nullptr && cut.short_of_ceiling())
            throw std::bad_alloc();
        report(Chunk::Report::kCut, cut);
    }
    void passed(size_t n) { bytes_in_ += n; }
    void filtered(size_t n) { bytes_in_ += n; }
    void changed() { shared_.changed.store(true, std::memory_order_relaxed); }
    /// The threads measure nothing: the choice of threads is made before.
    bool times_line() const { return false; }
    void timed(size_t, long long) {}
    /// Between lines: notes where the next one begins, and stops a thread of
    /// the pool when the chunks stop.
    bool hand_over()
    {
        line_start_ = reader_.rest();
        bytes_in_at_line_start_ = bytes_in_;
        if (keeper_ != nullptr) {
            if (shared_.stopping.load(std::memory_order_relaxed))
                throw ChunkAbandoned();
            uint64_t at = fault_chunk.load(std::memory_order_relaxed);
            if (at != 0 && (fault_streamed.load() ? chunk_.streamed && chunk_.number >= at : chunk_.number == at) &&
                lines_++ == fault_line.load() && fault_chunk.compare_exchange_strong(at, 0))
                throw std::bad_alloc();
        }
        return false;
    }
    /// The input bytes of the chunk whose result went out already.
    size_t input_written() const
    {
        return chunk_.streamed ? static_cast<size_t>(line_start_ - chunk_.input.data()) : 0;
    }

private:
    /// In a thread of the pool, a line that memory ran out for is not cut
    /// there: the writer filters it again, with the memory of one thread.
    void check_memory() const
    {
        if (keeper_ == nullptr)
            return;
        if (buffer_growth_refusals() != refusals_)
            throw ChunkOverShare();
        if (buffer_growth_failures() != failures_)
            throw std::bad_alloc();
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
        if (!direct_)
            chunk_.reports.push_back({size_, kind, cut});
        else if (kind == Chunk::Report::kPieces)
            shared_.reports.report_pieces();
        else
            shared_.reports.report_cut(cut);
    }
    /// Waits for the turn, writes the result so far and goes on straight to
    /// the output.
    void stream()
    {
        if (!keeper_->take_turn(chunk_))
            throw ChunkAbandoned();
        write_chunk_result(chunk_, shared_.output, shared_.reports);
        uncount();
        chunk_.clear_result();
        chunk_.streamed = true;
        direct_ = true;
    }

    TurnKeeper* const keeper_;
    ChunkShared& shared_;
    Chunk& chunk_;
    const PieceReader& reader_;
    bool direct_;
    const unsigned long failures_;
    const unsigned long refusals_;
    const unsigned char* line_start_ = nullptr;
    size_t lines_ = 0;
    size_t size_ = 0;     // of the result so far
    size_t counted_ = 0;  // of the made bytes, in ChunkShared::buffered
    uint64_t bytes_in_ = 0;  // of the lines filtered or passed, for ChunkShared::bytes_in
    uint64_t bytes_in_at_line_start_ = 0;
};

}  // namespace

void throw_in_chunk(uint64_t number, size_t line, bool once_streamed)
{
    fault_line.store(line);
    fault_streamed.store(once_streamed);
    fault_chunk.store(number);
}

void filter_chunk(TurnKeeper* keeper, ChunkShared& shared, const FilterSettings& settings, Chunk& chunk, size_t from,
                  FilterContext& context, LineBuffer& line, LineSteps& steps)
{
    chunk.resume = from;
    if (!context.scratch.ok() || !line.ok())
        throw std::bad_alloc();
    PieceReader reader(chunk.input.data() + from, chunk.input.size() - from, chunk.ends_inside_line, settings,
                       chunk.ends_short);
    steps.watch(reader, settings);
    ChunkSink sink(keeper, shared, chunk, reader);
    try {
        filter_lines(reader, steps, context, line, sink);
    } catch (...) {
        // The line under way is filtered again from its start.
        context.pieces_written = 0;
        context.pieces_short_of_memory = false;
        if (chunk.streamed)
            chunk.resume = sink.input_written();
        sink.uncount();
        sink.finish_written();
        throw;
    }
    sink.finish();
}

void write_chunk_result(const Chunk& chunk, OutputStream& output, InputReports& reports)
{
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

}  // namespace velm

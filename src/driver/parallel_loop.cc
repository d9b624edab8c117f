#include "driver/parallel_loop.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/byte_buffer.h"
#include "common/byte_classes.h"
#include "common/messages.h"
#include "driver/line_pass.h"
#include "driver/output_stream.h"
#include "driver/piece_reader.h"
#include "filters/filter_context.h"

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace velm {

namespace {

ParallelSizes sizes_in_use;
ReadFunction read_in_use = platform::read_bytes;
std::atomic<uint64_t> chunks_written{0};

/// A growable run of bytes that tells when memory runs out instead of
/// throwing.
class Bytes {
public:
    Bytes() = default;
    ~Bytes() { std::free(data_); }
    Bytes(Bytes&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_)
    {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    Bytes& operator=(Bytes&& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    void set_size(size_t n) { size_ = n; }
    void clear() { size_ = 0; }

    /// Room for n bytes at least; false when memory ran out (the content
    /// stays).
    bool reserve(size_t n)
    {
        if (n <= capacity_)
            return true;
        size_t wanted = capacity_ * 2 > n ? capacity_ * 2 : n;
        void* bigger = std::realloc(data_, wanted);
        if (bigger == nullptr && wanted > n) {
            wanted = n;
            bigger = std::realloc(data_, wanted);
        }
        if (bigger == nullptr)
            return false;
        data_ = static_cast<unsigned char*>(bigger);
        capacity_ = wanted;
        return true;
    }

    bool append(const unsigned char* p, size_t n)
    {
        if (n == 0)
            return true;
        if (!reserve(size_ + n))
            return false;
        std::memcpy(data_ + size_, p, n);
        size_ += n;
        return true;
    }

    /// Gives the memory back.
    void release()
    {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

/// A report that the sequential loop makes at a place in the output: before
/// the bytes of the line from offset on.
struct Report {
    enum Kind : unsigned char { kPieces, kCut };
    size_t offset;
    Kind kind;
    LineCut cut;  ///< for kCut: where and why
};

/// The place of one chunk between its reading and its writing.
struct Slot {
    enum State {
        kFree,       ///< no chunk
        kFiltering,  ///< its thread filters it into result
        kWantsTurn,  ///< its result passed the cap: its thread waits to write it
        kHasTurn,    ///< its thread writes it straight to the output
        kDone,       ///< filtered; written already when streamed
    };
    /// A run of the result: bytes of the chunk itself (a line that went out
    /// as it came) or of the bytes the filters made.
    struct Segment {
        size_t offset;  ///< in input or in made
        size_t length;
        bool made;
    };

    State state = kFree;
    bool streamed = false;
    Bytes input;  ///< the chunk, kept until its result is written
    Bytes made;
    std::vector<Segment> segments;
    std::vector<Report> reports;  ///< at offsets of the whole result

    void clear()
    {
        made.clear();
        segments.clear();
        reports.clear();
    }
};

/// One input that the threads filter.
struct Job {
    Job(platform::FileHandle file, bool is_regular, OutputStream& out, InputReports& input_reports,
        const FilterSettings& run_settings)
        : input(file),
          regular(is_regular),
          output(out),
          reports(input_reports),
          settings(run_settings),
          sizes(sizes_in_use),
          read(read_in_use)
    {
    }

    const platform::FileHandle input;
    const bool regular;
    OutputStream& output;
    InputReports& reports;
    const FilterSettings& settings;
    const ParallelSizes sizes;
    const ReadFunction read;
    uint64_t generation = 0;

    // The reading's own: only the thread that reads touches them.
    Bytes carry;  ///< what was read behind the last chunk: a line or piece begins there
    bool at_end = false;
    int read_error = 0;

    // Under the pool's lock.
    bool reading = true;       ///< more chunks may come
    bool reader_busy = false;  ///< a thread reads a chunk
    uint64_t next_chunk = 0;   ///< chunks read
    uint64_t written = 0;      ///< chunks written
    size_t held = 0;           ///< input bytes of the chunks read and not yet written
    size_t held_limit = 0;     ///< no chunk is read while held is at it
    std::vector<Slot> slots;   ///< chunk n has slot n % slots.size()

    // Read without the lock, on a cache line that is seldom written.
    alignas(64) std::atomic<bool> output_failed{false};  ///< a write failed: lines need no more filtering
    std::atomic<bool> abandoned{false};                  ///< memory ran out: stop
    std::atomic<uint64_t> bytes_in{0};                   ///< input bytes of the lines filtered or passed
    std::atomic<bool> changed{false};                    ///< some line came out other than it went in
    size_t buffered_limit = 0;                           ///< past it a result streams in its turn
    /// Result bytes waiting in slots, counted in steps of kCountStep: on a
    /// line of its own, as every thread adds to it.
    alignas(64) std::atomic<size_t> buffered{0};
};

/// The result bytes a thread adds to Job::buffered at a time.
constexpr size_t kCountStep = policy::kResultCountStep;

/// Writes a chunk's result with its reports at their places: what the
/// sequential loop would have written and reported for the same lines. A
/// line is cut only when it is filtered, and no line is filtered once the
/// output failed.
void write_result(Job& job, const Slot& slot)
{
    if (job.abandoned.load(std::memory_order_relaxed))
        return;
    size_t at = 0;  // bytes of the result written
    size_t next = 0;
    const auto report = [&job](const Report& r) {
        // Once the output failed, the sequential loop read no further.
        if (job.output.failed())
            return;
        if (r.kind == Report::kPieces)
            job.reports.report_pieces();
        else
            job.reports.report_cut(r.cut);
    };
    for (const Slot::Segment& segment : slot.segments) {
        const unsigned char* p = (segment.made ? slot.made.data() : slot.input.data()) + segment.offset;
        size_t left = segment.length;
        while (left > 0) {
            while (next < slot.reports.size() && slot.reports[next].offset <= at)
                report(slot.reports[next++]);
            size_t n = left;
            if (next < slot.reports.size() && slot.reports[next].offset < at + n)
                n = slot.reports[next].offset - at;
            job.output.write(p, n);
            p += n;
            at += n;
            left -= n;
        }
    }
    while (next < slot.reports.size())
        report(slot.reports[next++]);
}

/// Reads the next chunk of the input into chunk: whole lines up to the
/// last LF once sizes.chunk bytes are there (for an input that is no regular
/// file, once a read brought any), a piece of a line longer than
/// kLinePieceSize, or the last line. ends_inside_line tells that the chunk
/// ends in a piece cut inside its line. False when there is no more: at the
/// end of the input, after a read error (a line the error interrupted is not
/// given), when memory ran out (abandoned set), or once the output failed.
bool read_chunk(Job& job, Bytes& chunk, bool& ends_inside_line)
{
    ends_inside_line = false;
    chunk.clear();
    if (job.output_failed.load(std::memory_order_relaxed))
        return false;
    const size_t carried = job.carry.size();
    if (!chunk.reserve(carried > job.sizes.chunk ? carried : job.sizes.chunk)) {
        job.abandoned.store(true);
        return false;
    }
    if (carried != 0)
        std::memcpy(chunk.data(), job.carry.data(), carried);
    chunk.set_size(carried);
    job.carry.clear();

    size_t searched = 0;  // bytes of the chunk searched for the last LF
    size_t line_end = 0;  // the end of the last LF in them, or 0
    // Keeps the bytes from n on for the next chunk.
    const auto keep_from = [&](size_t n) {
        if (!job.carry.append(chunk.data() + n, chunk.size() - n)) {
            job.abandoned.store(true);
            return false;
        }
        chunk.set_size(n);
        return true;
    };
    for (;;) {
        const size_t size = chunk.size();
        if (size > searched) {
            // The last LF, searched from the back of the new bytes.
            for (size_t i = size; i > searched; --i) {
                if (chunk.data()[i - 1] == LF) {
                    line_end = i;
                    break;
                }
            }
            searched = size;
        }
        const bool ended = job.at_end || job.read_error != 0;
        if (size > 0 && (ended || !job.regular || size >= job.sizes.chunk)) {
            if (line_end > 0)
                return keep_from(line_end);
            if (size > kLinePieceSize) {
                // No LF in a whole piece and the byte behind it, so no CR LF
                // is parted.
                ends_inside_line = true;
                return keep_from(kLinePieceSize);
            }
            if (job.at_end)
                return true;
            if (job.read_error != 0)
                return false;
        } else if (ended) {
            return false;
        }
        if (size == chunk.capacity()) {
            size_t wanted = chunk.capacity() * 2;
            if (wanted > kLinePieceSize + job.sizes.chunk)
                wanted = kLinePieceSize + job.sizes.chunk;
            if (!chunk.reserve(wanted)) {
                // No room to read the line on: what the chunk holds is a
                // piece, cut before a last CR so that a CR LF is never parted.
                ends_inside_line = true;
                return keep_from(size > 1 && chunk.data()[size - 1] == CR ? size - 1 : size);
            }
        }
        int error = 0;
        const long got = job.read(job.input, chunk.data() + size, chunk.capacity() - size, error);
        if (got < 0)
            job.read_error = error != 0 ? error : EIO;
        else if (got == 0)
            job.at_end = true;
        else
            chunk.set_size(size + static_cast<size_t>(got));
    }
}

class Pool;

/// Where a thread filters its chunk to: the slot's result and reports, up to
/// the cap; past it the thread waits for its turn and writes straight to the
/// output.
class ChunkSink {
public:
    /// pool is null when the calling thread writes the output anyway.
    ChunkSink(Pool* pool, Job& job, Slot& slot) : pool_(pool), job_(job), slot_(slot) {}

    void write(const unsigned char* p, size_t n)
    {
        if (n == 0)
            return;
        if (direct_) {
            if (!job_.abandoned.load(std::memory_order_relaxed))
                job_.output.write(p, n);
            return;
        }
        // Bytes of the chunk are written from it, not copied.
        const uintptr_t input = reinterpret_cast<uintptr_t>(slot_.input.data());
        const uintptr_t at_p = reinterpret_cast<uintptr_t>(p);
        if (at_p >= input && at_p - input < slot_.input.size()) {
            add(static_cast<size_t>(at_p - input), n, false);
            return;
        }
        const size_t at = slot_.made.size();
        if (!slot_.made.append(p, n)) {
            // No memory for more of the result: it goes out as it comes.
            stream();
            job_.output.write(p, n);
            return;
        }
        add(at, n, true);
        if (slot_.made.size() - counted_ >= kCountStep) {
            const size_t step = slot_.made.size() - counted_;
            counted_ = slot_.made.size();
            const size_t waiting = job_.buffered.fetch_add(step, std::memory_order_relaxed) + step;
            if (slot_.made.size() > job_.sizes.result_cap || waiting > job_.buffered_limit)
                stream();
        }
    }
    /// Counts the rest of the result as waiting; the writer takes it off.
    void finish()
    {
        job_.buffered.fetch_add(slot_.made.size() - counted_, std::memory_order_relaxed);
        counted_ = slot_.made.size();
        job_.bytes_in.fetch_add(bytes_in_, std::memory_order_relaxed);
        bytes_in_ = 0;
    }
    bool stopped() const
    {
        if (job_.abandoned.load(std::memory_order_relaxed))
            return true;
        return direct_ ? job_.output.failed() : job_.output_failed.load(std::memory_order_relaxed);
    }
    void pieces() { report(Report::kPieces, LineCut()); }
    void cut(const LineCut& cut) { report(Report::kCut, cut); }
    void passed(size_t n) { bytes_in_ += n; }
    void filtered(size_t n) { bytes_in_ += n; }
    void changed() { job_.changed.store(true, std::memory_order_relaxed); }
    bool hand_over() const { return false; }

private:
    /// Adds n bytes at offset of the chunk or of the made bytes to the
    /// result, joined to the segment before when they follow it.
    void add(size_t offset, size_t n, bool made)
    {
        if (!slot_.segments.empty()) {
            Slot::Segment& last = slot_.segments.back();
            if (last.made == made && last.offset + last.length == offset) {
                last.length += n;
                size_ += n;
                return;
            }
        }
        slot_.segments.push_back({offset, n, made});
        size_ += n;
    }
    void report(Report::Kind kind, const LineCut& cut)
    {
        if (!direct_) {
            slot_.reports.push_back({size_, kind, cut});
        } else if (kind == Report::kPieces) {
            job_.reports.report_pieces();
        } else {
            job_.reports.report_cut(cut);
        }
    }
    void stream();

    Pool* pool_;
    Job& job_;
    Slot& slot_;
    bool direct_ = false;
    size_t size_ = 0;     // of the result so far
    size_t counted_ = 0;  // of the made bytes, in Job::buffered
    uint64_t bytes_in_ = 0;  // of the lines filtered or passed, for Job::bytes_in
};

/// What a thread filters with: a context of its own for the run's settings,
/// made again for every input.
struct FilterTools {
    explicit FilterTools(const FilterSettings& settings) : context(settings) {}
    FilterContext context;
    LineBuffer line;
};

/// Filters the chunk of the slot into its result (or, past the cap, to the
/// output).
void filter_chunk(Pool* pool, Job& job, Slot& slot, bool ends_inside_line, FilterTools& tools)
{
    if (!tools.context.scratch.ok() || !tools.line.ok())
        throw std::bad_alloc();
    PieceReader reader(slot.input.data(), slot.input.size(), ends_inside_line, job.settings);
    const LineSteps steps(reader, job.settings);
    ChunkSink sink(pool, job, slot);
    filter_lines(reader, steps, tools.context, tools.line, sink);
    sink.finish();
}

/// The threads that filter large inputs, started once and kept. The thread
/// that calls run() writes; the others read chunks in turn, filter what they
/// read and hand the results over.
class Pool {
public:
    explicit Pool(unsigned threads) : asked_(threads)
    {
#if !defined(_WIN32)
        // The threads start with the signals that end a run blocked, so that
        // these always reach the program's own thread, whose handlers and
        // blocked spans (those of rewriting a file in place) count on it. A
        // SIGPIPE of a write still goes to the thread that wrote.
        sigset_t ending;
        sigset_t before;
        sigemptyset(&ending);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&ending, sig);
        const bool blocked = pthread_sigmask(SIG_BLOCK, &ending, &before) == 0;
#endif
        try {
            for (unsigned i = 0; i < threads; ++i)
                threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for; with none the writer filters.
        }
#if !defined(_WIN32)
        if (blocked)
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
    }
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shutdown_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    size_t threads() const { return threads_.size(); }
    /// The thread count the pool was made for.
    unsigned asked() const { return asked_; }

    /// Filters the job to its end and writes it; returns when no thread
    /// touches it any more.
    void run(Job& job);

    /// Called by the thread of slot's chunk: waits until every chunk before
    /// it was written; the thread writes to the output from then on.
    void take_turn(Slot& slot)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        slot.state = Slot::kWantsTurn;
        writer_.notify_one();
        turn_.wait(lock, [&slot] { return slot.state == Slot::kHasTurn; });
    }

private:
    bool can_read(const Job& job) const
    {
        return job.reading && !job.reader_busy && !job.abandoned.load() &&
               job.next_chunk - job.written < job.slots.size() && job.held < job.held_limit;
    }
    bool finished(const Job& job) const
    {
        return !job.reading && !job.reader_busy && job.written == job.next_chunk;
    }
    void work();

    std::mutex mutex_;
    std::condition_variable work_;    // for threads: a chunk may be read, or the end
    std::condition_variable turn_;    // for threads that wait for their turn
    std::condition_variable writer_;  // for the writer: a slot changed
    Job* job_ = nullptr;
    uint64_t generation_ = 0;
    bool shutdown_ = false;
    std::vector<Bytes> spare_;  // chunk buffers to use again
    unsigned asked_;
    std::vector<std::thread> threads_;
};

void ChunkSink::stream()
{
    if (pool_ != nullptr)
        pool_->take_turn(slot_);
    write_result(job_, slot_);
    job_.buffered.fetch_sub(counted_, std::memory_order_relaxed);
    counted_ = 0;
    slot_.clear();
    slot_.streamed = true;
    direct_ = true;
}

void Pool::work()
{
    std::unique_ptr<FilterTools> tools;
    uint64_t tools_generation = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return shutdown_ || (job_ != nullptr && can_read(*job_)); });
        if (shutdown_)
            return;
        Job& job = *job_;
        job.reader_busy = true;
        Bytes chunk;
        if (!spare_.empty()) {
            chunk = std::move(spare_.back());
            spare_.pop_back();
        }
        lock.unlock();

        bool ends_inside_line = false;
        const bool got = read_chunk(job, chunk, ends_inside_line);

        lock.lock();
        job.reader_busy = false;
        if (!got) {
            job.reading = false;
            spare_.push_back(std::move(chunk));
            writer_.notify_one();
            continue;
        }
        const uint64_t number = job.next_chunk++;
        Slot& slot = job.slots[number % job.slots.size()];
        slot.state = Slot::kFiltering;
        slot.streamed = false;
        slot.input = std::move(chunk);
        job.held += slot.input.size();
        if (can_read(job))
            work_.notify_one();
        lock.unlock();

        try {
            if (tools_generation != job.generation) {
                tools.reset();
                tools.reset(new FilterTools(job.settings));
                tools_generation = job.generation;
            }
            filter_chunk(this, job, slot, ends_inside_line, *tools);
        } catch (const std::bad_alloc&) {
            job.abandoned.store(true);
            tools.reset();
            tools_generation = 0;
        }

        lock.lock();
        slot.state = Slot::kDone;
        writer_.notify_one();
    }
}

void Pool::run(Job& job)
{
    std::unique_lock<std::mutex> lock(mutex_);
    job.generation = ++generation_;
    job_ = &job;
    work_.notify_all();
    bool flushed = false;
    for (;;) {
        Slot& slot = job.slots[job.written % job.slots.size()];
        const auto ready = [&] {
            return slot.state == Slot::kDone || slot.state == Slot::kWantsTurn || finished(job);
        };
        if (!ready()) {
            if (!job.regular && !flushed) {
                // Someone may wait for this output before giving more input.
                lock.unlock();
                job.output.flush();
                lock.lock();
                flushed = true;
                continue;
            }
            writer_.wait(lock, ready);
        }
        if (slot.state != Slot::kDone && slot.state != Slot::kWantsTurn)
            break;
        if (slot.state == Slot::kWantsTurn) {
            slot.state = Slot::kHasTurn;
            turn_.notify_all();
            writer_.wait(lock, [&slot] { return slot.state == Slot::kDone; });
        }
        lock.unlock();
        if (!slot.streamed)
            write_result(job, slot);
        if (job.output.failed())
            job.output_failed.store(true, std::memory_order_relaxed);
        flushed = false;
        chunks_written.fetch_add(1, std::memory_order_relaxed);
        if (!slot.streamed)
            job.buffered.fetch_sub(slot.made.size(), std::memory_order_relaxed);
        slot.clear();
        if (slot.made.capacity() > 2 * job.sizes.chunk)
            slot.made.release();
        lock.lock();
        slot.state = Slot::kFree;
        job.held -= slot.input.size();
        slot.input.clear();
        if (slot.input.capacity() <= 2 * job.sizes.chunk)
            spare_.push_back(std::move(slot.input));
        else
            slot.input.release();
        ++job.written;
        if (can_read(job))
            work_.notify_one();
    }
    job_ = nullptr;
}

/// The pool of the run, made the first time and again when the thread count
/// changes.
Pool& pool_of(unsigned threads)
{
    static std::unique_ptr<Pool> pool;
    if (!pool || pool->asked() != threads) {
        pool.reset();
        pool.reset(new Pool(threads));
    }
    return *pool;
}

}  // namespace

ParallelSizes parallel_sizes() { return sizes_in_use; }

void set_parallel_sizes(const ParallelSizes& sizes) { sizes_in_use = sizes; }

void set_parallel_read(ReadFunction read) { read_in_use = read != nullptr ? read : platform::read_bytes; }

ReadFunction parallel_read() { return read_in_use; }

uint64_t parallel_chunks_written() { return chunks_written.load(); }

void filter_in_parallel(platform::FileHandle input, bool regular, const unsigned char* first, size_t first_size,
                        OutputStream& output, InputReports& reports, const FilterSettings& settings,
                        uint16_t jobs)
{
    Job job(input, regular, output, reports, settings);
    if (first_size != 0 && !job.carry.append(first, first_size))
        throw std::bad_alloc();
    Pool& pool = pool_of(jobs);
    job.slots.resize(job.sizes.chunks_per_thread * (pool.threads() > 0 ? pool.threads() : 1));
    // The chunks in flight hold about a chunk of input each, and their
    // results twice that, whatever the lines are like: a chunk that holds a
    // long line counts for many, and results that grow stream.
    job.held_limit = job.slots.size() * job.sizes.chunk;
    job.buffered_limit = 2 * job.slots.size() * job.sizes.chunk;
    if (pool.threads() > 0) {
        pool.run(job);
    } else {
        // No thread could be started: this one reads, filters and writes.
        FilterTools tools(settings);
        Slot& slot = job.slots[0];
        bool ends_inside_line = false;
        while (read_chunk(job, slot.input, ends_inside_line)) {
            slot.streamed = false;
            filter_chunk(nullptr, job, slot, ends_inside_line, tools);
            if (!slot.streamed)
                write_result(job, slot);
            job.buffered.store(0, std::memory_order_relaxed);
            if (output.failed())
                job.output_failed.store(true, std::memory_order_relaxed);
            chunks_written.fetch_add(1, std::memory_order_relaxed);
            slot.clear();
        }
    }
    if (job.abandoned.load())
        throw std::bad_alloc();
    reports.bytes_in += job.bytes_in.load();
    reports.changed = reports.changed || job.changed.load();
    reports.read_error = job.read_error;
    if (job.read_error != 0)
        reports.reporter.error("read error: %s: %s", reports.name, platform::error_text(job.read_error).c_str());
}

}  // namespace velm

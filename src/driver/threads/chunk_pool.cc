#include "driver/threads/chunk_pool.h"

#include <functional>
#include <new>
#include <system_error>

#include "driver/loop/loop_policy.h"
#include "driver/loop/output_stream.h"
#include "platform/file_replace.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(_WIN32)
#include <thread>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace velm {

/// One thread of the pool. On POSIX its stack is memory of the pool's own,
/// given back to the system as the thread is joined: the C library keeps
/// the stacks of ended threads for later ones (up to 40 MiB of them), and
/// under a limit of the address space that is what the one thread that
/// takes over from the threads needs. Windows frees a thread's stack as
/// the thread ends.
class PoolThread {
public:
    PoolThread() = default;
    PoolThread(const PoolThread&) = delete;
    PoolThread& operator=(const PoolThread&) = delete;
    ~PoolThread() { join(); }

    /// Runs body in a new thread; false when the system gives none.
    bool start(std::function<void()> body);
    /// Waits for the thread to end (at once when none started).
    void join();

private:
    std::function<void()> body_;
#if defined(_WIN32)
    std::thread thread_;
#else
    static void* run(void* self)
    {
        static_cast<PoolThread*>(self)->body_();
        return nullptr;
    }
    pthread_t thread_{};
    bool started_ = false;
    void* mapped_ = nullptr;  // the guard page and the stack above it
    size_t mapped_size_ = 0;
#endif
};

#if defined(_WIN32)

bool PoolThread::start(std::function<void()> body)
{
    body_ = std::move(body);
    try {
        thread_ = std::thread([this] { body_(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void PoolThread::join()
{
    if (thread_.joinable())
        thread_.join();
}

#else

bool PoolThread::start(std::function<void()> body)
{
    body_ = std::move(body);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    const size_t page = page_size > 0 ? static_cast<size_t>(page_size) : 4096;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(MAP_STACK)
    flags |= MAP_STACK;
#endif
    void* const mapped = ::mmap(nullptr, page + policy::kThreadStack, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    mapped_ = mapped;
    mapped_size_ = page + policy::kThreadStack;
    // The lowest page is a guard: a stack that overflows faults there
    // instead of writing over other memory.
    pthread_attr_t attributes;
    bool made = ::mprotect(mapped, page, PROT_NONE) == 0 && ::pthread_attr_init(&attributes) == 0;
    if (made) {
        made = ::pthread_attr_setstack(&attributes, static_cast<unsigned char*>(mapped) + page,
                                       policy::kThreadStack) == 0 &&
               ::pthread_create(&thread_, &attributes, &PoolThread::run, this) == 0;
        ::pthread_attr_destroy(&attributes);
    }
    if (!made) {
        ::munmap(mapped_, mapped_size_);
        mapped_ = nullptr;
        return false;
    }
    started_ = true;
    return true;
}

void PoolThread::join()
{
    if (started_)
        ::pthread_join(thread_, nullptr);
    started_ = false;
    if (mapped_ != nullptr)
        ::munmap(mapped_, mapped_size_);
    mapped_ = nullptr;
}

#endif

ChunkPool::ChunkPool(unsigned threads, platform::Environment& environment) : environment_(environment), asked_(threads)
{
#if defined(__GLIBC__)
    // Blocks of this size or more come from the system and go back to it as
    // they are freed. The C library otherwise raises that size to the
    // largest block freed so far (up to 32 MiB), and from then on keeps
    // freed blocks in the heap of the thread that used them: a chunk that
    // read a piece left a piece in every thread's heap, 300 MB at fifteen
    // threads on one long line.
    static const bool returned = mallopt(M_MMAP_THRESHOLD, static_cast<int>(policy::kReturnedBlock)) != 0;
    (void)returned;
#endif
    tools_.resize(threads);
#if !defined(_WIN32)
    // The threads start with the signals that end a run blocked, so that
    // these always reach the program's own thread, whose handlers and
    // blocked spans (those of rewriting a file in place) count on it. The
    // threads write nothing: a SIGPIPE or SIGXFSZ of a write is the
    // writer's, the program's own thread.
    sigset_t ending;
    sigset_t before;
    sigemptyset(&ending);
    for (int sig : platform::ending_signals())
        sigaddset(&ending, sig);
    const bool blocked = pthread_sigmask(SIG_BLOCK, &ending, &before) == 0;
#endif
    // Fewer threads than asked for where the system gives no more; with
    // none the writer filters.
    try {
        threads_.reserve(threads);
        for (unsigned i = 0; i < threads && environment_.may_start_thread(i); ++i) {
            std::unique_ptr<PoolThread> thread(new PoolThread);
            if (!thread->start([this, i] { work(i); }))
                break;
            threads_.push_back(std::move(thread));
        }
    } catch (const std::bad_alloc&) {
    }
    // No tools for threads that did not start; those that did touch theirs
    // only once a job is given them, under the lock.
    tools_.resize(threads_.size());
#if !defined(_WIN32)
    if (blocked)
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
}

ChunkPool::~ChunkPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutdown_ = true;
    }
    work_.notify_all();
    for (std::unique_ptr<PoolThread>& thread : threads_)
        thread->join();
}

void ChunkPool::prepare(size_t per_thread, size_t chunk_size)
{
    const size_t wanted = per_thread * (threads_.empty() ? 1 : threads_.size());
    if (chunks_.size() != wanted)
        chunks_ = std::vector<Chunk>(wanted);
    // Room asked for, not filled: untouched pages cost nothing, and where
    // memory runs short the buffers grow as they are used instead.
    for (Chunk& chunk : chunks_) {
        (void)chunk.input.reserve(chunk_size);
        (void)chunk.made.reserve(chunk_size);
    }
}

void ChunkPool::make_tools(ChunkJob& job)
{
    environment_.making_thread_tools();
    for (std::unique_ptr<FilterTools>& tools : tools_) {
        tools.reset();
        tools.reset(new FilterTools(job.settings));
    }
}

bool ChunkPool::idle(const ChunkJob& job) const
{
    if (job.reader_busy)
        return false;
    for (uint64_t n = job.written; n != job.next_chunk; ++n) {
        if (chunks_[n % chunks_.size()].state == Chunk::kFiltering)
            return false;
    }
    return true;
}

void ChunkPool::work(size_t index)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return shutdown_ || (job_ != nullptr && can_read(*job_)); });
        if (shutdown_)
            return;
        ChunkJob& job = *job_;
        job.reader_busy = true;
        // To read: every chunk that used it before is written.
        Chunk& chunk = chunks_[job.next_chunk % chunks_.size()];
        chunk.state = Chunk::kFiltering;
        lock.unlock();

        // Once the output failed, the input is read no further.
        const ChunkReader::Got got = job.output_failed.load(std::memory_order_relaxed)
                                         ? ChunkReader::kEnd
                                         : job.reader.read(chunk.input, chunk.ends, false);

        lock.lock();
        job.reader_busy = false;
        if (got != ChunkReader::kChunk) {
            // At the end, or memory ran out: the writer reads on.
            chunk.state = Chunk::kToRead;
            job.reading = false;
            job.gave_up = job.gave_up || got == ChunkReader::kNoMemory;
            if (job.gave_up)
                job.end_waits();
            writer_.notify_one();
            continue;
        }
        chunk.number = ++job.next_chunk;
        chunk.clear_result();
        // A chunk that holds a piece of a line longer than a piece is the
        // writer's: a thread that filtered it would hold a piece and the
        // chain's work on it besides its chunk, each thread at once, where
        // the writer holds one line's work at any thread count.
        const bool ends_inside_line = chunk.ends != PieceEnd::kLineEnd;
        const bool holds_piece = ends_inside_line || job.inside_line;
        job.inside_line = ends_inside_line;
        job.held += chunk.input.size();
        const bool more = can_read(job);
        lock.unlock();
        // Woken outside the lock, so that the thread woken does not wait
        // for it, nor the others for the waking.
        if (more)
            work_.notify_one();

        ChunkFiltered filtered = ChunkFiltered::kOverShare;
        bool failed = false;
        chunk.stopped_at = 0;
        if (!holds_piece) try {
            // Made for this job by make_tools, or made again here after a
            // filter of this thread threw.
            if (!tools_[index])
                tools_[index].reset(new FilterTools(job.settings));
            tools_[index]->limit_growth(job.buffer_limit);
            filtered = filter_chunk(ChunkFiltering::kKept, job, job.settings, chunk, 0, *tools_[index]);
        } catch (...) {
            // Memory ran out, or the filter threw: what this thread held goes
            // back before the writer takes the rest over.
            tools_[index].reset();
            failed = true;
        }
        if (!failed && filtered == ChunkFiltered::kOverShare)
            environment_.loop_event(platform::LoopEvent::chunk_filtered_by_writer);
        else if (!failed && filtered == ChunkFiltered::kOverCap)
            environment_.loop_event(platform::LoopEvent::chunk_result_given_up);

        lock.lock();
        chunk.state = !failed && filtered == ChunkFiltered::kWhole ? Chunk::kToWrite : Chunk::kToFinish;
        if (failed) {
            job.reading = false;
            job.gave_up = true;
            job.end_waits();
        }
        lock.unlock();
        writer_.notify_one();
        lock.lock();
    }
}

void ChunkPool::stop(ChunkJob& job, std::unique_lock<std::mutex>& lock)
{
    job.reading = false;
    job.end_waits();
    writer_.wait(lock, [&] { return idle(job); });
    job_ = nullptr;
}

void ChunkPool::run(ChunkJob& job)
{
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    work_.notify_all();
    try {
        bool flushed = false;
        for (;;) {
            Chunk& chunk = chunks_[job.written % chunks_.size()];
            const auto ready = [&] {
                if (job.written != job.next_chunk)
                    return chunk.state != Chunk::kFiltering;
                return !job.reading && !job.reader_busy;
            };
            if (!ready()) {
                // Someone may wait for this output before giving more input.
                if (!job.regular && !flushed) {
                    lock.unlock();
                    job.output.flush();
                    lock.lock();
                    flushed = true;
                    continue;
                }
                writer_.wait(lock, ready);
            }
            // Once a thread could not go on, what is left to finish waits
            // until the threads ended.
            if (job.written == job.next_chunk || (chunk.state == Chunk::kToFinish && job.gave_up))
                break;
            lock.unlock();
            // What a thread left to finish is filtered here, in its turn.
            // Where memory runs short even so, the threads end and this
            // thread goes on with the memory of one thread.
            try {
                write_chunk(job, job.settings, chunk, ChunkFiltering::kInTurn, *job.writer_context, *job.writer_line,
                            writer_steps_);
            } catch (...) {
                lock.lock();
                job.reading = false;
                job.gave_up = true;
                break;
            }
            if (job.output.failed()) {
                job.output_failed.store(true, std::memory_order_relaxed);
                job.end_waits();
            }
            job.next_turn(chunk.number + 1);
            flushed = false;
            environment_.loop_event(platform::LoopEvent::chunk_written);
            lock.lock();
            chunk.state = Chunk::kToRead;
            job.held -= chunk.input.size();
            chunk.input.clear();
            // Memory that a piece or a swollen result made it take goes back,
            // so that the chunks hold about a chunk each between such lines.
            if (chunk.input.capacity() > 2 * job.chunk_size)
                chunk.input.release();
            if (chunk.made.capacity() > 2 * job.chunk_size)
                chunk.made.release();
            ++job.written;
            if (can_read(job)) {
                lock.unlock();
                work_.notify_one();
                lock.lock();
            }
        }
    } catch (...) {
        if (!lock.owns_lock())
            lock.lock();
        stop(job, lock);
        throw;
    }
    stop(job, lock);
}

}  // namespace velm

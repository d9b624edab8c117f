// A library that .ci/memory-pressure loads into velm with LD_PRELOAD: once
// VELM_FAIL_MALLOC_AFTER allocations were made outside the program's main
// thread, every later one outside it fails, as when the threads run out of
// memory while the main thread still has some. VELM_FAIL_MALLOC_FROM_SIZE,
// when set, makes only requests of at least that many bytes count and fail.
// glibc only: the allocations are passed on to its own __libc_ functions.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<long> left{-1};  // allocations outside the main thread before they fail; -1: unread
size_t from_size = 0;

long read_number(const char* name, long otherwise)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return otherwise;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return *end == '\0' && n >= 0 ? n : otherwise;
}

/// True when this request is to fail.
bool fails(size_t size)
{
    if (static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid())
        return false;
    long n = left.load(std::memory_order_relaxed);
    if (n < 0) {
        // The first request of a thread reads the settings (getenv allocates nothing).
        from_size = static_cast<size_t>(read_number("VELM_FAIL_MALLOC_FROM_SIZE", 0));
        long expected = -1;
        left.compare_exchange_strong(expected, read_number("VELM_FAIL_MALLOC_AFTER", 0x7fffffff));
        n = left.load();
    }
    if (size < from_size)
        return false;
    if (n == 0) {
        errno = ENOMEM;
        return true;
    }
    left.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return fails(size) ? nullptr : __libc_malloc(size); }

void* calloc(size_t count, size_t size)
{
    return fails(count * size) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) { return fails(size) ? nullptr : __libc_realloc(p, size); }

void* aligned_alloc(size_t alignment, size_t size)
{
    return fails(size) ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    if (fails(size))
        return ENOMEM;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

}  // extern "C"

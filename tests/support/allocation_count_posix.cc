/*
 * Puts its own malloc, calloc, realloc and free in front of the C library's and hands each call on
 * to the matching __libc_ function. The tally moves only while the flag is up, between start and
 * stop. Where the macro is 0 the replacements are left out and a count ends at 0, so a test has to
 * ask allocations_counted() first.
 */
#include "support/allocation_count.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELM_ALLOCATIONS_COUNTED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELM_ALLOCATIONS_COUNTED 0
#endif
#endif
#if !defined(VELM_ALLOCATIONS_COUNTED) && defined(__GLIBC__)
#define VELM_ALLOCATIONS_COUNTED 1
#endif
#ifndef VELM_ALLOCATIONS_COUNTED
#define VELM_ALLOCATIONS_COUNTED 0
#endif

namespace {

// Constant-initialized, so a malloc made before main finds it ready.
std::atomic<bool> counting{false};
std::atomic<unsigned long> calls{0};

inline void count()
{
    if (counting.load(std::memory_order_relaxed))
        calls.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if VELM_ALLOCATIONS_COUNTED
// The program's own allocator functions, in front of the C library's.
extern "C" {
void* __libc_malloc(size_t n) noexcept;
void* __libc_calloc(size_t n, size_t size) noexcept;
void* __libc_realloc(void* p, size_t n) noexcept;
void __libc_free(void* p) noexcept;

void* malloc(size_t n) noexcept
{
    count();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) noexcept
{
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) noexcept
{
    count();
    return __libc_realloc(p, n);
}
void free(void* p) noexcept
{
    // free(nullptr) releases nothing, so it adds nothing.
    if (p != nullptr)
        count();
    __libc_free(p);
}
}
#endif

namespace velm {
namespace test {

bool allocations_counted() { return VELM_ALLOCATIONS_COUNTED != 0; }

void start_counting_allocations()
{
    // Zeroed first: the other order could wipe calls already counted.
    calls = 0;
    counting = true;
}

unsigned long stop_counting_allocations()
{
    counting = false;
    return calls.load();
}

}  // namespace test
}  // namespace velm

#ifndef VELM_TESTS_SUPPORT_ALLOCATION_COUNT_H
#define VELM_TESTS_SUPPORT_ALLOCATION_COUNT_H

// Counts the calls of malloc, calloc, realloc and free (operator new and
// delete go through them) of the whole test binary while a count runs, for
// tests that check a loop asks the allocator for nothing in its steady
// state. Only for tests of POSIX systems (*_posix files); the calls are
// counted on the GNU C library outside the sanitizers, whose allocators are
// in the way.

namespace velm {
namespace test {

/// True when the calls are counted on this system and build.
bool allocations_counted();

/// Starts counting from naught.
void start_counting_allocations();

/// Stops counting; returns the calls since the start (from every thread).
unsigned long stop_counting_allocations();

}  // namespace test
}  // namespace velm

#endif

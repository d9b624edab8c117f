#ifndef VELM_TESTS_SUPPORT_FILTER_RUN_POSIX_H
#define VELM_TESTS_SUPPORT_FILTER_RUN_POSIX_H

// One run of the line loop over a file of a test's directory, for the unit
// tests of the loops that compare thread counts.

#include <cstdint>
#include <string>

#include "driver/run/line_loop.h"
#include "driver/threads/parallel_loop.h"
#include "support/error_environment.h"
#include "support/test_support.h"

namespace velm {
namespace test {

/// What one run of filter_input gave.
struct Filtered {
    std::string out;
    std::string err;
    bool failed;
    InputResult result;
};

/// The environment and the threads that filter_with runs in, the same for
/// every run, as a run's are for each of its inputs: a test sets the loop's
/// sizes, read and faults there, and puts them back with
/// reset_loop_environment(); its counts only grow.
ErrorEnvironment& loop_environment();
LoopThreads& loop_threads();
/// Puts back the loop environment's sizes, read and faults.
void reset_loop_environment();

/// Filters the file in of dir (standard input for the empty name) with
/// jobs threads and test::settings into dir's file out, or into /dev/full
/// when full is set, in loop_environment() with loop_threads() (or in the
/// environment given, with threads of its own); a run that does not end
/// within 30 s ends the tests.
Filtered filter_with(const TempDir& dir, const std::string& in, uint16_t jobs, bool full = false,
                     platform::Environment* environment = nullptr);

}  // namespace test
}  // namespace velm

#endif

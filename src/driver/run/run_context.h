#ifndef VELM_DRIVER_RUN_RUN_CONTEXT_H
#define VELM_DRIVER_RUN_RUN_CONTEXT_H

// What the run of an option group hands down to the output, the search and
// the line loop besides the filters' own settings: the options that change
// how files are found and traced, the reporter of the run, and the
// environment through which it reaches the system.

#include <cstdint>

#include "common/messages.h"
#include "common/text_guess.h"
#include "driver/threads/parallel_loop.h"
#include "platform/environment.h"

namespace velm {

/// The most threads --jobs=N may ask for.
constexpr uint16_t kMostJobs = 256;

/// The thread count of a run without --jobs: the number of online
/// processors, at most 16 (1 when the system does not tell).
uint16_t default_jobs();

/// The options of the command line that are no filters; each stays in
/// effect for every later group once it is given.
struct RunOptions {
    bool verbose = false;
    bool include_subdirs = false;
    bool include_hidden = false;
    /// How many threads filter a large input, 1 to kMostJobs; 1 keeps to the
    /// sequential line loop.
    uint16_t jobs = default_jobs();
    /// --dry-run: a group that rewrites in place only names what it would rewrite.
    bool dry_run = false;
    /// --diff (a dry run): each file that would be rewritten is shown as a
    /// unified diff of its text against its new text, in place of its name.
    bool diff = false;
    /// The encoding of the text the run reads: what -i takes for text.
    TextEncoding encoding = TextEncoding::kShiftJis;
};

/// The run's options for a group, where its messages go, the system calls
/// it makes through the environment (a test gives one that fails chosen
/// calls), and the threads of the run, kept from input to input (without
/// them each input that takes threads starts its own).
struct RunContext {
    const RunOptions& options;
    Reporter& reporter;
    platform::Environment& environment = platform::system_environment();
    LoopThreads* threads = nullptr;
};

}  // namespace velm

#endif

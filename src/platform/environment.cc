#include "platform/environment.h"

// What the system's environment does alike on both systems.

namespace velm {
namespace platform {

void Environment::rewrite_step(RewriteStep, const std::string&) {}

long Environment::read_input(FileHandle file, void* buffer, size_t n, int& error)
{
    return read_bytes(file, buffer, n, error);
}

bool Environment::may_start_thread(unsigned) { return true; }

bool Environment::may_take_memory(size_t) { return true; }

void Environment::making_thread_tools() {}

void Environment::before_chunk_line(uint64_t, size_t, bool) {}

void Environment::loop_event(LoopEvent) {}

void Environment::threads_of_input(size_t) {}

LoopSizes Environment::loop_sizes() const { return LoopSizes(); }

Environment& system_environment()
{
    // The system itself: it keeps no state, so one serves every run.
    static Environment system;
    return system;
}

}  // namespace platform
}  // namespace velm

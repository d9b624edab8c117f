#include "platform/environment.h"

// What the system's environment does alike on both systems.

namespace velm {
namespace platform {

void Environment::rewrite_step(RewriteStep, const std::string&) {}

Environment& system_environment()
{
    // The system itself: it keeps no state, so one serves every run.
    static Environment system;
    return system;
}

}  // namespace platform
}  // namespace velm

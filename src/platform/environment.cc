#include "platform/environment.h"

// What the system's environment does alike on both systems.

namespace velm {
namespace platform {

void Environment::rewrite_step(RewriteStep, const std::string&) {}

Environment& system_environment()
{
    static Environment system;
    return system;
}

}  // namespace platform
}  // namespace velm

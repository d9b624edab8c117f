/*
 * Turns the reported hardware concurrency into a thread count.
 */
#include "driver/run/run_context.h"

#include <thread>

namespace velm {

uint16_t default_jobs()
{
    const unsigned online = std::thread::hardware_concurrency();
    if (online == 0)
        return 1;
    // Capped before the cast, so narrowing loses nothing.
    return static_cast<uint16_t>(online < 16 ? online : 16);
}

}  // namespace velm

/*
 * Keeps the running counts that decide whether input arrives fast enough, and is filtered enough,
 * to leave the sequential loop.
 */
#include "driver/hand_over.h"

#include "driver/loop_policy.h"

namespace velm {

void HandOverRule::saw_read(size_t asked, long got)
{
    if (enough_waiting_ == 0)
        return;
    if (got > 0 && (static_cast<size_t>(got) == asked || static_cast<size_t>(got) >= policy::kBusyRead))
        waiting_bytes_ += static_cast<size_t>(got);
    else
        waiting_bytes_ = 0;
    waiting_ = waiting_bytes_ >= enough_waiting_;
}

bool HandOverRule::enough_filtered()
{
    const unsigned long long seen = static_cast<unsigned long long>(passed_) + filtered_;
    // With 14 bytes filtered of 100 seen and 15 percent asked, 1400 < 1500 clears the counts.
    if (static_cast<unsigned long long>(filtered_) * 100 >= seen * least_percent_)
        return true;
    waiting_bytes_ = 0;
    waiting_ = false;
    passed_ = filtered_ = 0;
    return false;
}

}  // namespace velm

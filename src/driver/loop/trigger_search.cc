/*
 * Gives each distinct finder one bit and notes the earliest find, so that take_line dismisses a
 * line without hits by one comparison.
 */
#include "driver/loop/trigger_search.h"

namespace velm {

unsigned TriggerSearch::add(TriggerFinder finder)
{
    for (int i = 0; i < count_; ++i) {
        if (finders_[i] == finder)
            return 1u << i;
    }
    // Checked after the duplicates: a full table still returns their bits.
    if (count_ == kMaxFinders)
        return 0;
    finders_[count_] = finder;
    next_find_[count_] = nullptr;
    return 1u << count_++;
}

void TriggerSearch::search_all(const unsigned char* from, const unsigned char* stop)
{
    first_find_ = stop;
    for (int i = 0; i < count_; ++i) {
        next_find_[i] = finders_[i](from, stop, settings_);
        if (next_find_[i] < first_find_)
            first_find_ = next_find_[i];
    }
}

}  // namespace velm

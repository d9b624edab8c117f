#ifndef VELM_DRIVER_LOOP_TRIGGER_SEARCH_H
#define VELM_DRIVER_LOOP_TRIGGER_SEARCH_H

#include "common/filter_settings.h"
#include "filters/filter_context.h"

namespace velm {

/// Follows the triggers of a chain through a block in bulk: each finder's
/// first find at or after the start of the lines not yet given, searched
/// again only once a line passes it, so that a trigger is searched once per
/// find, not once per line.
class TriggerSearch {
public:
    static constexpr int kMaxFinders = 16;

    explicit TriggerSearch(const FilterSettings& settings) : settings_(settings) {}

    /// Adds finder; returns its bit (the same bit for a finder added
    /// already), or 0 when kMaxFinders are there. The finds are stale until
    /// search_all.
    unsigned add(TriggerFinder finder);

    /// Searches every finder in [from, stop).
    void search_all(const unsigned char* from, const unsigned char* stop);

    /// The bits of the finders that find something before end, for a line
    /// that ends there (every find lies at or after its start); those are
    /// searched again in [end, stop).
    unsigned take_line(const unsigned char* end, const unsigned char* stop)
    {
        return first_find_ < end ? take_finds_before(end, stop) : 0;
    }

    /// The earliest find, or the stop of the last search when none finds.
    const unsigned char* first_find() const { return first_find_; }

private:
    unsigned take_finds_before(const unsigned char* end, const unsigned char* stop);

    const FilterSettings& settings_;
    TriggerFinder finders_[kMaxFinders];
    const unsigned char* next_find_[kMaxFinders];
    int count_ = 0;
    const unsigned char* first_find_ = nullptr;
};

inline unsigned TriggerSearch::take_finds_before(const unsigned char* end, const unsigned char* stop)
{
    unsigned hits = 0;
    first_find_ = stop;
    for (int i = 0; i < count_; ++i) {
        if (next_find_[i] < end) {
            hits |= 1u << i;
            next_find_[i] = finders_[i](end, stop, settings_);
        }
        if (next_find_[i] < first_find_)
            first_find_ = next_find_[i];
    }
    return hits;
}

}  // namespace velm

#endif

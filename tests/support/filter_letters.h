#ifndef VELM_TESTS_SUPPORT_FILTER_LETTERS_H
#define VELM_TESTS_SUPPORT_FILTER_LETTERS_H

// A filter letter's filter and trigger straight from the table, for the
// tests, the fuzz targets and the benchmarks that run one filter alone.

#include "driver/loop/filter_table.h"

namespace velm {

/// The filter of a chain letter, or null for a byte that names none.
inline FilterFunction filter_for_letter(char letter)
{
    const FilterLetter* entry = find_filter_letter(letter);
    return entry != nullptr ? entry->filter : nullptr;
}

/// The trigger of a chain letter's filter with the given settings, or null.
inline TriggerFinder trigger_for_letter(char letter, const FilterSettings& settings)
{
    const FilterLetter* entry = find_filter_letter(letter);
    return entry != nullptr && entry->trigger != nullptr ? entry->trigger(settings) : nullptr;
}

}  // namespace velm

#endif

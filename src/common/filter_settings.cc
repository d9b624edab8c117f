/*
 * Keeps one process-wide settings object that a reset returns to its defaults.
 */
#include "common/filter_settings.h"

namespace velm {

FilterSettings settings;

void reset_settings()
{
    settings = FilterSettings{};
}

}  // namespace velm

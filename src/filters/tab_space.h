#ifndef VELM_FILTERS_TAB_SPACE_H
#define VELM_FILTERS_TAB_SPACE_H

#include <cstddef>

#include "common/byte_buffer.h"
#include "filters/filter_context.h"

namespace velm {

/// The first tab stop after column (columns count from 0, one per byte): the
/// next whole multiple of tab_width. A width below 1 counts as 1.
inline size_t next_tab_stop(size_t column, int tab_width)
{
    // The command line only ever stores a width of 1 to 32767, but the
    // settings are a plain record that any caller can fill in, and a width of
    // 0 would divide by zero here (a negative one would give nonsense stops).
    // Width 1 is the harmless reading: every column is a stop, so d turns a
    // TAB into one space and t leaves every line as it is.
    const size_t width = tab_width > 0 ? static_cast<size_t>(tab_width) : 1;
    return (column / width + 1) * width;
}

/// d: expands every TAB into spaces up to the next tab stop of tab_width.
void tabs_to_spaces(LineBuffer& line, FilterContext& context);
/// t: replaces runs of spaces that reach a tab stop by TABs.
void spaces_to_tabs(LineBuffer& line, FilterContext& context);

}  // namespace velm

#endif

#include "filters/tab_space.h"

#include "common/byte_classes.h"
#include "common/byte_scan.h"

namespace velm {

void tabs_to_spaces(LineBuffer& line, FilterContext& context)
{
    const unsigned char* run = line.data();
    const unsigned char* const end = run + line.size();
    const unsigned char* tab = find_first(run, end, TAB);
    if (tab == end)
        return;

    const int width = context.settings.tab_width;
    ScratchWriter out(context.scratch, context.line_was_cut);
    // column is the number of bytes written so far; every TAB fills up to the
    // first stop after it, so a TAB standing on a stop moves a whole width.
    size_t column = 0;
    do {
        const size_t length = static_cast<size_t>(tab - run);
        out.append(run, length);
        column += length;
        const size_t stop = next_tab_stop(column, width);
        out.fill(SP, stop - column);
        column = stop;
        run = tab + 1;
        tab = find_first(run, end, TAB);
    } while (tab != end);
    out.append(run, static_cast<size_t>(end - run));
    out.swap_into(line);
}

void spaces_to_tabs(LineBuffer& line, FilterContext& context)
{
    const unsigned char* const begin = line.data();
    const unsigned char* const end = begin + line.size();
    const int width = context.settings.tab_width;

    // The result is the line with some groups of spaces replaced by one TAB
    // each, so nothing is written until the first TAB: bytes from pending on
    // are the same in the result and are appended in one piece before the
    // next TAB (or at the end). A line that gets no TAB is left untouched.
    ScratchWriter out(context.scratch, context.line_was_cut);
    const unsigned char* pending = begin;
    bool changed = false;
    const unsigned char* p = begin;
    while (p != end) {
        const unsigned char* const first = find_first(p, end, SP);
        if (first == end)
            break;
        const unsigned char* after = first + 1;
        while (after != end && *after == SP)
            ++after;
        p = after;
        if (after - first < 2)
            continue;  // one space alone is never a TAB

        // Columns are byte indexes (a TAB already in the line counts one).
        // The held-back spaces are settled at every stop that a byte of the
        // line stands on: at the stops inside the run, and at the column of
        // the byte that ends it, but not at the end of the line, where the
        // last spaces stay spaces. The part before each stop becomes a TAB
        // when it holds two or more spaces and stays a single space otherwise.
        const size_t start = static_cast<size_t>(first - begin);
        const size_t stop_limit = static_cast<size_t>(after - begin) - (after == end ? 1 : 0);
        size_t held_from = start;
        for (size_t stop = next_tab_stop(start, width); stop <= stop_limit;
             stop = next_tab_stop(stop, width)) {
            if (stop - held_from >= 2) {
                out.append(pending, static_cast<size_t>(begin + held_from - pending));
                out.push(TAB);
                pending = begin + stop;
                changed = true;
            }
            held_from = stop;
        }
    }
    if (!changed)
        return;
    out.append(pending, static_cast<size_t>(end - pending));
    out.swap_into(line);
}

}  // namespace velm

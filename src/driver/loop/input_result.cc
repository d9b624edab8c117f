/*
 * Sets the input's result flags on every call, but says each message only on the first.
 */
#include "driver/loop/input_result.h"

#include "driver/loop/loop_policy.h"

namespace velm {

void InputReports::report_pieces()
{
    if (!result.pieces)
        reporter.error("line longer than %zu bytes, filtered in pieces: %s", kLinePieceSize, name);
    // Must follow the test above, which reads this flag to tell whether the message was said.
    result.pieces = true;
}

void InputReports::report_cut(const LineCut& cut)
{
    result.cut = true;
    // Each kind of cut has its own mark, so one input can get both messages.
    if (cut.short_of_ceiling()) {
        if (!memory_cut_reported)
            reporter.error("out of memory, line cut at %zu bytes: %s", cut.at, name);
        memory_cut_reported = true;
        return;
    }
    if (!cut_reported)
        reporter.error("line too long, cut at %zu bytes: %s", kLineCeiling, name);
    cut_reported = true;
}

}  // namespace velm

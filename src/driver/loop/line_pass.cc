#include "driver/loop/line_pass.h"

#include <cstring>

#include "common/byte_scan.h"
#include "driver/loop/filter_table.h"

namespace velm {

namespace {

/// normalize_line_end, telling why the line could not grow for its line end
/// (it stays as it was then), or kNone.
CutReason give_line_end(LineBuffer& line)
{
    const size_t n = line.size();
    const size_t text = line_text_size(line.data(), n);
    if (is_written_form(text, n))
        return CutReason::kNone;
    const CutReason why = line.room_for(text + 2);
    if (why != CutReason::kNone)
        return why;
    std::memcpy(line.data() + text, kCrLf, 2);
    line.set_size(text + 2);
    return CutReason::kNone;
}

}  // namespace

void normalize_line_end(LineBuffer& line) { (void)give_line_end(line); }

void remove_ctrl_z(LineBuffer& line)
{
    unsigned char* p = line.data();
    unsigned char* const end = p + line.size();
    unsigned char* out = p + (find_first(p, end, CTRL_Z) - p);
    if (out == end)
        return;
    for (const unsigned char* in = out; in != end; ++in) {
        if (*in != CTRL_Z)
            *out++ = *in;
    }
    line.set_size(static_cast<size_t>(out - p));
}

CutReason load_piece(LineBuffer& line, const unsigned char* p, size_t n)
{
    if (!line.reserve(n + 1)) {
        // Memory ran out for the line (a piece is far below the ceiling):
        // it holds what fits, and where all of it fits, its line end may
        // still find no room.
        const CutReason why = line.assign(p, n);
        const CutReason line_end = give_line_end(line);
        return why != CutReason::kNone ? why : line_end;
    }
    unsigned char* const d = line.data();
    std::memcpy(d, p, n);
    const size_t text = line_text_size(p, n);
    if (is_written_form(text, n)) {
        line.set_size(n);
    } else {
        std::memcpy(d + text, kCrLf, 2);
        line.set_size(text + 2);
    }
    return CutReason::kNone;
}

void LineSteps::watch(PieceReader& reader, const FilterSettings& settings)
{
    // Ctrl-Z, which the line loop itself removes, is watched first so that it
    // always has a bit: a line that holds one is never written as it came.
    ctrl_z = reader.watch(byte_trigger<CTRL_Z>);
    steps.clear();
    steps.reserve(settings.chain.count());
    for (char letter : settings.chain.letters) {
        if (const FilterLetter* entry = find_filter_letter(letter)) {
            const TriggerFinder trigger = entry->trigger != nullptr ? entry->trigger(settings) : nullptr;
            steps.push_back({entry->filter, trigger != nullptr ? reader.watch(trigger) : 0, entry->makes_line_feeds});
        }
    }
    bool every_step_triggered = true;
    for (const Step& step : steps)
        every_step_triggered = every_step_triggered && step.trigger != 0;
    if (every_step_triggered)
        reader.gather_quiet_runs();
}

}  // namespace velm

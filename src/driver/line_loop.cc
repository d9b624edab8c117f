#include "driver/line_loop.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "common/byte_classes.h"
#include "common/byte_scan.h"
#include "common/filter_settings.h"
#include "common/messages.h"
#include "common/texts.h"
#include "driver/output_stream.h"
#include "driver/piece_reader.h"
#include "filters/filter_table.h"

namespace velm {

void normalize_line_end(LineBuffer& line)
{
    const size_t n = line.size();
    if (n == 0)
        return;
    unsigned char* p = line.data();
    if (p[n - 1] == CR) {
        if (line.reserve(n + 1)) {
            p = line.data();
            p[n] = LF;
            line.set_size(n + 1);
        }
    } else if (p[n - 1] == LF && (n < 2 || p[n - 2] != CR)) {
        if (line.reserve(n + 1)) {
            p = line.data();
            p[n - 1] = CR;
            p[n] = LF;
            line.set_size(n + 1);
        }
    }
}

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

bool load_piece(LineBuffer& line, const unsigned char* p, size_t n)
{
    if (!line.reserve(n + 1)) {
        // Memory ran out for the line (a piece is far below the ceiling).
        const bool whole = line.assign(p, n);
        normalize_line_end(line);
        return whole;
    }
    unsigned char* const d = line.data();
    std::memcpy(d, p, n);
    size_t size = n;
    if (n != 0) {
        if (p[n - 1] == CR) {
            d[size++] = LF;
        } else if (p[n - 1] == LF && (n < 2 || p[n - 2] != CR)) {
            d[n - 1] = CR;
            d[size++] = LF;
        }
    }
    line.set_size(size);
    return true;
}

namespace {

/// Writes a line that no filter changes: its line end normalised as
/// normalize_line_end would, without copying it first.
void write_normalized(OutputStream& output, const unsigned char* p, size_t n)
{
    static const unsigned char crlf[2] = {CR, LF};
    const unsigned char last = p[n - 1];
    if (last == CR) {
        output.write(p, n);
        output.write(crlf + 1, 1);
    } else if (last == LF && (n < 2 || p[n - 2] != CR)) {
        output.write(p, n - 1);
        output.write(crlf, 2);
    } else {
        output.write(p, n);
    }
}

}  // namespace

void filter_input(const std::string& name, OutputStream& output, FilterContext& context)
{
    LineBuffer line;
    if (!line.ok())
        return;
    const FilterSettings& settings = context.settings;

    const bool is_stdin = name.empty();
    platform::FileHandle input = platform::standard_input();
    if (!is_stdin) {
        if (settings.verbose)
            write_format("input file:%s\n", name.c_str());
        int error = 0;
        input = platform::open_for_reading(name.c_str(), error);
        if (input == platform::kNoFile) {
            write_japanese_text(kInputOpenFailedText);
            report_error("cannot open input: %s: %s", name.c_str(), platform::error_text(error).c_str());
            return;
        }
    } else if (settings.verbose) {
        write_text("input file :stdin\n");
    }
    const char* const shown_name = is_stdin ? "stdin" : name.c_str();

    // Each step is a filter and the bit of its trigger in the reader's hits,
    // or 0 for a filter without one.
    struct Step {
        FilterFunction filter;
        unsigned trigger;
    };
    PieceReader reader(input, settings);
    // Ctrl-Z, which the line loop itself removes, is watched first so that it
    // always has a bit: a line that holds one is never written as it came.
    const unsigned ctrl_z = reader.watch(byte_trigger<CTRL_Z>);
    std::vector<Step> steps;
    steps.reserve(settings.chain.count());
    for (char letter : settings.chain.letters) {
        if (const FilterLetter* entry = find_filter_letter(letter)) {
            const TriggerFinder trigger = entry->trigger != nullptr ? entry->trigger(settings) : nullptr;
            steps.push_back({entry->filter, trigger != nullptr ? reader.watch(trigger) : 0});
        }
    }
    bool every_step_triggered = true;
    for (const Step& step : steps)
        every_step_triggered = every_step_triggered && step.trigger != 0;
    if (every_step_triggered)
        reader.gather_quiet_runs();

    // Someone may wait for the output before writing more of an input that
    // is no regular file: a pipe, a terminal.
    if (!platform::identify(input).valid)
        reader.flush_before_reads(output);

    context.line_was_cut = false;
    bool cut_reported = false;
    bool pieces_reported = false;
    const unsigned char* piece;
    size_t length;
    while (reader.next(piece, length)) {
        if (reader.last_was_run()) {
            output.write(piece, length);
            continue;
        }
        const bool plain = (reader.last_piece_hits() & ctrl_z) == 0;
        size_t first = 0;  // the first step that may change the line
        if (reader.last_piece_cut()) {
            // A piece that does not end its line has no line end to
            // normalise: a CR at its end is followed by more of the line.
            if (!pieces_reported)
                report_error("line longer than %zu bytes, filtered in pieces: %s", kLinePieceSize, shown_name);
            pieces_reported = true;
            if (!line.assign(piece, length))
                context.line_was_cut = true;
        } else {
            if (plain) {
                // The line goes through the steps unchanged up to the first
                // whose trigger finds something in it (the line end step
                // cannot make a trigger find more); when none does, only its
                // line end may change.
                const unsigned hits = reader.last_piece_hits();
                while (first != steps.size() && steps[first].trigger != 0 && (hits & steps[first].trigger) == 0)
                    ++first;
                if (first == steps.size()) {
                    write_normalized(output, piece, length);
                    continue;
                }
            }
            if (!load_piece(line, piece, length))
                context.line_was_cut = true;
        }
        if (!plain)
            remove_ctrl_z(line);
        for (size_t i = first; i != steps.size(); ++i)
            steps[i].filter(line, context);
        if (context.line_was_cut) {
            if (!cut_reported)
                report_error("line too long, cut at %zu bytes: %s", kLineCeiling, shown_name);
            cut_reported = true;
            context.line_was_cut = false;
        }
        output.write(line.data(), line.size());
    }
    if (reader.error() != 0)
        report_error("read error: %s: %s", shown_name, platform::error_text(reader.error()).c_str());

    if (!is_stdin) {
        int error = 0;
        platform::close_file(input, error);
    }
}

}  // namespace velm

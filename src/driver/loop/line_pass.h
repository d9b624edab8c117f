#ifndef VELM_DRIVER_LOOP_LINE_PASS_H
#define VELM_DRIVER_LOOP_LINE_PASS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/byte_buffer.h"
#include "common/byte_classes.h"
#include "common/filter_settings.h"
#include "common/line_ends.h"
#include "common/messages.h"
#include "driver/loop/hand_over.h"
#include "driver/loop/input_result.h"
#include "driver/loop/piece_reader.h"
#include "filters/filter_context.h"
#include "filters/line_pieces.h"

// The pass over the lines of one reader that both line loops share: the
// sequential one over a whole input, and each thread of the parallel one over
// the chunk it was given. Only what happens to the bytes and the reports
// differs, and the sink that the pass writes to decides that.

namespace velm {

/// Gives the line the line end CR LF where it has one: a last CR gets an LF,
/// a last LF without CR before it becomes CR LF. Where the line cannot grow
/// for it, it stays as it was.
void normalize_line_end(LineBuffer& line);

/// Removes every Ctrl-Z byte from the line.
void remove_ctrl_z(LineBuffer& line);

/// Makes the n bytes at p the line, with its line end normalised in the same
/// step: the line that assign and normalize_line_end would give. Returns
/// why the line could not be given all of it, or kNone.
CutReason load_piece(LineBuffer& line, const unsigned char* p, size_t n);

/// The filters of the chain, each with the bit of its trigger in a reader's
/// hits (0 for a filter without one), and the bit of Ctrl-Z, which the line
/// loop removes itself.
struct LineSteps {
    /// Watches the triggers of the chain of settings in reader and, when
    /// every filter has one, makes the reader gather quiet runs.
    LineSteps(PieceReader& reader, const FilterSettings& settings) { watch(reader, settings); }
    /// Steps that watch nothing yet.
    LineSteps() = default;
    /// Watches the triggers of the chain of settings in reader, as the
    /// constructor does, in the memory of the steps made before.
    void watch(PieceReader& reader, const FilterSettings& settings);

    struct Step {
        FilterFunction filter;
        unsigned trigger;
        bool makes_line_feeds;
    };
    std::vector<Step> steps;
    unsigned ctrl_z = 0;
};

/// Whether out, written with its CR LF as LF, is the bytes of in.
inline bool same_in_lf_form(const unsigned char* out, size_t out_n, const unsigned char* in, size_t in_n)
{
    size_t i = 0, j = 0;
    while (i < out_n && j < in_n) {
        if (out[i] == CR && i + 1 < out_n && out[i + 1] == LF) {
            if (in[j] != LF)
                return false;
            i += 2;
        } else {
            if (out[i] != in[j])
                return false;
            ++i;
        }
        ++j;
    }
    return i == out_n && j == in_n;
}

/// Writes a line that no filter changes: its line end normalised as
/// normalize_line_end would, without copying it first. Returns true when
/// the line end changed: in the form --lf writes (lf_form), when it was
/// anything but a bare LF.
template <class Sink>
bool write_normalized(Sink& sink, const unsigned char* p, size_t n, bool lf_form)
{
    const size_t text = line_text_size(p, n);
    if (is_written_form(text, n)) {
        sink.write(p, n);
        return lf_form && text != n;
    }
    sink.write(p, text);
    sink.write(kCrLf, 2);
    return !lf_form || p[n - 1] != LF;
}

/// The end of a line whose last piece (or the whole line) writes n bytes:
/// where memory ran out for the line, the cut is told to the sink with the
/// length written for all of the line, before its last bytes are written.
template <class Sink>
void end_of_pieces(FilterContext& context, size_t n, Sink& sink)
{
    if (context.pieces_short_of_memory) {
        LineCut cut;
        cut.cut(CutReason::kNoMemory, static_cast<size_t>(context.pieces_written + n));
        sink.cut(cut);
    }
    context.pieces_written = 0;
    context.pieces_short_of_memory = false;
}

/// Filters every line the reader gives into the sink: its line end
/// normalised, its Ctrl-Z bytes removed, through the steps. The sink has
/// write(p, n); pieces() and cut(line_cut), called where a piece of a
/// longer line begins and where a line was cut, before the line's bytes are
/// written (a cut short of the ceiling once all of the line is written);
/// short_of_memory(line_cut), called at once where a line is cut short of
/// the ceiling, before any more of its bytes are written, with the cut's
/// reason; stopped(), true once the output failed, after which the
/// pass reads no further; passed(n) and filtered(n), told the input bytes of each line
/// that goes out as it came or through the filters; changed(), called once,
/// at the first line that comes out other than it went in; times_line(),
/// asked before each line is read, and timed(n, ns), told how long reading,
/// cutting and filtering its n input bytes took, before its write, where
/// times_line() said so; and hand_over(),
/// asked between lines, true to stop the pass there. Returns true when
/// hand_over() stopped it, false at the end of the reader's input or once
/// the sink stopped.
template <class Sink>
bool filter_lines(PieceReader& reader, const LineSteps& line_steps, FilterContext& context, LineBuffer& line,
                  Sink& sink)
{
    const std::vector<LineSteps::Step>& steps = line_steps.steps;
    context.line_was_cut.clear();
    const unsigned char* piece;
    size_t length;
    bool changed = false;
    while (!sink.hand_over()) {
        const bool timed = sink.times_line();
        const long long began = timed ? loop_clock_ns() : 0;
        // All but the line's write, which stays with one thread whatever
        // the threads.
        const auto lap = [&] {
            if (timed)
                sink.timed(length, loop_clock_ns() - began);
        };
        if (sink.stopped() || !reader.next(piece, length))
            return false;
        if (reader.last_was_run()) {
            if (context.pieces_written != 0 || context.pieces_short_of_memory) {
                // The run begins with the last piece of a line in pieces.
                const void* const lf = std::memchr(piece, LF, length);
                const size_t first_line =
                    lf != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - piece) + 1 : length;
                end_of_pieces(context, first_line, sink);
            }
            sink.passed(length);
            lap();
            sink.write(piece, length);
            // Its lines end in CR LF, which --lf writes as LF.
            if (context.lf_line_ends && !changed && std::memchr(piece, LF, length) != nullptr) {
                changed = true;
                sink.changed();
            }
            continue;
        }
        const bool plain = (reader.last_piece_hits() & line_steps.ctrl_z) == 0;
        size_t first = 0;  // the first step that may change the line
        const bool ends_line = !reader.last_piece_cut();
        if (!ends_line) {
            // A piece that does not end its line has no line end to
            // normalise: a CR at its end is followed by more of the line.
            // One cut where memory ran out is no piece of a long line: it
            // is reported as a cut with the line's length, at its end.
            if (reader.last_piece_end() == PieceEnd::kNoMemory)
                context.pieces_short_of_memory = true;
            else
                sink.pieces();
            context.line_was_cut.cut(line.assign(piece, length), line.size());
        } else {
            // The last piece of a line that memory ran short for is written
            // through the steps, where its cut is reported.
            if (plain && !context.pieces_short_of_memory) {
                // The line goes through the steps unchanged up to the first
                // whose trigger finds something in it (the line end step
                // cannot make a trigger find more); when none does, only its
                // line end may change.
                const unsigned hits = reader.last_piece_hits();
                while (first != steps.size() && steps[first].trigger != 0 && (hits & steps[first].trigger) == 0)
                    ++first;
                if (first == steps.size()) {
                    context.pieces_written = 0;  // the line ends here
                    sink.passed(length);
                    lap();
                    if (write_normalized(sink, piece, length, context.lf_line_ends) && !changed) {
                        changed = true;
                        sink.changed();
                    }
                    continue;
                }
            }
            context.line_was_cut.cut(load_piece(line, piece, length), line.size());
        }
        sink.filtered(length);
        if (!plain)
            remove_ctrl_z(line);
        run_steps(line, steps.data() + first, steps.data() + steps.size(), context);
        if (context.line_was_cut) {
            // Where memory ran out, the length written for the line is told
            // once all of it is written; a cut at the ceiling is told now.
            if (context.line_was_cut.short_of_ceiling()) {
                sink.short_of_memory(context.line_was_cut);
                context.pieces_short_of_memory = true;
            } else
                sink.cut(context.line_was_cut);
            context.line_was_cut.clear();
        }
        if (ends_line)
            end_of_pieces(context, line.size(), sink);
        else
            context.pieces_written += line.size();
        const bool same = context.lf_line_ends
                              ? same_in_lf_form(line.data(), line.size(), piece, length)
                              : line.size() == length && std::memcmp(line.data(), piece, length) == 0;
        lap();
        // Told after the write, which a thread's sink refuses (it throws, or
        // gives its chunk up) for a line that memory ran out for or whose
        // result passes what the thread may keep: such a line is filtered
        // again.
        sink.write(line.data(), line.size());
        if (!changed && !same) {
            changed = true;
            sink.changed();
        }
    }
    return true;
}

}  // namespace velm

#endif

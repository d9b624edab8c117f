#ifndef VELM_FILTERS_LINE_PIECES_H
#define VELM_FILTERS_LINE_PIECES_H

// Runs the filters of a chain on a line so that every filter sees whole
// lines: where a filter that can make line feeds leaves an LF inside the
// line, the filters after it get each piece up to and including an LF as a
// line of its own, in order, and their results are joined again. The cut
// itself changes no byte. A chain whose filters make no LF inside the line
// runs as one plain call after another.

#include <cstddef>
#include <cstring>

#include "common/byte_buffer.h"
#include "common/byte_classes.h"
#include "filters/filter_context.h"

namespace velm {

/// True when the line holds an LF before its last byte.
inline bool holds_inner_line_feed(const LineBuffer& line)
{
    return line.size() > 1 && std::memchr(line.data(), LF, line.size() - 1) != nullptr;
}

/// The line a cut under way at depth filters its pieces in.
LineBuffer& piece_line(FilterContext& context, size_t depth);

namespace detail {

template <class Step>
void filter_pieces(const unsigned char* p, size_t n, const Step* from, const Step* end, FilterContext& context,
                   ScratchWriter& joined, size_t depth);

/// Runs the steps [step, end) on a piece; true when a step's result held an
/// inner LF and the rest went to its pieces, into joined.
template <class Step>
bool filter_whole(LineBuffer& line, const Step* step, const Step* end, FilterContext& context, ScratchWriter& joined,
                  size_t depth)
{
    for (; step != end; ++step) {
        step->filter(line, context);
        if (step->makes_line_feeds && step + 1 != end && holds_inner_line_feed(line)) {
            filter_pieces(line.data(), line.size(), step + 1, end, context, joined, depth);
            return true;
        }
    }
    return false;
}

/// Filters each piece of the n bytes at p, which stay unchanged meanwhile,
/// through the steps [from, end) and appends the results to joined.
template <class Step>
void filter_pieces(const unsigned char* p, size_t n, const Step* from, const Step* end, FilterContext& context,
                   ScratchWriter& joined, size_t depth)
{
    LineBuffer& line = piece_line(context, depth);
    const unsigned char* const stop = p + n;
    while (p != stop) {
        const void* lf = std::memchr(p, LF, static_cast<size_t>(stop - p));
        const unsigned char* const piece_end = lf != nullptr ? static_cast<const unsigned char*>(lf) + 1 : stop;
        context.line_was_cut.cut(line.assign(p, static_cast<size_t>(piece_end - p)), line.size());
        p = piece_end;
        if (!filter_whole(line, from, end, context, joined, depth + 1))
            joined.append(line.data(), line.size());
    }
}

}  // namespace detail

/// Runs the steps [step, end) on the line, each with its filter and its
/// makes_line_feeds, cutting the line into lines after each step that put
/// an LF inside it. A result that the joined pieces would take past
/// kLineCeiling is cut there, as any filter's result is.
template <class Step>
inline void run_steps(LineBuffer& line, const Step* step, const Step* end, FilterContext& context)
{
    // The plain loop of one call after another, as long as no line is cut.
    for (; step != end; ++step) {
        step->filter(line, context);
        if (step->makes_line_feeds && step + 1 != end && holds_inner_line_feed(line)) {
            ScratchWriter joined(context.joined_pieces, context.line_was_cut);
            detail::filter_pieces(line.data(), line.size(), step + 1, end, context, joined, 0);
            joined.swap_into(line);
            return;
        }
    }
}

}  // namespace velm

#endif

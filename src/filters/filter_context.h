#ifndef VELM_FILTERS_FILTER_CONTEXT_H
#define VELM_FILTERS_FILTER_CONTEXT_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "common/byte_buffer.h"
#include "common/filter_settings.h"

namespace velm {

/// What a filter keeps in a context from line to line besides the work area,
/// so that nothing is allocated once it has grown. The filter that makes it
/// defines what it holds; to everyone else it is opaque.
struct FilterState {
    virtual ~FilterState() = default;
};

/// Everything a filter works with besides its line: the settings of the run,
/// which it only reads, and the state that is its own and no other
/// context's. Each thread that filters lines has a context of its own; no
/// filter keeps state anywhere else.
struct FilterContext {
    explicit FilterContext(const FilterSettings& run_settings)
        : settings(run_settings), lf_line_ends(run_settings.line_ends == LineEndMode::kLf)
    {
    }
    FilterContext(const FilterContext&) = delete;
    FilterContext& operator=(const FilterContext&) = delete;

    /// Makes every buffer of the context, and those it makes later, refuse
    /// to grow past n bytes (see ByteBuffer::limit_growth).
    void limit_growth(size_t n)
    {
        buffer_limit = n;
        scratch.limit_growth(n);
        joined_pieces.limit_growth(n);
        for (LineBuffer& line : piece_lines)
            line.limit_growth(n);
    }

    /// Numbers, chain, string change and dictionary of the run.
    const FilterSettings& settings;
    /// Whether the output of the input being filtered writes its CR LF as LF:
    /// the settings' line_ends for that input, which the line loop sets
    /// before its first line (a kKeep input by how its first line ends).
    bool lf_line_ends;
    /// The work area in which a filter builds its result.
    ScratchBuffer scratch;
    /// Set when a filter's result was cut at kLineCeiling; whoever runs the
    /// chain reports it and clears it.
    LineCut line_was_cut;
    /// Of a line that comes in pieces, while they come: the bytes written
    /// for its pieces so far, and whether memory ran out for one of them.
    /// The line loop reports such a line once its last piece is written,
    /// with the length written for the whole line.
    uint64_t pieces_written = 0;
    bool pieces_short_of_memory = false;
    /// The D filter's own, made the first time it needs it.
    std::unique_ptr<FilterState> dictionary_state;
    /// Where a filter's result was cut into lines for the filters after it:
    /// the line each piece is filtered in, one for every such cut that is
    /// under way, and the pieces' results joined.
    std::deque<LineBuffer> piece_lines;
    ScratchBuffer joined_pieces;
    /// The most bytes each buffer of the context may take (see limit_growth).
    size_t buffer_limit = static_cast<size_t>(-1);
};

/// A filter: changes the line in place, with the context's settings and work
/// area.
using FilterFunction = void (*)(LineBuffer& line, FilterContext& context);

/// Finds the first byte in [from, stop) that can make a filter change a line,
/// or gives stop; it reads nothing outside the range. A filter leaves as it
/// is every line in which its trigger finds nothing, so the line loop, which
/// follows the triggers of the chain through the input in bulk, need not run
/// the filter on such a line. No trigger finds CR or LF or anything they are
/// part of, so the line end step never gives one more to find. from is
/// always the start of a line or of a piece of one, so a trigger may walk
/// Shift-JIS characters from there.
using TriggerFinder = const unsigned char* (*)(const unsigned char* from, const unsigned char* stop,
                                               const FilterSettings& settings);

}  // namespace velm

#endif

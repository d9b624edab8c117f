#include "filters/line_pieces.h"

namespace velm {

LineBuffer& piece_line(FilterContext& context, size_t depth)
{
    // A deque keeps the lines of the cuts under way in place as it grows.
    while (context.piece_lines.size() <= depth) {
        context.piece_lines.emplace_back();
        context.piece_lines.back().limit_growth(context.buffer_limit);
    }
    return context.piece_lines[depth];
}

}  // namespace velm

#include "filters/line_layout.h"

#include <cstddef>

#include "common/byte_classes.h"
#include "common/line_ends.h"

namespace velm {

namespace {

const unsigned char kLineBreak[2] = {CR, LF};

/// Puts (line_length - length of the line) / divisor spaces before the line
/// when that is 1 or more, and leaves it unchanged otherwise. The length
/// counts the line end, and the quotient is truncated toward zero, so a
/// shortfall of one is no indent for a divisor of 2.
void indent_line(LineBuffer& line, FilterContext& context, ptrdiff_t divisor)
{
    const ptrdiff_t shortfall = context.settings.line_length - static_cast<ptrdiff_t>(line.size());
    const ptrdiff_t indent = shortfall / divisor;
    if (indent < 1)
        return;
    ScratchWriter out(context.scratch, context.line_was_cut);
    out.fill(SP, static_cast<size_t>(indent));
    out.append(line.data(), line.size());
    out.swap_into(line);
}

}  // namespace

void wrap_line(LineBuffer& line, FilterContext& context)
{
    const ptrdiff_t length = context.settings.line_length;
    const unsigned char* const begin = line.data();
    const unsigned char* const line_end = begin + line.size();
    // Only the text is counted and broken: the line end (CR LF, or a CR or LF
    // alone as the last byte) follows the last piece as it is.
    const unsigned char* const end = begin + line_text_size(begin, line.size());
    // Every break comes before a character, and before the n-th byte of the
    // text at the earliest: a shorter text has none.
    if (end - begin < length)
        return;

    // The result is the line with CR LF put in at the breaks, so the bytes
    // between two breaks go out in one piece and a line without a break is
    // left untouched. count is the number of bytes since the last inserted
    // break; a CR or LF inside the text counts like any byte and resets
    // nothing.
    // A single byte may start at any count below length, a double-byte
    // character only below length - 1, so it is never split over two pieces.
    ScratchWriter out(context.scratch, context.line_was_cut);
    const unsigned char* pending = begin;
    bool broken = false;
    ptrdiff_t count = 0;
    for (const unsigned char* p = begin; p != end;) {
        if (count < length - 1) {
            // No character that starts below length - 1 can break, so the
            // walk jumps to the one that starts there or, when a double-byte
            // character covers that byte, one further. p is a character
            // boundary, so whether the target starts a character is read
            // from the run of lead-range bytes right before it, never from
            // before p: no byte is looked back at twice.
            const ptrdiff_t gap = length - 1 - count;
            if (end - p <= gap)
                break;
            const unsigned char* target = p + gap;
            if (!is_char_boundary(p, target))
                ++target;
            count += target - p;
            p = target;
            if (p == end)
                break;
        }
        if (is_sjis_lead(*p)) {
            if (count >= length - 1) {
                out.append(pending, static_cast<size_t>(p - pending));
                out.append(kLineBreak, 2);
                pending = p;
                broken = true;
                count = 0;
            }
            // A lead byte that ends the text is still counted as a
            // double-byte character; it never takes a byte of the line end.
            p += end - p >= 2 ? 2 : 1;
            count += 2;
        } else {
            if (count >= length) {
                out.append(pending, static_cast<size_t>(p - pending));
                out.append(kLineBreak, 2);
                pending = p;
                broken = true;
                count = 0;
            }
            ++p;
            ++count;
        }
    }
    if (!broken)
        return;
    out.append(pending, static_cast<size_t>(line_end - pending));
    out.swap_into(line);
}

void center_line(LineBuffer& line, FilterContext& context) { indent_line(line, context, 2); }

void right_align_line(LineBuffer& line, FilterContext& context) { indent_line(line, context, 1); }

}  // namespace velm

#include "filters/line_layout.h"

#include <cstddef>

#include "common/byte_classes.h"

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
    out.copy_back(line);
}

}  // namespace

void wrap_line(LineBuffer& line, FilterContext& context)
{
    const ptrdiff_t length = context.settings.line_length;
    const unsigned char* const begin = line.data();
    const unsigned char* const end = begin + line.size();
    // Every break comes before a character, and before the n-th byte at the
    // earliest: a shorter line has none.
    if (static_cast<ptrdiff_t>(line.size()) < length)
        return;

    // The result is the line with CR LF put in at the breaks, so the bytes
    // between two breaks go out in one piece and a line without a break is
    // left untouched. count is the number of bytes since the last inserted
    // break; a CR or LF in the text counts like any byte and resets nothing.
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
            // boundary, and so is the byte after any byte outside the lead
            // range (it ends a character, alone or as a second byte); the
            // lead-range bytes between the last such boundary and the target
            // pair up among themselves, so an odd count of them means the
            // target is a second byte. No byte is looked back at twice.
            const ptrdiff_t gap = length - 1 - count;
            if (end - p <= gap)
                break;
            const unsigned char* target = p + gap;
            const unsigned char* leads = target;
            while (leads != p && is_sjis_lead(leads[-1]))
                --leads;
            if (((target - leads) & 1) != 0)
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
            // A lead byte that ends the line (its partner lies in the next
            // piece) is still a double-byte character, and nothing behind the
            // end is read.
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
    out.append(pending, static_cast<size_t>(end - pending));
    out.copy_back(line);
}

void center_line(LineBuffer& line, FilterContext& context) { indent_line(line, context, 2); }

void right_align_line(LineBuffer& line, FilterContext& context) { indent_line(line, context, 1); }

}  // namespace velm

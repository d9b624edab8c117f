#include "filters/cut_filters.h"

#include "common/byte_classes.h"
#include "common/byte_scan.h"

namespace velm {

void cut_escape_sequences(LineBuffer& line, FilterContext& context)
{
    const unsigned char* p = line.data();
    const unsigned char* const end = p + line.size();
    const unsigned char* esc = find_first(p, end, ESC);
    if (esc == end)
        return;

    ScratchWriter out(context.scratch, context.line_was_cut);
    while (esc != end) {
        out.append(p, static_cast<size_t>(esc - p));
        // Every byte of the sequence is dropped, up to and including the
        // letter, "*" or "=" that ends it; "=" takes the two bytes after it
        // too, whatever they are, or what is left of the line when fewer
        // remain. A sequence still open at the end of the line ends with it.
        const unsigned char* q = esc + 1;
        while (q != end) {
            const unsigned char c = *q++;
            if (c == '*' || is_letter(c))
                break;
            if (c == '=') {
                q += end - q < 2 ? end - q : 2;
                break;
            }
        }
        p = q;
        esc = find_first(p, end, ESC);
    }
    out.append(p, static_cast<size_t>(end - p));
    out.swap_into(line);
}

void cut_backspaces(LineBuffer& line, FilterContext& context)
{
    const unsigned char* p = line.data();
    const unsigned char* const end = p + line.size();
    const unsigned char* bs = find_first(p, end, BS);
    if (bs == end)
        return;

    ScratchWriter out(context.scratch, context.line_was_cut);
    while (bs != end) {
        out.append(p, static_cast<size_t>(bs - p));
        // A BS takes back the last byte output; with nothing output yet it
        // stays, and a later BS can take it back in turn.
        if (out.size() == 0)
            out.push(BS);
        else
            out.pop();
        p = bs + 1;
        bs = find_first(p, end, BS);
    }
    out.append(p, static_cast<size_t>(end - p));
    out.swap_into(line);
}

void cut_control_codes(LineBuffer& line, FilterContext&)
{
    // The line only shrinks, so the kept bytes move down in place.
    const size_t kept = remove_dropped_controls(line.data(), line.size());
    if (kept != line.size())
        line.set_size(kept);
}

}  // namespace velm

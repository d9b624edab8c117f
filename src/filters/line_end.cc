#include "filters/line_end.h"

#include "common/byte_classes.h"
#include "common/byte_scan.h"

namespace velm {

namespace {

constexpr unsigned char kZenkakuSpaceLead = 0x81;
constexpr unsigned char kZenkakuSpaceTrail = 0x40;

}  // namespace

const unsigned char* find_zenkaku_pair(const unsigned char* p, const unsigned char* end)
{
    return find_pair(p, end, kZenkakuSpaceLead, kZenkakuSpaceTrail);
}

void cr_to_crlf(LineBuffer& line, FilterContext& context)
{
    const unsigned char* p = line.data();
    const unsigned char* const end = p + line.size();
    // Only a CR that no LF follows gets one: a CR LF is already complete.
    const unsigned char* cr = find_first(p, end, CR);
    while (cr != end && cr + 1 != end && cr[1] == LF)
        cr = find_first(cr + 2, end, CR);
    if (cr == end)
        return;

    ScratchWriter out(context.scratch, context.line_was_cut);
    do {
        out.append(p, static_cast<size_t>(cr + 1 - p));
        out.push(LF);
        p = cr + 1;
        cr = find_first(p, end, CR);
        while (cr != end && cr + 1 != end && cr[1] == LF)
            cr = find_first(cr + 2, end, CR);
    } while (cr != end);
    out.append(p, static_cast<size_t>(end - p));
    out.swap_into(line);
}

void lf_to_crlf(LineBuffer& line, FilterContext& context)
{
    const unsigned char* const begin = line.data();
    const unsigned char* p = begin;
    const unsigned char* const end = p + line.size();
    // Only an LF that no CR precedes gets one: a CR LF is already complete.
    const unsigned char* lf = find_first(p, end, LF);
    while (lf != end && lf != begin && lf[-1] == CR)
        lf = find_first(lf + 1, end, LF);
    if (lf == end)
        return;

    ScratchWriter out(context.scratch, context.line_was_cut);
    do {
        out.append(p, static_cast<size_t>(lf - p));
        out.push(CR);
        p = lf;  // the LF itself starts the next run
        lf = find_first(lf + 1, end, LF);
        while (lf != end && lf[-1] == CR)
            lf = find_first(lf + 1, end, LF);
    } while (lf != end);
    out.append(p, static_cast<size_t>(end - p));
    out.swap_into(line);
}

void zenkaku_space_to_spaces(LineBuffer& line, FilterContext& context)
{
    const unsigned char* p = line.data();
    const unsigned char* const end = p + line.size();
    const unsigned char* pair = find_zenkaku_pair(p, end);
    if (pair == end)
        return;

    // The walk goes by characters: a raw 0x81 0x40 whose 0x81 is the second
    // byte of the character before it is no full-width space. Rather than
    // stepping through every character, each raw pair is judged from the run
    // of lead-range bytes right before it, back to `boundary`, a known
    // character boundary (is_char_boundary). This gives the same result as a
    // walk from the start in character steps, looks back over each byte at
    // most once, and never reads past the end: a lead byte that is the
    // line's last byte goes out with the last run.
    ScratchWriter out(context.scratch, context.line_was_cut);
    bool changed = false;
    const unsigned char* run = p;       // start of the bytes not yet written
    const unsigned char* boundary = p;  // a known character boundary
    while (pair != end) {
        if (is_char_boundary(boundary, pair)) {
            out.append(run, static_cast<size_t>(pair - run));
            out.fill(SP, 2);
            changed = true;
            run = pair + 2;
            boundary = run;
        } else {
            // The 0x81 ends the character before it; the 0x40 starts the next.
            boundary = pair + 1;
        }
        pair = find_zenkaku_pair(boundary, end);
    }
    if (!changed)
        return;
    out.append(run, static_cast<size_t>(end - run));
    out.swap_into(line);
}

}  // namespace velm

#include "filters/line_end.h"

#include <cstring>

#include "common/byte_classes.h"
#include "common/filter_settings.h"

namespace velm {

namespace {

constexpr unsigned char kZenkakuSpaceLead = 0x81;
constexpr unsigned char kZenkakuSpaceTrail = 0x40;

/// The first c in [p, end), or null.
inline const unsigned char* find_byte(const unsigned char* p, const unsigned char* end, unsigned char c)
{
    return static_cast<const unsigned char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
}

/// The first byte pair 0x81 0x40 at or after p that lies wholly before end,
/// judged as raw bytes (it may still be the tail of another character), or null.
const unsigned char* find_zenkaku_pair(const unsigned char* p, const unsigned char* end)
{
    if (end - p < 2)
        return nullptr;
    const unsigned char* const last = end - 1;  // a pair must start before it
    while (const unsigned char* q = find_byte(p, last, kZenkakuSpaceLead)) {
        if (q[1] == kZenkakuSpaceTrail)
            return q;
        p = q + 1;
    }
    return nullptr;
}

}  // namespace

void cr_to_crlf(LineBuffer& line)
{
    const unsigned char* p = line.data();
    const unsigned char* const end = p + line.size();
    const unsigned char* cr = find_byte(p, end, CR);
    if (cr == nullptr)
        return;

    ScratchWriter out(*settings.scratch);
    while (cr != nullptr) {
        out.append(p, static_cast<size_t>(cr + 1 - p));
        out.push(LF);
        p = cr + 1;
        cr = find_byte(p, end, CR);
    }
    out.append(p, static_cast<size_t>(end - p));
    out.copy_back(line);
}

void lf_to_crlf(LineBuffer& line)
{
    const unsigned char* p = line.data();
    const unsigned char* const end = p + line.size();
    const unsigned char* lf = find_byte(p, end, LF);
    if (lf == nullptr)
        return;

    ScratchWriter out(*settings.scratch);
    while (lf != nullptr) {
        out.append(p, static_cast<size_t>(lf - p));
        out.push(CR);
        p = lf;  // the LF itself starts the next run
        lf = find_byte(lf + 1, end, LF);
    }
    out.append(p, static_cast<size_t>(end - p));
    out.copy_back(line);
}

void zenkaku_space_to_spaces(LineBuffer& line)
{
    const unsigned char* p = line.data();
    const unsigned char* const end = p + line.size();
    const unsigned char* pair = find_zenkaku_pair(p, end);
    if (pair == nullptr)
        return;

    // The walk goes by characters: a raw 0x81 0x40 whose 0x81 is the second
    // byte of the character before it is no full-width space. Rather than
    // stepping through every character, each raw pair is judged from the run
    // of lead-range bytes right before it. The position after any byte that
    // is no lead byte is a character boundary (that byte ends a character,
    // whether it stands alone or is a second byte), and so is `boundary`; the
    // lead-range bytes between such a boundary and the pair pair up among
    // themselves, so the pair's 0x81 starts a character exactly when their
    // count is even. This gives the same result as a walk from the start in
    // character steps, looks back over each byte at most once, and never
    // reads past the end: a lead byte that is the line's last byte goes out
    // with the last run.
    ScratchWriter out(*settings.scratch);
    bool changed = false;
    const unsigned char* run = p;       // start of the bytes not yet written
    const unsigned char* boundary = p;  // a known character boundary
    while (pair != nullptr) {
        const unsigned char* leads = pair;
        while (leads != boundary && is_sjis_lead(leads[-1]))
            --leads;
        if (((pair - leads) & 1) == 0) {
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
    out.copy_back(line);
}

}  // namespace velm

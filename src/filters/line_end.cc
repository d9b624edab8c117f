#include "filters/line_end.h"

#include <cstring>

#include "common/byte_classes.h"
#include "common/vector_unit.h"

#if VELM_X86_VECTORS
#include <emmintrin.h>
#endif

namespace velm {

namespace {

constexpr unsigned char kZenkakuSpaceLead = 0x81;
constexpr unsigned char kZenkakuSpaceTrail = 0x40;

/// The first raw pair from p on, one memchr for each 0x81.
const unsigned char* find_pair_bytewise(const unsigned char* p, const unsigned char* end)
{
    if (end - p < 2)
        return end;
    const unsigned char* const last = end - 1;  // a pair must start before it
    while (const unsigned char* q = find_byte(p, last, kZenkakuSpaceLead)) {
        if (q[1] == kZenkakuSpaceTrail)
            return q;
        p = q + 1;
    }
    return end;
}

#if VELM_X86_VECTORS

/// The same search testing sixteen starts at a time: 0x81 is common in text
/// (it leads most punctuation), so stopping at each one would cost more than
/// comparing every start against the byte one further on.
const unsigned char* find_pair_sse2(const unsigned char* p, const unsigned char* end)
{
    const __m128i lead = _mm_set1_epi8(static_cast<char>(kZenkakuSpaceLead));
    const __m128i trail = _mm_set1_epi8(static_cast<char>(kZenkakuSpaceTrail));
    while (end - p >= 17) {  // the second load ends at p + 17
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first, lead), _mm_cmpeq_epi8(second, trail))));
        if (mask != 0)
            return p + __builtin_ctz(mask);
        p += 16;
    }
    return find_pair_bytewise(p, end);
}

#endif

}  // namespace

const unsigned char* find_zenkaku_pair_using(VectorUnit unit, const unsigned char* p, const unsigned char* end)
{
#if VELM_X86_VECTORS
    if (unit != VectorUnit::kNone)
        return find_pair_sse2(p, end);
#endif
    (void)unit;
    return find_pair_bytewise(p, end);
}

const unsigned char* find_zenkaku_pair(const unsigned char* p, const unsigned char* end)
{
    return find_zenkaku_pair_using(vector_unit(), p, end);
}

void cr_to_crlf(LineBuffer& line, FilterContext& context)
{
    const unsigned char* p = line.data();
    const unsigned char* const end = p + line.size();
    // Only a CR that no LF follows gets one: a CR LF is already complete.
    const unsigned char* cr = find_byte(p, end, CR);
    while (cr != nullptr && cr + 1 != end && cr[1] == LF)
        cr = find_byte(cr + 2, end, CR);
    if (cr == nullptr)
        return;

    ScratchWriter out(context.scratch, context.line_was_cut);
    do {
        out.append(p, static_cast<size_t>(cr + 1 - p));
        out.push(LF);
        p = cr + 1;
        cr = find_byte(p, end, CR);
        while (cr != nullptr && cr + 1 != end && cr[1] == LF)
            cr = find_byte(cr + 2, end, CR);
    } while (cr != nullptr);
    out.append(p, static_cast<size_t>(end - p));
    out.swap_into(line);
}

void lf_to_crlf(LineBuffer& line, FilterContext& context)
{
    const unsigned char* const begin = line.data();
    const unsigned char* p = begin;
    const unsigned char* const end = p + line.size();
    // Only an LF that no CR precedes gets one: a CR LF is already complete.
    const unsigned char* lf = find_byte(p, end, LF);
    while (lf != nullptr && lf != begin && lf[-1] == CR)
        lf = find_byte(lf + 1, end, LF);
    if (lf == nullptr)
        return;

    ScratchWriter out(context.scratch, context.line_was_cut);
    do {
        out.append(p, static_cast<size_t>(lf - p));
        out.push(CR);
        p = lf;  // the LF itself starts the next run
        lf = find_byte(lf + 1, end, LF);
        while (lf != nullptr && lf[-1] == CR)
            lf = find_byte(lf + 1, end, LF);
    } while (lf != nullptr);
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
    // of lead-range bytes right before it. The position after any byte that
    // is no lead byte is a character boundary (that byte ends a character,
    // whether it stands alone or is a second byte), and so is `boundary`; the
    // lead-range bytes between such a boundary and the pair pair up among
    // themselves, so the pair's 0x81 starts a character exactly when their
    // count is even. This gives the same result as a walk from the start in
    // character steps, looks back over each byte at most once, and never
    // reads past the end: a lead byte that is the line's last byte goes out
    // with the last run.
    ScratchWriter out(context.scratch, context.line_was_cut);
    bool changed = false;
    const unsigned char* run = p;       // start of the bytes not yet written
    const unsigned char* boundary = p;  // a known character boundary
    while (pair != end) {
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
    out.swap_into(line);
}

}  // namespace velm

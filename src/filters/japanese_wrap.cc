#include "filters/japanese_wrap.h"

#include <cstddef>

#include "common/byte_classes.h"
#include "common/line_ends.h"

namespace velm {

namespace {

const unsigned char kLineBreak[2] = {CR, LF};

// What a character is to the breaking rules.
constexpr unsigned char kNoStart = 1;     // may not begin a piece
constexpr unsigned char kNoEnd = 2;       // may not end a piece
constexpr unsigned char kSpace = 4;       // SP or TAB: stays at the end of the piece before a break
constexpr unsigned char kAscii = 8;       // any other ASCII character: a run of them is one unit
constexpr unsigned char kTwoDot = 16;     // ‥ (0x81 0x64): a run of it is one unit
constexpr unsigned char kThreeDot = 32;   // … (0x81 0x63): the same
constexpr unsigned char kDash = 64;       // — (0x81 0x5C): the same
constexpr unsigned char kJoining = kAscii | kTwoDot | kThreeDot | kDash;

/// Whether no break may fall between a character of class `before` and one
/// of class `c` right after it: both ASCII characters other than a blank, or
/// twice the same leader or dash. Such characters make one unit, which a
/// break leaves whole where it fits in a piece of its own.
constexpr bool joins(unsigned char before, unsigned char c) { return (before & c & kJoining) != 0; }

/// The classes of every single byte and of the double-byte characters led by
/// 0x81, 0x82 and 0x83 (no other lead byte begins one of the classes).
struct BreakClasses {
    unsigned char single[256] = {};
    unsigned char pair[3][256] = {};

    constexpr BreakClasses()
    {
        mark(kNoLineStart, kNoStart);
        mark(kNoLineEnd, kNoEnd);
        for (int c = 0; c < 0x80; ++c)
            single[c] |= is_blank(static_cast<unsigned char>(c)) ? kSpace : kAscii;
        pair[0][0x64] |= kTwoDot;
        pair[0][0x63] |= kThreeDot;
        pair[0][0x5c] |= kDash;
    }

    /// Gives every character of the Shift-JIS string s the class bit.
    constexpr void mark(const char* s, unsigned char bit)
    {
        for (size_t i = 0; s[i] != '\0';) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (is_sjis_lead(c)) {
                pair[c - 0x81][static_cast<unsigned char>(s[i + 1])] |= bit;
                i += 2;
            } else {
                single[c] |= bit;
                i += 1;
            }
        }
    }
};

constexpr BreakClasses kClasses;

/// The class of the character at p (p < end): a lead byte with its second
/// byte, a lead byte that ends the text has none.
inline unsigned char class_at(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = *p;
    if (!is_sjis_lead(c))
        return kClasses.single[c];
    if (c > 0x83 || end - p < 2)
        return 0;
    return kClasses.pair[c - 0x81][p[1]];
}

/// The bytes of the character at p (p < end).
inline ptrdiff_t char_size(const unsigned char* p, const unsigned char* end)
{
    return is_sjis_lead(*p) && end - p >= 2 ? 2 : 1;
}

/// Whether a break is allowed between a character of class `before` and
/// one of class c.
constexpr bool break_allowed(unsigned char before, unsigned char c)
{
    return (c & kNoStart) == 0 && (before & kNoEnd) == 0 && !joins(before, c);
}

/// What a walk through a piece learnt, up to the first character that no
/// longer fits (stop; end when the rest fits).
struct Walk {
    const unsigned char* stop;
    const unsigned char* last_allowed;  // the last place after from where a break is allowed, or null
    const unsigned char* unit;          // where the unit of the character before stop began, or null: before from
    unsigned char prev;                 // class of the character before stop
};

/// Walks the piece that begins at s character by character from `from` (a
/// character boundary, s <= from) as far as the first character that no
/// longer fits, the first one always fitting. `before` is the class of the
/// character before from and `unit` where its unit began (null: unknown);
/// at from == s, `before` is only what the first character joins.
Walk walk_piece(const unsigned char* s, const unsigned char* from, const unsigned char* end, ptrdiff_t length,
                unsigned char before, const unsigned char* unit)
{
    Walk w{end, nullptr, unit, before};
    ptrdiff_t count = from - s;  // every character but a lead byte ending the text is as wide as long
    for (const unsigned char* p = from; p != end;) {
        const unsigned char c = class_at(p, end);
        const ptrdiff_t width = is_sjis_lead(*p) ? 2 : 1;
        if (count + width > length && p != s) {
            w.stop = p;
            return w;
        }
        if (p != from && break_allowed(w.prev, c))
            w.last_allowed = p;
        if (!joins(w.prev, c))
            w.unit = p;
        w.prev = c;
        count += width;
        p += char_size(p, end);
    }
    return w;
}

/// The walk of the whole piece at s, whose first character belongs to the
/// unit that began at unit_at_s (s when it begins there).
Walk walk_whole_piece(const unsigned char* s, const unsigned char* end, ptrdiff_t length,
                      const unsigned char* unit_at_s)
{
    const unsigned char before = unit_at_s != s ? class_at(s, end) & kJoining : 0;
    return walk_piece(s, s, end, length, before, unit_at_s);
}

/// Whether the unit that began at `unit` and goes on at p (the character
/// of class `before` right before p joins the one at p) fits in a piece of
/// its own: in the length, or one character past it when that last
/// character may not begin a piece and hangs, which it may unless what
/// follows the unit may not begin a piece either. Its characters are as
/// wide as they are long; looks no further than tells.
bool unit_fits(const unsigned char* unit, const unsigned char* p, unsigned char before, const unsigned char* end,
               ptrdiff_t length)
{
    const unsigned char* q = p;
    unsigned char last = before;
    while (q != end) {
        const unsigned char c = class_at(q, end);
        if (!joins(last, c))
            break;
        last = c;
        q += char_size(q, end);
        if (q - unit > length + 1)
            return false;
    }
    return q - unit <= length || ((last & kNoStart) != 0 && (q == end || (class_at(q, end) & kNoStart) == 0));
}

/// How far before the break of w a walk begins: far enough that nearly
/// every piece has a place to break in it.
constexpr ptrdiff_t kLocalWalk = 16;

/// A break: where the next piece begins, and where the unit of its first
/// character began (at, unless a unit too long to fit was split there).
struct Break {
    const unsigned char* at;
    const unsigned char* unit;
};

/// Where the piece that begins at s ends, or end when the rest of the text
/// is the last piece. Its first character belongs to the unit that began at
/// unit_at_s.
///
/// The break goes where w would put it, or moves back to the last place
/// before it where a break is allowed, or on past one hanging character.
/// Only the last bytes before w's break are walked; the whole piece only
/// when no place to break lies among them.
Break piece_end(const unsigned char* s, const unsigned char* end, ptrdiff_t length, const unsigned char* unit_at_s)
{
    Walk w{};
    if (length >= 2 && length - 1 > kLocalWalk) {
        // w's break lies at the first character at or after s + length - 1;
        // the walk begins kLocalWalk bytes before it, on a boundary.
        if (end - s <= length - 1)
            return {end, end};
        const unsigned char* from = s + (length - 1 - kLocalWalk);
        if (!is_char_boundary(s, from))
            ++from;
        const unsigned char* const before = is_char_boundary(s, from - 1) ? from - 1 : from - 2;
        w = walk_piece(s, from, end, length, class_at(before, end), nullptr);
        // Where it found no place to break, the place to move back to, or
        // the start of a unit that reaches back before from, lies before it.
        if (w.stop != end && w.last_allowed == nullptr)
            w = walk_whole_piece(s, end, length, unit_at_s);
    } else {
        w = walk_whole_piece(s, end, length, unit_at_s);
    }
    const unsigned char* const p = w.stop;  // the first character that does not fit
    if (p == end)
        return {end, end};
    const unsigned char c = class_at(p, end);
    const unsigned char* const fallback = w.last_allowed != nullptr ? w.last_allowed : p;
    const unsigned char* brk = p;
    const unsigned char* const next = p + char_size(p, end);
    if (break_allowed(w.prev, c)) {
        brk = p;
    } else if ((c & kNoStart) != 0 && (next == end || break_allowed(c, class_at(next, end)))) {
        // One character that may not begin a piece hangs past the length,
        // unless what follows it may not begin one either; a unit that it
        // ends stays whole.
        brk = next;
    } else if (joins(w.prev, c) && !unit_fits(w.unit, p, w.prev, end, length)) {
        return {p, w.unit};  // a unit too long for a piece is split where w splits it
    } else {
        // Before the unit that fits in a piece of its own, or before what
        // may not end a piece or the character that what may not begin one
        // follows.
        brk = fallback;
    }
    if (brk == end)
        return {end, end};
    if (brk == p && joins(w.prev, c))
        return {p, w.unit};  // nowhere to move back to
    const unsigned char* const blanks = brk;
    while (brk != end && (class_at(brk, end) & kSpace) != 0)
        ++brk;
    // Blanks stay at the end of the piece before the break, so a character
    // that may not begin a piece right behind them would begin the next one:
    // the break moves back before the character that the blanks follow.
    if (brk != blanks && brk != end && blanks != s && (class_at(brk, end) & kNoStart) != 0) {
        const Walk before = walk_whole_piece(s, end, blanks - s, unit_at_s);
        if (before.last_allowed != nullptr)
            brk = before.last_allowed;
    }
    return {brk, brk};
}

}  // namespace

void wrap_japanese_line(LineBuffer& line, FilterContext& context)
{
    const ptrdiff_t length = context.settings.line_length;
    const unsigned char* const begin = line.data();
    const unsigned char* const line_end = begin + line.size();
    // As for w: only the text is counted and broken, and the line end
    // follows the last piece.
    const unsigned char* const end = begin + line_text_size(begin, line.size());
    if (end - begin < length)
        return;  // fits, even with a lead byte at the end counted as two

    // The result is the line with CR LF put in at the breaks; the bytes
    // between two breaks go out in one piece.
    ScratchWriter out(context.scratch, context.line_was_cut);
    Break piece{begin, begin};
    bool broken = false;
    for (;;) {
        const Break brk = piece_end(piece.at, end, length, piece.unit);
        if (brk.at == end)
            break;
        out.append(piece.at, static_cast<size_t>(brk.at - piece.at));
        out.append(kLineBreak, 2);
        broken = true;
        piece = brk;
    }
    if (!broken)
        return;
    out.append(piece.at, static_cast<size_t>(line_end - piece.at));
    out.swap_into(line);
}

}  // namespace velm

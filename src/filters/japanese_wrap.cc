#include "filters/japanese_wrap.h"

#include <cstddef>

#include "common/byte_classes.h"
#include "common/line_ends.h"

namespace velm {

namespace {

const unsigned char kLineBreak[2] = {CR, LF};

// What a character is to the breaking rules.
constexpr unsigned char kNoStart = 1;   // may not begin a piece
constexpr unsigned char kNoEnd = 2;     // may not end a piece
constexpr unsigned char kAlnum = 4;     // an ASCII letter or digit
constexpr unsigned char kWordMark = 8;  // ' - . part of a word between two letters or digits
constexpr unsigned char kSpace = 16;    // SP or TAB: stays at the end of the piece before a break

/// The classes of every single byte and of the double-byte characters led by
/// 0x81, 0x82 and 0x83 (no other lead byte begins one in the two sets).
struct BreakClasses {
    unsigned char single[256] = {};
    unsigned char pair[3][256] = {};

    constexpr BreakClasses()
    {
        mark(kNoLineStart, kNoStart);
        mark(kNoLineEnd, kNoEnd);
        for (int c = 0; c < 128; ++c) {
            if (is_letter(static_cast<unsigned char>(c)) || is_digit(static_cast<unsigned char>(c)))
                single[c] |= kAlnum;
        }
        single['\''] |= kWordMark;
        single['-'] |= kWordMark;
        single['.'] |= kWordMark;
        single[SP] |= kSpace;
        single[TAB] |= kSpace;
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

/// Whether the byte before p (p > s, with s a character boundary) is an
/// ASCII letter or digit of its own, not the second byte of a character.
inline bool alnum_before(const unsigned char* s, const unsigned char* p)
{
    return (kClasses.single[p[-1]] & kAlnum) != 0 && is_char_boundary(s, p - 1);
}

/// What a walk through a piece learnt, up to the first character that no
/// longer fits (stop; end when the rest fits).
struct Walk {
    const unsigned char* stop;
    const unsigned char* last_allowed;  // the last place a break is allowed, or null
    const unsigned char* word;          // where the word of the character before stop began, or null
    unsigned char prev;                 // class of the character before stop
    bool prev_alnum;
    bool prev_in_word;
};

/// Walks the piece that begins at s character by character from `from` (a
/// character boundary, s <= from) as far as the first character that no
/// longer fits, the first one always fitting. A break is allowed before a
/// character after from: not before one that may not begin a piece, not
/// after one that may not end it, and not inside a word. alnum_at_s tells
/// whether the character before s is an ASCII letter or digit.
Walk walk_piece(const unsigned char* s, const unsigned char* from, const unsigned char* end, ptrdiff_t length,
                bool alnum_at_s)
{
    Walk w{end, nullptr, nullptr, 0, from != s ? alnum_before(s, from) : alnum_at_s, false};
    ptrdiff_t count = from - s;  // every character but a lead byte ending the text is as wide as long
    for (const unsigned char* p = from; p != end;) {
        const unsigned char c = class_at(p, end);
        const bool lead = is_sjis_lead(*p);
        const ptrdiff_t width = lead ? 2 : 1;
        // A mark belongs to a word only between two letters or digits.
        const bool in_word = (c & kAlnum) != 0 || ((c & kWordMark) != 0 && w.prev_alnum && end - p >= 2 &&
                                                   (kClasses.single[p[1]] & kAlnum) != 0);
        const bool inside_word = w.prev_in_word && in_word;
        if (count + width > length && p != s) {
            w.stop = p;
            return w;
        }
        if (p != from && !inside_word && (c & kNoStart) == 0 && (w.prev & kNoEnd) == 0)
            w.last_allowed = p;
        if (!inside_word)
            w.word = in_word ? p : nullptr;
        w.prev = c;
        w.prev_alnum = (c & kAlnum) != 0;
        w.prev_in_word = in_word;
        count += width;
        p += lead && end - p >= 2 ? 2 : 1;
    }
    return w;
}

/// How far before the break of w a walk begins: far enough that nearly
/// every piece has a place to break in it.
constexpr ptrdiff_t kLocalWalk = 16;

/// Where the piece that begins at s ends: the place of the break after it,
/// or end when the rest of the text is the last piece. alnum_at_s tells
/// whether the character before s is an ASCII letter or digit.
///
/// The break goes where w would put it, or moves back to the last place
/// before it where a break is allowed, or on past one hanging character.
/// Only the last bytes before w's break are walked; the whole piece only
/// when no place to break lies among them.
const unsigned char* piece_end(const unsigned char* s, const unsigned char* end, ptrdiff_t length, bool alnum_at_s)
{
    const unsigned char* from = s;
    if (length >= 2 && length - 1 > kLocalWalk) {
        // w's break lies at the first character at or after s + length - 1;
        // the walk begins kLocalWalk bytes before it, on a boundary.
        if (end - s <= length - 1)
            return end;
        from = s + (length - 1 - kLocalWalk);
        if (!is_char_boundary(s, from))
            ++from;
    }
    Walk w = walk_piece(s, from, end, length, alnum_at_s);
    if (w.stop == end)
        return end;
    // Where the walk began inside the piece and found no place to break, the
    // place to move back to, or the start of a word that reaches back before
    // from (no break is allowed inside it), lies before from.
    if (from != s && w.last_allowed == nullptr)
        w = walk_piece(s, s, end, length, alnum_at_s);

    const unsigned char* const p = w.stop;  // the first character that does not fit
    const unsigned char c = class_at(p, end);
    const bool in_word = (c & kAlnum) != 0 || ((c & kWordMark) != 0 && w.prev_alnum && end - p >= 2 &&
                                               (kClasses.single[p[1]] & kAlnum) != 0);
    const unsigned char* fallback = w.last_allowed != nullptr ? w.last_allowed : p;
    const unsigned char* brk = p;
    if (w.prev_in_word && in_word) {
        // Inside a word: before it, when the whole word fits in a piece of
        // its own, else where w breaks. Words are ASCII, one byte a character.
        const unsigned char* q = p;
        bool alnum = w.prev_alnum;
        while (q != end && q - w.word <= length) {
            const unsigned char k = kClasses.single[*q];
            const bool more = (k & kAlnum) != 0 ||
                              ((k & kWordMark) != 0 && alnum && end - q >= 2 && (kClasses.single[q[1]] & kAlnum) != 0);
            if (!more)
                break;
            alnum = (k & kAlnum) != 0;
            ++q;
        }
        brk = q - w.word <= length ? fallback : p;
    } else if ((c & kNoStart) == 0 && (w.prev & kNoEnd) == 0) {
        brk = p;
    } else if ((c & kNoStart) != 0) {
        // One character that may not begin a piece hangs past the length,
        // unless another such one follows it.
        const unsigned char* next = p + (is_sjis_lead(*p) && end - p >= 2 ? 2 : 1);
        if (next == end)
            return end;
        brk = (class_at(next, end) & kNoStart) == 0 ? next : fallback;
    } else {
        brk = fallback;
    }
    const unsigned char* const blanks = brk;
    while (brk != end && (kClasses.single[*brk] & kSpace) != 0)
        ++brk;
    // Blanks stay at the end of the piece before the break, so a character
    // that may not begin a piece right behind them would begin the next one:
    // the break moves back before the character that the blanks follow.
    if (brk != blanks && brk != end && blanks != s && (class_at(brk, end) & kNoStart) != 0) {
        const Walk before = walk_piece(s, s, end, blanks - s, alnum_at_s);
        if (before.last_allowed != nullptr)
            brk = before.last_allowed;
    }
    return brk;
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
    const unsigned char* piece = begin;
    bool broken = false;
    const unsigned char* known = begin;  // a character boundary at or before piece
    for (;;) {
        const bool alnum_at_piece = piece != begin && alnum_before(known, piece);
        const unsigned char* const brk = piece_end(piece, end, length, alnum_at_piece);
        if (brk == end)
            break;
        out.append(piece, static_cast<size_t>(brk - piece));
        out.append(kLineBreak, 2);
        broken = true;
        known = piece;
        piece = brk;
    }
    if (!broken)
        return;
    out.append(piece, static_cast<size_t>(line_end - piece));
    out.swap_into(line);
}

}  // namespace velm

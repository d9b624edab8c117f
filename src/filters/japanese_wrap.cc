#include "filters/japanese_wrap.h"

#include <cstddef>

#include "common/byte_classes.h"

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

/// Where the piece that begins at s ends: the place of the break after it,
/// or end when the rest of the text is the last piece. s is a character
/// boundary after a byte for which is_alnum_before tells whether it was an
/// ASCII letter or digit standing alone.
///
/// The walk goes through the piece character by character as far as the
/// first one that no longer fits (the break w would make), keeping the last
/// place before it where a break is allowed: not before a character that
/// may not begin a piece, not after one that may not end it, and not inside
/// a word. From there the break may move back to that place, or on past one
/// hanging character.
const unsigned char* piece_end(const unsigned char* s, const unsigned char* end, ptrdiff_t length,
                               bool alnum_before)
{
    const unsigned char* p = s;
    ptrdiff_t count = 0;
    const unsigned char* last_allowed = nullptr;
    const unsigned char* word = nullptr;  // where the word of the character before p began
    unsigned char prev = 0;               // class of the character before p in the piece
    bool prev_alnum = alnum_before;
    bool prev_in_word = false;
    while (p != end) {
        const unsigned char c = class_at(p, end);
        const bool lead = is_sjis_lead(*p);
        const ptrdiff_t width = lead ? 2 : 1;
        // A mark belongs to a word only between two letters or digits.
        const bool in_word = (c & kAlnum) != 0 || ((c & kWordMark) != 0 && prev_alnum && end - p >= 2 &&
                                                   (kClasses.single[p[1]] & kAlnum) != 0);
        const bool inside_word = prev_in_word && in_word;
        if (count + width > length && p != s)
            break;
        if (p != s && !inside_word && (c & kNoStart) == 0 && (prev & kNoEnd) == 0)
            last_allowed = p;
        if (!inside_word)
            word = in_word ? p : nullptr;
        prev = c;
        prev_alnum = (c & kAlnum) != 0;
        prev_in_word = in_word;
        count += width;
        p += lead && end - p >= 2 ? 2 : 1;
    }
    if (p == end)
        return end;

    // p is the first character that does not fit.
    const unsigned char c = class_at(p, end);
    const bool in_word = (c & kAlnum) != 0 || ((c & kWordMark) != 0 && prev_alnum && end - p >= 2 &&
                                               (kClasses.single[p[1]] & kAlnum) != 0);
    const unsigned char* fallback = last_allowed != nullptr ? last_allowed : p;
    const unsigned char* brk = p;
    if (prev_in_word && in_word) {
        // Inside a word: before it, when the whole word fits in a piece of
        // its own, else where w breaks. Words are ASCII, one byte a character.
        const unsigned char* q = p;
        bool alnum = prev_alnum;
        while (q != end && q - word <= length) {
            const unsigned char k = kClasses.single[*q];
            const bool more = (k & kAlnum) != 0 ||
                              ((k & kWordMark) != 0 && alnum && end - q >= 2 && (kClasses.single[q[1]] & kAlnum) != 0);
            if (!more)
                break;
            alnum = (k & kAlnum) != 0;
            ++q;
        }
        brk = q - word <= length ? fallback : p;
    } else if ((c & kNoStart) == 0 && (prev & kNoEnd) == 0) {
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
    while (brk != end && (kClasses.single[*brk] & kSpace) != 0)
        ++brk;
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
    const unsigned char* end = line_end;
    if (end != begin && (end[-1] == LF || end[-1] == CR)) {
        --end;
        if (*end == LF && end != begin && end[-1] == CR)
            --end;
    }
    if (end - begin < length)
        return;  // fits, even with a lead byte at the end counted as two

    // The result is the line with CR LF put in at the breaks; the bytes
    // between two breaks go out in one piece.
    ScratchWriter out(context.scratch, context.line_was_cut);
    const unsigned char* piece = begin;
    const unsigned char* known = begin;  // a character boundary at or before piece
    bool broken = false;
    for (;;) {
        // Whether the byte before the piece is a letter or digit of its own
        // (and not the second byte of a double-byte character).
        const bool alnum_before = piece != begin && (kClasses.single[piece[-1]] & kAlnum) != 0 &&
                                  is_char_boundary(known, piece - 1);
        const unsigned char* const brk = piece_end(piece, end, length, alnum_before);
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

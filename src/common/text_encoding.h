#ifndef VELM_COMMON_TEXT_ENCODING_H
#define VELM_COMMON_TEXT_ENCODING_H

// What a character is in each encoding velm reads: Shift-JIS, UTF-8 and
// EUC-JP. Each is a type without state whose functions answer the few
// questions a filter asks of its text: how long the character at a byte is,
// how many columns a terminal gives it, where the character that holds a
// byte begins, and the forms of the full-width space and the half-width
// katakana.
//
// How a filter uses it: its loop is a template on the encoding type, and
// the filter picks the instance once for each line through the Encoding
// value that its context carries (the context is to carry one; so far no
// filter uses these types, and every filter is Shift-JIS's own):
//
//     template <typename Text>
//     void cut_something(Text, LineBuffer& line, FilterContext& context)
//     {
//         const unsigned char* p = line.data();
//         const unsigned char* const end = p + line.size();
//         while (p != end) {
//             const size_t length = Text::char_length(p, end);
//             ... Text::columns(p, length) ...
//             p += length;
//         }
//     }
//
//     void cut_something(LineBuffer& line, FilterContext& context)
//     {
//         context.encoding.visit([&](auto text) { cut_something(text, line, context); });
//     }
//
// So each byte costs what the hand-written Shift-JIS loop costs (the
// functions are inline, and ShiftJisText's are the rules that loop uses);
// the one switch on the encoding is per line, not per byte. Code off the
// hot path may call the Encoding value's own members, which switch on every
// call.
//
// The rules of a character, in every encoding: a byte that begins no
// character of the encoding, and a character that the end of the text
// cuts, are characters of one byte each, of one column. Where a function
// takes p and end, p is the start of a character before end.

#include <cstddef>
#include <cstdint>

#include "common/byte_classes.h"

namespace velm {

/// The bytes of one character, for the forms an encoding writes.
struct CharacterForm {
    unsigned char bytes[4];
    unsigned char length;
};

/// The half-width katakana are the 63 characters U+FF61-U+FF9F, the single
/// bytes 0xA1-0xDF of Shift-JIS; each encoding writes the one of index i
/// (0 for U+FF61, 62 for U+FF9F) in its own form.
constexpr int kHalfWidthKanaCount = 63;

/// The columns of code point c (at most U+10FFFF) from the width table:
/// 0 for the combining marks (general category Mn and Me) and U+200B-U+200F,
/// U+2060 and U+FEFF, 2 for those whose East Asian Width is Wide, Fullwidth
/// or Ambiguous, 1 for every other.
int unicode_columns_in_table(char32_t c);

/// The Unicode version the width table was made from, as "14.0.0".
const char* unicode_width_version();

/// The first code point that does not take one column: every one before it
/// (ASCII and most of Latin-1) takes one without a look at the table.
constexpr char32_t kFirstCodePointNotOneColumn = 0xA1;

/// The columns of code point c (see unicode_columns_in_table).
inline int unicode_columns(char32_t c)
{
    return c < kFirstCodePointNotOneColumn ? 1 : unicode_columns_in_table(c);
}

/// The length of the UTF-8 sequence that begins with lead, or 0 for a byte
/// that begins none (a continuation byte, 0xC0, 0xC1, 0xF5-0xFF).
constexpr size_t utf8_sequence_length(unsigned char lead)
{
    return lead < 0x80                   ? 1
           : lead >= 0xC2 && lead <= 0xDF ? 2
           : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                          : 0;
}

/// True when b may follow lead as the second byte of a UTF-8 sequence: the
/// ranges that keep out overlong forms, surrogates and code points past
/// U+10FFFF.
constexpr bool utf8_valid_second(unsigned char lead, unsigned char b)
{
    return lead == 0xE0   ? b >= 0xA0 && b <= 0xBF
           : lead == 0xED ? b >= 0x80 && b <= 0x9F
           : lead == 0xF0 ? b >= 0x90 && b <= 0xBF
           : lead == 0xF4 ? b >= 0x80 && b <= 0x8F
                          : b >= 0x80 && b <= 0xBF;
}

/// A UTF-8 continuation byte, 0x80-0xBF.
constexpr bool is_utf8_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

/// Shift-JIS (CP932): a lead byte (is_sjis_lead) and the byte after it are
/// one character of two columns; every other byte is a character of one.
struct ShiftJisText {
    /// The most bytes a character takes: a piece of a line at least this
    /// long always holds a whole character, so cut_at_or_before never gives
    /// its start.
    static constexpr size_t max_char_length = 2;

    /// The length of the character at p, before end: 2 for a lead byte with a
    /// byte after it, else 1.
    static size_t char_length(const unsigned char* p, const unsigned char* end)
    {
        return is_sjis_lead(*p) && end - p >= 2 ? 2 : 1;
    }

    /// The columns of the character of length bytes at p: one a byte.
    static int columns(const unsigned char*, size_t length) { return static_cast<int>(length); }

    /// Where a piece of text that begins a character at boundary and goes on
    /// past p may end at or before p without parting a character: p, or
    /// p - 1 when p would part a double-byte character. Reads only bytes in
    /// [boundary, p).
    static const unsigned char* cut_at_or_before(const unsigned char* boundary, const unsigned char* p)
    {
        return char_start_at_or_before(boundary, p);
    }

    /// The start of the character that holds p (p itself when one begins
    /// there) in the text [boundary, end), which begins a character at
    /// boundary; p may be end. Reads only bytes in [boundary, p).
    static const unsigned char* character_start(const unsigned char* boundary, const unsigned char* p,
                                                const unsigned char* end)
    {
        // A lead byte right before p is that of a whole character when p is
        // not the end: its second byte is p.
        return p == end ? p : char_start_at_or_before(boundary, p);
    }

    /// The index of the half-width katakana at p (before end) and its length
    /// in length, or -1 when p holds none.
    static int half_width_kana(const unsigned char* p, const unsigned char*, size_t& length)
    {
        length = 1;
        return *p >= 0xA1 && *p <= 0xDF ? *p - 0xA1 : -1;
    }

    /// The bytes of the half-width katakana of index i.
    static CharacterForm half_width_kana_form(int i)
    {
        return {{static_cast<unsigned char>(0xA1 + i), 0, 0, 0}, 1};
    }

    static constexpr CharacterForm full_width_space = {{0x81, 0x40, 0, 0}, 2};
};

/// UTF-8: a valid sequence (shortest form, no surrogate, at most U+10FFFF)
/// is one character, of the columns the width table gives its code point;
/// every other byte is a character of one column.
struct Utf8Text {
    static constexpr size_t max_char_length = 4;

    /// The length of the character at p, before end: that of the valid
    /// sequence there, else 1 (also for a sequence that end cuts).
    static size_t char_length(const unsigned char* p, const unsigned char* end)
    {
        const unsigned char lead = *p;
        if (lead < 0x80)
            return 1;
        const size_t length = utf8_sequence_length(lead);
        if (length == 0 || static_cast<size_t>(end - p) < length || !utf8_valid_second(lead, p[1]))
            return 1;
        for (size_t k = 2; k < length; ++k) {
            if (!is_utf8_continuation(p[k]))
                return 1;
        }
        return length;
    }

    /// The code point of the character of length bytes at p, which
    /// char_length gave; a byte alone that is no character gives its value.
    static char32_t code_point(const unsigned char* p, size_t length)
    {
        switch (length) {
        case 2: return static_cast<char32_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
        case 3: return static_cast<char32_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        case 4:
            return static_cast<char32_t>(((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                                         (p[3] & 0x3F));
        default: return p[0];
        }
    }

    /// The columns of the character of length bytes at p: one for a byte
    /// alone (ASCII, or a byte that is no character), else the width table's.
    static int columns(const unsigned char* p, size_t length)
    {
        return length == 1 ? 1 : unicode_columns(code_point(p, length));
    }

    /// Where a piece of text that begins a character at boundary and goes on
    /// past p may end at or before p without parting a character: p, or the
    /// lead byte of a valid sequence that the bytes before p begin and p
    /// may go on (at most three bytes back). The bytes from p on are not
    /// known, so that lead byte is taken even when they would end the
    /// sequence there; it begins a character all the same. Reads only bytes
    /// in [boundary, p).
    static const unsigned char* cut_at_or_before(const unsigned char* boundary, const unsigned char* p)
    {
        const unsigned char* q = p;
        while (q != boundary && p - q < 3 && is_utf8_continuation(q[-1]))
            --q;
        if (q == boundary)
            return p;  // no lead byte before p, or boundary holds a byte alone
        const unsigned char* const lead = q - 1;
        const size_t length = utf8_sequence_length(*lead);
        if (length <= static_cast<size_t>(p - lead))
            return p;  // no lead byte, or its sequence ends before p
        if (p - lead >= 2 && !utf8_valid_second(*lead, lead[1]))
            return p;  // its sequence is invalid already
        return lead;
    }

    /// The start of the character that holds p (p itself when one begins
    /// there) in the text [boundary, end), which begins a character at
    /// boundary; p may be end. Every byte but a continuation byte begins a
    /// character, so the start is p or a lead byte at most three bytes
    /// before it. Reads only bytes in [boundary, end), at most two after p.
    static const unsigned char* character_start(const unsigned char* boundary, const unsigned char* p,
                                                const unsigned char* end)
    {
        if (p == end || !is_utf8_continuation(*p))
            return p;
        for (const unsigned char* q = p; q != boundary && p - q < 3;) {
            --q;
            if (!is_utf8_continuation(*q))
                return char_length(q, end) > static_cast<size_t>(p - q) ? q : p;
        }
        return p;
    }

    /// The index of the half-width katakana at p (before end) and its length
    /// in length, or -1 when p holds none.
    static int half_width_kana(const unsigned char* p, const unsigned char* end, size_t& length)
    {
        // U+FF61-U+FF7F are EF BD A1-BF, U+FF80-U+FF9F are EF BE 80-9F.
        length = 1;
        if (end - p < 3 || p[0] != 0xEF)
            return -1;
        if (p[1] == 0xBD && p[2] >= 0xA1 && p[2] <= 0xBF) {
            length = 3;
            return p[2] - 0xA1;
        }
        if (p[1] == 0xBE && p[2] >= 0x80 && p[2] <= 0x9F) {
            length = 3;
            return p[2] - 0x80 + 0x1F;
        }
        return -1;
    }

    /// The bytes of the half-width katakana of index i: U+FF61 + i.
    static CharacterForm half_width_kana_form(int i)
    {
        const int c = 0xFF61 + i;
        const auto byte = [](int b) { return static_cast<unsigned char>(b); };
        return {{0xEF, byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F)), 0}, 3};
    }

    static constexpr CharacterForm full_width_space = {{0xE3, 0x80, 0x80, 0}, 3};  // U+3000
};

/// EUC-JP: 0x8E and one byte (half-width katakana, one column), 0x8F and two
/// bytes (JIS X 0212), a byte of 0xA1-0xFE and one byte (JIS X 0208), the
/// last two of two columns; every other byte is a character of one column.
/// The length of a character is its first byte's, whatever follows.
struct EucJpText {
    static constexpr size_t max_char_length = 3;

    /// The length a character that begins with lead takes when the text
    /// holds it whole.
    static constexpr size_t lead_length(unsigned char lead)
    {
        return lead == 0x8E ? 2 : lead == 0x8F ? 3 : lead >= 0xA1 && lead <= 0xFE ? 2 : 1;
    }

    /// The length of the character at p, before end: lead_length, or 1 when
    /// end cuts the character.
    static size_t char_length(const unsigned char* p, const unsigned char* end)
    {
        const size_t length = lead_length(*p);
        return static_cast<size_t>(end - p) >= length ? length : 1;
    }

    /// The columns of the character of length bytes at p: one for a byte
    /// alone and for an 0x8E pair, two for every other.
    static int columns(const unsigned char* p, size_t length) { return length == 1 || *p == 0x8E ? 1 : 2; }

    /// Where a piece of text that begins a character at boundary and goes on
    /// past p may end at or before p without parting a character: p, or the
    /// start of the character that p would part. Reads only bytes in
    /// [boundary, p).
    static const unsigned char* cut_at_or_before(const unsigned char* boundary, const unsigned char* p)
    {
        return start_before(boundary, p, nullptr);
    }

    /// The start of the character that holds p (p itself when one begins
    /// there) in the text [boundary, end), which begins a character at
    /// boundary; p may be end. Reads only bytes in [boundary, p).
    static const unsigned char* character_start(const unsigned char* boundary, const unsigned char* p,
                                                const unsigned char* end)
    {
        return p == end ? p : start_before(boundary, p, end);
    }

    /// The index of the half-width katakana at p (before end) and its length
    /// in length, or -1 when p holds none.
    static int half_width_kana(const unsigned char* p, const unsigned char* end, size_t& length)
    {
        length = 1;
        if (end - p < 2 || p[0] != 0x8E || p[1] < 0xA1 || p[1] > 0xDF)
            return -1;
        length = 2;
        return p[1] - 0xA1;
    }

    /// The bytes of the half-width katakana of index i: 0x8E, 0xA1 + i.
    static CharacterForm half_width_kana_form(int i)
    {
        return {{0x8E, static_cast<unsigned char>(0xA1 + i), 0, 0}, 2};
    }

    static constexpr CharacterForm full_width_space = {{0xA1, 0xA1, 0, 0}, 2};

private:
    /// The start of the character that holds p in text that begins one at
    /// boundary and ends at end (null: goes on past p). A byte that can
    /// begin no character of more than one byte ends the character it is
    /// in, unless it is the middle byte of a 0x8F one; so the position after
    /// such a byte that does not follow 0x8F begins a character. From the
    /// last such position before p, the characters are walked forward to p,
    /// as the parity of Shift-JIS's lead bytes is counted. Reads only bytes
    /// in [boundary, p).
    static const unsigned char* start_before(const unsigned char* boundary, const unsigned char* p,
                                             const unsigned char* end)
    {
        const unsigned char* s = p;
        while (s != boundary && (lead_length(s[-1]) > 1 || (s - 1 != boundary && s[-2] == 0x8F)))
            --s;
        while (s != p) {
            const size_t length = lead_length(*s);
            const bool whole = end == nullptr || static_cast<size_t>(end - s) >= length;
            const unsigned char* const next = s + (whole ? length : 1);
            if (next > p)
                return s;
            s = next;
        }
        return p;
    }
};

/// The encoding of a run's text, carried by the filter context: a small
/// value that names the encoding and gives each filter its type
/// (ShiftJisText, Utf8Text or EucJpText) through visit.
class Encoding {
public:
    enum class Name : unsigned char {
        kShiftJis,
        kUtf8,
        kEucJp,
    };

    constexpr Encoding() = default;
    constexpr explicit Encoding(Name name) : name_(name) {}

    constexpr Name name() const { return name_; }

    /// Calls visitor with the encoding's type (a ShiftJisText, Utf8Text or
    /// EucJpText value) and gives what it gives.
    template <typename Visitor>
    decltype(auto) visit(Visitor&& visitor) const
    {
        switch (name_) {
        case Name::kUtf8: return visitor(Utf8Text{});
        case Name::kEucJp: return visitor(EucJpText{});
        case Name::kShiftJis: break;
        }
        return visitor(ShiftJisText{});
    }

    /// Where a piece of a line that goes on may end at or before p, as the
    /// line cutter asks it (a function of the same type as its
    /// CharacterStart): the encoding type's cut_at_or_before.
    using CutFunction = const unsigned char* (*)(const unsigned char* boundary, const unsigned char* p);
    CutFunction cut_function() const
    {
        return visit([](auto text) -> CutFunction { return &decltype(text)::cut_at_or_before; });
    }

    // The encoding type's functions and numbers, for code off the hot path.
    size_t max_char_length() const
    {
        return visit([](auto text) { return decltype(text)::max_char_length; });
    }
    size_t char_length(const unsigned char* p, const unsigned char* end) const
    {
        return visit([&](auto text) { return text.char_length(p, end); });
    }
    int columns(const unsigned char* p, size_t length) const
    {
        return visit([&](auto text) { return text.columns(p, length); });
    }
    const unsigned char* character_start(const unsigned char* boundary, const unsigned char* p,
                                         const unsigned char* end) const
    {
        return visit([&](auto text) { return text.character_start(boundary, p, end); });
    }
    int half_width_kana(const unsigned char* p, const unsigned char* end, size_t& length) const
    {
        return visit([&](auto text) { return text.half_width_kana(p, end, length); });
    }
    CharacterForm half_width_kana_form(int i) const
    {
        return visit([&](auto text) { return text.half_width_kana_form(i); });
    }
    CharacterForm full_width_space() const
    {
        return visit([](auto text) { return decltype(text)::full_width_space; });
    }

private:
    Name name_ = Name::kShiftJis;
};

}  // namespace velm

#endif

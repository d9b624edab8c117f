#include "common/text_conversion.h"

#include <cstdint>
#include <cstring>

namespace velm {
namespace {

#include "common/conversion_tables.inc"

constexpr char32_t no_character = 0xFFFFFFFF;

/// A byte's place among the Shift-JIS lead bytes 0x81-0x9F, 0xE0-0xFC, or -1.
constexpr int sjis_lead_index(unsigned c)
{
    return c >= 0x81 && c <= 0x9F ? int(c) - 0x81 : c >= 0xE0 && c <= 0xFC ? int(c) - 0xE0 + 31 : -1;
}

/// A byte's place among the Shift-JIS second bytes 0x40-0x7E, 0x80-0xFC, or -1.
constexpr int sjis_trail_index(unsigned c)
{
    return c >= 0x40 && c <= 0x7E ? int(c) - 0x40 : c >= 0x80 && c <= 0xFC ? int(c) - 0x80 + 63 : -1;
}

struct ByteIndex {
    signed char lead[256];
    std::uint8_t trail[256];  // 0xFF: no second byte
};

constexpr ByteIndex make_byte_index()
{
    ByteIndex x{};
    for (unsigned c = 0; c < 256; ++c) {
        x.lead[c] = static_cast<signed char>(sjis_lead_index(c));
        int t = sjis_trail_index(c);
        x.trail[c] = static_cast<std::uint8_t>(t < 0 ? 0xFF : t);
    }
    return x;
}

constexpr ByteIndex byte_index = make_byte_index();

constexpr unsigned count_bits(std::uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<unsigned>((x * 0x0101010101010101ULL) >> 56);
}

/// A ranked table's value for a character of the BMP, or 0 when it has none.
constexpr unsigned ranked(const std::uint64_t* mask, const std::uint16_t* base, const std::uint16_t* values,
                          char32_t cp)
{
    if (cp > 0xFFFF)
        return 0;
    std::uint64_t m = mask[cp >> 6];
    std::uint64_t bit = std::uint64_t{1} << (cp & 63);
    if ((m & bit) == 0)
        return 0;
    return values[base[cp >> 6] + count_bits(m & (bit - 1))];
}

// The two directions that archives take most, Shift-JIS to UTF-8 and back,
// each by one look-up a character: tables spread out from the compact ones
// when the program is compiled.

/// The UTF-8 bytes of each double-byte code, by lead and second byte, and
/// their number in the fourth byte (0: no character).
struct Utf8OfSjis {
    unsigned char code[60][256][4];
};

constexpr Utf8OfSjis make_utf8_of_sjis()
{
    Utf8OfSjis t{};
    for (int lead = 0; lead < 60; ++lead) {
        for (unsigned second = 0; second < 256; ++second) {
            unsigned trail = byte_index.trail[second];
            std::uint32_t cp = trail == 0xFF ? 0 : sjis_double[lead][trail];
            if (cp == 0)
                continue;
            unsigned char* bytes = t.code[lead][second];
            if (cp < 0x800) {
                bytes[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
                bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                bytes[3] = 2;
            } else {
                bytes[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
                bytes[1] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
                bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                bytes[3] = 3;
            }
        }
    }
    return t;
}

constexpr Utf8OfSjis utf8_of_sjis = make_utf8_of_sjis();

/// The CP932 code of every character of the BMP (0: none).
struct SjisOfBmp {
    std::uint16_t code[0x10000];
};

constexpr SjisOfBmp make_sjis_of_bmp()
{
    SjisOfBmp t{};
    for (char32_t cp = 0x80; cp < 0x10000; ++cp)
        t.code[cp] = static_cast<std::uint16_t>(ranked(to_cp932_mask, to_cp932_base, to_cp932_values, cp));
    return t;
}

constexpr SjisOfBmp sjis_of_bmp = make_sjis_of_bmp();

constexpr unsigned sjis_code(char32_t cp) { return cp < 0x10000 ? sjis_of_bmp.code[cp] : 0; }

/// The character of JIS row 1-94, cell 1-94 in EUC-JP's two-byte codes, or 0.
constexpr char32_t euc_two_byte(unsigned row, unsigned cell)
{
    if (!euc_rows[row])
        return 0;
    unsigned lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
    unsigned trail = row % 2 ? cell + 0x3F + (cell >= 64 ? 1 : 0) : cell + 0x9E;
    return sjis_double[byte_index.lead[lead]][byte_index.trail[trail]];
}

/// The EUC-JP code of a character other than ASCII and half-width katakana:
/// 0xA1A1-0xFEFE, or 0x8FA1A1-0x8FFEFE; 0 when EUC-JP cannot write it.
constexpr unsigned euc_code(char32_t cp)
{
    unsigned s = sjis_code(cp);
    if (s >= 0x100) {
        unsigned lead = s >> 8, trail = s & 0xFF;
        unsigned row = (lead - (lead < 0xA0 ? 0x80 : 0xC0)) * 2 - 1;
        unsigned cell = 0;
        if (trail >= 0x9F) {
            ++row;
            cell = trail - 0x9E;
        } else {
            cell = trail - 0x3F - (trail >= 0x80 ? 1 : 0);
        }
        if (row <= 94 && euc_rows[row])
            return (0xA0 + row) << 8 | (0xA0 + cell);
    }
    unsigned e = ranked(to_euc_extra_mask, to_euc_extra_base, to_euc_extra_values, cp);
    if (e == 0 || (e & 0x8080) == 0x8080)
        return e;
    return 0x8F8080 | e;
}

// The decoders read one character at p (p < end), advance p past it and
// return it, or no_character for a broken one.

struct SjisSource {
    static char32_t next(const unsigned char*& p, const unsigned char* end)
    {
        unsigned c = *p;
        int lead = byte_index.lead[c];
        if (lead < 0) {
            ++p;
            char32_t cp = sjis_single[c - 0x80];
            return cp ? cp : no_character;
        }
        unsigned trail = p + 1 < end ? byte_index.trail[p[1]] : 0xFF;
        char32_t cp = trail == 0xFF ? 0 : sjis_double[lead][trail];
        if (cp == 0) {
            ++p;
            return no_character;
        }
        p += 2;
        return cp;
    }
};

struct EucSource {
    static bool high(unsigned char c) { return c >= 0xA1 && c <= 0xFE; }

    static char32_t next(const unsigned char*& p, const unsigned char* end)
    {
        unsigned c = *p;
        char32_t cp = 0;
        int size = 2;
        if (c == 0x8F) {
            if (end - p >= 3 && high(p[1]) && high(p[2])) {
                unsigned place = jis0212_row[p[1] - 0xA0];
                cp = place ? jis0212_rows[place - 1][p[2] - 0xA1] : 0;
                size = 3;
            }
        } else if (end - p >= 2) {
            unsigned second = p[1];
            if (c == 0x8E)
                cp = second >= 0xA1 && second <= 0xDF ? char32_t(0xFEC0 + second) : 0;
            else if (high(static_cast<unsigned char>(c)) && high(static_cast<unsigned char>(second)))
                cp = euc_two_byte(c - 0xA0, second - 0xA0);
        }
        if (cp == 0) {
            ++p;
            return no_character;
        }
        p += size;
        return cp;
    }
};

struct Utf8Source {
    static bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

    static char32_t next(const unsigned char*& p, const unsigned char* end)
    {
        unsigned c = *p;
        std::ptrdiff_t left = end - p;
        if (c >= 0xC2 && c <= 0xDF && left >= 2 && continuation(p[1])) {
            char32_t cp = (c & 0x1F) << 6 | (p[1] & 0x3F);
            p += 2;
            return cp;
        }
        if (c >= 0xE0 && c <= 0xEF && left >= 3 && continuation(p[1]) && continuation(p[2])) {
            char32_t cp = (c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
                p += 3;
                return cp;
            }
        }
        if (c >= 0xF0 && c <= 0xF4 && left >= 4 && continuation(p[1]) && continuation(p[2]) &&
            continuation(p[3])) {
            char32_t cp = (c & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                p += 4;
                return cp;
            }
        }
        ++p;
        return no_character;
    }
};

// The encoders write one character other than ASCII at o and return true,
// or return false when the target cannot write it; mark() writes the
// replacement mark.

struct SjisTarget {
    static bool put(char32_t cp, unsigned char*& o)
    {
        unsigned s = sjis_code(cp);
        if (s == 0)
            return false;
        if (s >= 0x100)
            *o++ = static_cast<unsigned char>(s >> 8);
        *o++ = static_cast<unsigned char>(s);
        return true;
    }
    static void mark(unsigned char*& o)
    {
        *o++ = 0x81;
        *o++ = 0xAC;
    }
};

struct EucTarget {
    static bool put(char32_t cp, unsigned char*& o)
    {
        if (cp >= 0xFF61 && cp <= 0xFF9F) {
            *o++ = 0x8E;
            *o++ = static_cast<unsigned char>(cp - 0xFEC0);
            return true;
        }
        unsigned e = euc_code(cp);
        if (e == 0)
            return false;
        if (e > 0xFFFF)
            *o++ = 0x8F;
        *o++ = static_cast<unsigned char>(e >> 8);
        *o++ = static_cast<unsigned char>(e);
        return true;
    }
    static void mark(unsigned char*& o)
    {
        *o++ = 0xA2;
        *o++ = 0xAE;
    }
};

struct Utf8Target {
    static bool put(char32_t cp, unsigned char*& o)
    {
        if (cp < 0x800) {
            *o++ = static_cast<unsigned char>(0xC0 | cp >> 6);
        } else if (cp < 0x10000) {
            *o++ = static_cast<unsigned char>(0xE0 | cp >> 12);
            *o++ = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
        } else {
            *o++ = static_cast<unsigned char>(0xF0 | cp >> 18);
            *o++ = static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
        }
        *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return true;
    }
    static void mark(unsigned char*& o)
    {
        *o++ = 0xEF;
        *o++ = 0xBF;
        *o++ = 0xBD;
    }
};

/// Copies the ASCII byte at p, or the eight bytes from p when all of them
/// are ASCII: Japanese text has many short runs of ASCII, which a call of
/// memcpy a run would cost more than it copies.
inline void copy_ascii(const unsigned char*& p, const unsigned char* end, unsigned char*& o)
{
    if (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if ((word & 0x8080808080808080ULL) == 0) {
            std::memcpy(o, &word, 8);
            p += 8;
            o += 8;
            return;
        }
    }
    *o++ = *p++;
}

/// Converts the character other than ASCII at p the general way: decoded to
/// a code point, then written in the target, or marked (and counted) where
/// it is no character or the target cannot write it.
template <class Source, class Target>
void convert_character(const unsigned char*& p, const unsigned char* end, unsigned char*& o, std::size_t& marks)
{
    char32_t cp = Source::next(p, end);
    if (cp < 0x80) {
        *o++ = static_cast<unsigned char>(cp);
    } else if (cp == no_character || !Target::put(cp, o)) {
        Target::mark(o);
        ++marks;
    }
}

template <class Source, class Target>
ConversionResult convert(const unsigned char* p, const unsigned char* end, unsigned char* o)
{
    std::size_t marks = 0;
    while (p != end) {
        if (*p < 0x80) {
            copy_ascii(p, end, o);
            continue;
        }
        convert_character<Source, Target>(p, end, o, marks);
    }
    return {o, marks};
}

/// Shift-JIS to a target by a spread-out table of each double-byte
/// character's bytes in the target (the fourth byte of an entry says how
/// many it writes; 0: not there, taken the general way). A double-byte
/// character takes four bytes of room, one more than it writes, which the
/// bound gives: each source byte before it left room for three, and its two
/// bytes for six.
template <class Target, class Table>
ConversionResult convert_sjis_by_table(const Table& table, const unsigned char* p, const unsigned char* end,
                                       unsigned char* o)
{
    std::size_t marks = 0;
    while (p != end) {
        unsigned c = *p;
        if (c < 0x80) {
            copy_ascii(p, end, o);
            continue;
        }
        int lead = byte_index.lead[c];
        if (lead >= 0 && p + 1 != end) {
            const unsigned char* bytes = table.code[lead][p[1]];
            if (bytes[3] != 0) {
                std::memcpy(o, bytes, 4);  // the fourth is written over next
                o += bytes[3];
                p += 2;
                continue;
            }
        }
        convert_character<SjisSource, Target>(p, end, o, marks);
    }
    return {o, marks};
}

/// Shift-JIS to UTF-8 by the spread-out table.
template <>
ConversionResult convert<SjisSource, Utf8Target>(const unsigned char* p, const unsigned char* end, unsigned char* o)
{
    return convert_sjis_by_table<Utf8Target>(utf8_of_sjis, p, end, o);
}

/// UTF-8 to Shift-JIS: a character of three bytes, as most Japanese ones
/// are, by one look-up; all else as in every other direction. A surrogate
/// has no code in the table, so it goes the general way and is marked.
template <>
ConversionResult convert<Utf8Source, SjisTarget>(const unsigned char* p, const unsigned char* end, unsigned char* o)
{
    std::size_t marks = 0;
    while (p != end) {
        unsigned c = *p;
        if (c < 0x80) {
            copy_ascii(p, end, o);
            continue;
        }
        if ((c & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            char32_t cp = (c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            unsigned code = cp >= 0x800 ? sjis_of_bmp.code[cp] : 0;
            if (code != 0) {
                if (code >= 0x100)
                    *o++ = static_cast<unsigned char>(code >> 8);
                *o++ = static_cast<unsigned char>(code);
                p += 3;
                continue;
            }
        }
        convert_character<Utf8Source, SjisTarget>(p, end, o, marks);
    }
    return {o, marks};
}

/// The EUC-JP bytes of each double-byte Shift-JIS code, by lead and second
/// byte, and their number in the fourth byte (0: EUC-JP cannot write it, or
/// no character).
struct EucOfSjis {
    unsigned char code[60][256][4];
};

constexpr EucOfSjis make_euc_of_sjis()
{
    EucOfSjis t{};
    for (int lead = 0; lead < 60; ++lead) {
        for (unsigned second = 0; second < 256; ++second) {
            unsigned trail = byte_index.trail[second];
            unsigned e = trail == 0xFF || sjis_double[lead][trail] == 0 ? 0 : euc_code(sjis_double[lead][trail]);
            if (e == 0)
                continue;
            unsigned char* bytes = t.code[lead][second];
            int n = 0;
            if (e > 0xFFFF)
                bytes[n++] = static_cast<unsigned char>(e >> 16);
            bytes[n++] = static_cast<unsigned char>(e >> 8);
            bytes[n++] = static_cast<unsigned char>(e);
            bytes[3] = static_cast<unsigned char>(n);
        }
    }
    return t;
}

constexpr EucOfSjis euc_of_sjis = make_euc_of_sjis();

/// Shift-JIS to EUC-JP: a double-byte character by one look-up, which takes
/// four bytes of room as in Shift-JIS to UTF-8; all else the general way.
template <>
ConversionResult convert<SjisSource, EucTarget>(const unsigned char* p, const unsigned char* end, unsigned char* o)
{
    return convert_sjis_by_table<EucTarget>(euc_of_sjis, p, end, o);
}

template <class Source>
ConversionResult convert_from(Encoding to, const unsigned char* begin, const unsigned char* end,
                              unsigned char* out)
{
    switch (to.name()) {
    case Encoding::Name::kShiftJis:
        return convert<Source, SjisTarget>(begin, end, out);
    case Encoding::Name::kEucJp:
        return convert<Source, EucTarget>(begin, end, out);
    case Encoding::Name::kUtf8:
        break;
    }
    return convert<Source, Utf8Target>(begin, end, out);
}

}  // namespace

bool begins_with_utf8_bom(const unsigned char* begin, const unsigned char* end)
{
    return end - begin >= 3 && begin[0] == 0xEF && begin[1] == 0xBB && begin[2] == 0xBF;
}

ConversionResult convert_text(Encoding from, Encoding to, const unsigned char* begin,
                              const unsigned char* end, unsigned char* out)
{
    switch (from.name()) {
    case Encoding::Name::kShiftJis:
        return convert_from<SjisSource>(to, begin, end, out);
    case Encoding::Name::kEucJp:
        return convert_from<EucSource>(to, begin, end, out);
    case Encoding::Name::kUtf8:
        break;
    }
    return convert_from<Utf8Source>(to, begin, end, out);
}

std::size_t convert_text(Encoding from, Encoding to, const std::string& text, std::string& out)
{
    std::size_t at = out.size();
    out.resize(at + max_converted_size(text.size()));
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    auto* start = reinterpret_cast<unsigned char*>(&out[0]) + at;
    ConversionResult r = convert_text(from, to, begin, begin + text.size(), start);
    out.resize(at + static_cast<std::size_t>(r.end - start));
    return r.marks;
}

bool unicode_of_sjis(unsigned code, char32_t& cp)
{
    unsigned char bytes[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
    const unsigned char* p = code < 0x100 ? bytes + 1 : bytes;
    const unsigned char* end = bytes + 2;
    char32_t got = *p < 0x80 ? *p++ : SjisSource::next(p, end);
    if (got == no_character || p != end || code > 0xFFFF)
        return false;
    cp = got;
    return true;
}

bool sjis_of_unicode(char32_t cp, unsigned& code)
{
    if (cp < 0x80) {
        code = cp;
        return true;
    }
    code = sjis_code(cp);
    return code != 0;
}

bool unicode_of_euc_jp(unsigned code, char32_t& cp)
{
    unsigned char bytes[3] = {static_cast<unsigned char>(code >> 16), static_cast<unsigned char>(code >> 8),
                              static_cast<unsigned char>(code)};
    const unsigned char* p = code < 0x100 ? bytes + 2 : code < 0x10000 ? bytes + 1 : bytes;
    const unsigned char* end = bytes + 3;
    char32_t got = *p < 0x80 ? *p++ : EucSource::next(p, end);
    if (got == no_character || p != end || code > 0xFFFFFF)
        return false;
    cp = got;
    return true;
}

bool euc_jp_of_unicode(char32_t cp, unsigned& code)
{
    unsigned char bytes[3];
    unsigned char* o = bytes;
    if (cp < 0x80)
        *o++ = static_cast<unsigned char>(cp);
    else if (!EucTarget::put(cp, o))
        return false;
    code = 0;
    for (const unsigned char* p = bytes; p != o; ++p)
        code = code << 8 | *p;
    return true;
}

}  // namespace velm

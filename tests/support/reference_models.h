#ifndef VELM_TESTS_SUPPORT_REFERENCE_MODELS_H
#define VELM_TESTS_SUPPORT_REFERENCE_MODELS_H

// Plain models of the line filters and the line-loop steps, written straight
// from their rules on std::string, slow and obvious. The unit tests and the
// fuzz targets compare velm's filters with them byte for byte. Each model
// stops growing its result at the 64 MiB ceiling, where velm cuts.

#include <string>
#include <vector>

#include "common/byte_buffer.h"
#include "common/byte_classes.h"
#include "common/filter_settings.h"
#include "filters/japanese_wrap.h"
#include "replace/dictionary.h"

namespace velm {
namespace reference {

/// A result that keeps only the bytes below the ceiling, and says whether it
/// dropped any.
struct Result {
    std::string bytes;
    bool cut = false;

    void push(unsigned char c)
    {
        if (bytes.size() < kLineCeiling)
            bytes.push_back(static_cast<char>(c));
        else
            cut = true;
    }
    void append(const std::string& s)
    {
        for (unsigned char c : s) {
            if (bytes.size() >= kLineCeiling) {
                cut = true;
                return;
            }
            bytes.push_back(static_cast<char>(c));
        }
    }
    void fill(unsigned char c, long long n)
    {
        for (; n > 0; --n) {
            if (bytes.size() >= kLineCeiling) {
                cut = true;
                return;
            }
            bytes.push_back(static_cast<char>(c));
        }
    }
};

inline unsigned char at(const std::string& s, size_t i) { return static_cast<unsigned char>(s[i]); }

/// ESC [ ends at a byte 0x40-0x7E, ESC ] at BEL or ESC "\", any other
/// sequence at a letter or "*", or two bytes after "="; one without an end
/// takes the rest of the line.
inline Result escape_cut(const std::string& line)
{
    enum { kOutside, kOther, kControl, kCommand, kCommandEsc } state = kOutside;
    Result r;
    int swallow = 0;
    bool just_opened = false;
    for (unsigned char c : line) {
        if (swallow > 0) {
            --swallow;
            continue;
        }
        const bool first = just_opened;
        just_opened = false;
        switch (state) {
        case kOutside:
            if (c == ESC) {
                state = kOther;
                just_opened = true;
            } else {
                r.push(c);
            }
            break;
        case kOther:
            if (first && c == '[') {
                state = kControl;
            } else if (first && c == ']') {
                state = kCommand;
            } else if (c == '*' || is_letter(c)) {
                state = kOutside;
            } else if (c == '=') {
                state = kOutside;
                swallow = 2;
            }
            break;
        case kControl:
            if (c >= 0x40 && c <= 0x7E)
                state = kOutside;
            break;
        case kCommand:
        case kCommandEsc:
            if (c == BEL || (state == kCommandEsc && c == '\\'))
                state = kOutside;
            else
                state = c == ESC ? kCommandEsc : kCommand;
            break;
        }
    }
    return r;
}

/// The start of the last character of s, walked in Shift-JIS steps from its
/// start (a lead byte and any byte after it; a lead byte at the end alone).
inline size_t last_character_start(const std::string& s)
{
    size_t last = 0;
    for (size_t i = 0; i < s.size(); i += is_sjis_lead(at(s, i)) ? 2 : 1)
        last = i;
    return last;
}

/// A run of BS before a space, a TAB, CR, LF or the line's end is dropped,
/// and so are the spaces right after it, up to as many as the run's BS and
/// the bytes output so far. In any other run a BS with nothing output stays;
/// one that another BS follows takes back a byte, any other the last
/// character.
inline Result backspace_cut(const std::string& line)
{
    Result r;
    for (size_t i = 0; i < line.size(); ++i) {
        if (at(line, i) != BS) {
            r.push(at(line, i));
            continue;
        }
        size_t after = i;
        while (after < line.size() && at(line, after) == BS)
            ++after;
        const size_t run = after - i;
        if (after == line.size() || at(line, after) == ' ' || at(line, after) == TAB || at(line, after) == CR ||
            at(line, after) == LF) {
            size_t columns = run < r.bytes.size() ? run : r.bytes.size();
            while (columns > 0 && after < line.size() && at(line, after) == ' ') {
                ++after;
                --columns;
            }
        } else {
            for (size_t k = i; k < after; ++k) {
                if (r.bytes.empty())
                    r.push(BS);
                else if (k + 1 < after)
                    r.bytes.pop_back();
                else
                    r.bytes.resize(last_character_start(r.bytes));
            }
        }
        i = after - 1;
    }
    return r;
}

inline Result control_cut(const std::string& line)
{
    Result r;
    for (unsigned char c : line) {
        if (is_control_code(c) && c != TAB && c != LF && c != CR && c != ESC)
            continue;
        r.push(c);
    }
    return r;
}

/// A CR before every LF that no CR precedes.
inline Result lf_to_crlf(const std::string& line)
{
    Result r;
    for (size_t i = 0; i < line.size(); ++i) {
        if (at(line, i) == LF && (i == 0 || at(line, i - 1) != CR))
            r.push(CR);
        r.push(at(line, i));
    }
    return r;
}

/// An LF after every CR that no LF follows.
inline Result cr_to_crlf(const std::string& line)
{
    Result r;
    for (size_t i = 0; i < line.size(); ++i) {
        r.push(at(line, i));
        if (at(line, i) == CR && (i + 1 == line.size() || at(line, i + 1) != LF))
            r.push(LF);
    }
    return r;
}

inline Result zenkaku_space(const std::string& line)
{
    Result r;
    for (size_t i = 0; i < line.size();) {
        const unsigned char c = at(line, i);
        if (c == 0x81 && i + 1 < line.size() && at(line, i + 1) == 0x40) {
            r.push(SP);
            r.push(SP);
            i += 2;
        } else if (is_sjis_lead(c)) {
            r.push(c);
            if (i + 1 < line.size())
                r.push(at(line, i + 1));
            i += 2;
        } else {
            r.push(c);
            i += 1;
        }
    }
    return r;
}

inline Result tabs_to_spaces(const std::string& line, long long tab_width)
{
    Result r;
    long long column = 0;
    for (unsigned char c : line) {
        if (c == TAB) {
            const long long target = (column / tab_width + 1) * tab_width;
            r.fill(SP, target - column);
            column = target;
        } else {
            r.push(c);
            ++column;
        }
        if (r.cut)
            break;
    }
    return r;
}

inline Result spaces_to_tabs(const std::string& line, long long tab_width)
{
    Result r;
    long long held = 0;
    for (size_t column = 0; column < line.size(); ++column) {
        const unsigned char c = at(line, column);
        if (static_cast<long long>(column) % tab_width == 0) {
            if (held == 1) {
                r.push(SP);
                held = 0;
            } else if (held >= 2) {
                r.push(TAB);
                if (c == SP) {
                    held = 1;
                } else {
                    r.push(c);
                    held = 0;
                }
                continue;
            }
        }
        if (c == SP) {
            ++held;
        } else {
            r.fill(SP, held);
            r.push(c);
            held = 0;
        }
    }
    r.fill(SP, held);
    return r;
}

inline Result right_white_space_cut(const std::string& line)
{
    size_t tail = line.find('\r');
    if (tail == std::string::npos)
        tail = line.find('\n');
    if (tail == std::string::npos)
        tail = line.size();
    size_t head_end = tail;
    while (head_end > 0 && is_blank(at(line, head_end - 1)))
        --head_end;
    Result r;
    r.append(line.substr(0, head_end));
    r.append(line.substr(tail));
    return r;
}

inline Result left_white_space_cut(const std::string& line)
{
    size_t first = 0;
    while (first < line.size() && is_blank(at(line, first)))
        ++first;
    Result r;
    r.append(line.substr(first));
    return r;
}

/// Breaks the text of the line (all but its line end: CR LF, or a last CR or
/// LF), walking it character by character; the line end goes behind.
inline Result wrap(const std::string& line, long long line_length)
{
    size_t text = line.size();
    if (text >= 2 && at(line, text - 2) == CR && at(line, text - 1) == LF)
        text -= 2;
    else if (text >= 1 && (at(line, text - 1) == CR || at(line, text - 1) == LF))
        text -= 1;
    Result r;
    long long count = 0;
    for (size_t i = 0; i < text;) {
        const unsigned char c = at(line, i);
        if (is_sjis_lead(c)) {
            if (count >= line_length - 1) {
                r.push(CR);
                r.push(LF);
                count = 0;
            }
            r.push(c);
            if (i + 1 < text)
                r.push(at(line, i + 1));
            count += 2;
            i += 2;
        } else {
            if (count >= line_length) {
                r.push(CR);
                r.push(LF);
                count = 0;
            }
            r.push(c);
            count += 1;
            i += 1;
        }
    }
    r.append(line.substr(text));
    return r;
}

/// C (halved) and R (whole): spaces before the line up to line_length.
inline Result indent(const std::string& line, long long line_length, bool halve)
{
    const long long shortfall = line_length - static_cast<long long>(line.size());
    const long long spaces = halve ? shortfall / 2 : shortfall;
    Result r;
    if (spaces >= 1)
        r.fill(SP, spaces);
    r.append(line);
    return r;
}

/// Every occurrence of source, from the left, not overlapping, that begins
/// and ends at a character boundary of the line: the boundaries come from a
/// walk over the line character by character. An empty source (which no
/// filter is ever given) replaces nothing.
inline Result replace(const std::string& line, const std::string& source, const std::string& destination)
{
    if (source.empty()) {
        Result r;
        r.append(line);
        return r;
    }
    std::vector<bool> boundary(line.size() + 1, false);
    for (size_t i = 0; i < line.size(); i += is_sjis_lead(at(line, i)) ? 2 : 1)
        boundary[i] = true;
    boundary[line.size()] = true;
    Result r;
    size_t from = 0;
    size_t i = 0;
    while (i < line.size()) {
        if (boundary[i] && i + source.size() <= line.size() && boundary[i + source.size()] &&
            line.compare(i, source.size(), source) == 0) {
            r.append(line.substr(from, i - from));
            r.append(destination);
            i += source.size();
            from = i;
        } else {
            ++i;
        }
    }
    r.append(line.substr(from));
    return r;
}

/// The entries of the dictionary of settings: none before one is loaded.
inline const std::vector<ReplacementPair>& dictionary_entries(const FilterSettings& settings)
{
    static const std::vector<ReplacementPair> none;
    return settings.dictionary ? settings.dictionary->entries() : none;
}

inline Result dictionary(const std::string& line, const std::vector<ReplacementPair>& entries)
{
    Result r;
    r.bytes = line;
    for (const ReplacementPair& e : entries) {
        const Result next = replace(r.bytes, e.source, e.destination);
        r.bytes = next.bytes;
        r.cut = r.cut || next.cut;
    }
    return r;
}

/// How many of the entries, applied in order from the first, keep the line
/// within budget bytes; result is the line after them. A dictionary whose
/// entries feed each other can grow a short line to the ceiling, and every
/// entry after that rewrites the whole ceiling: cheap for velm, but slow for
/// a fuzz run (and for this model).
inline size_t entries_within(const std::string& line, const std::vector<ReplacementPair>& entries,
                             size_t budget, std::string& result)
{
    result = line;
    for (size_t k = 0; k < entries.size(); ++k) {
        const ReplacementPair& e = entries[k];
        size_t occurrences = 0;
        for (size_t at = result.find(e.source); at != std::string::npos;
             at = result.find(e.source, at + e.source.size()))
            ++occurrences;
        const long long grown = static_cast<long long>(result.size()) +
                                static_cast<long long>(occurrences) *
                                    (static_cast<long long>(e.destination.size()) - static_cast<long long>(e.source.size()));
        if (grown > static_cast<long long>(budget))
            return k;
        result = replace(result, e.source, e.destination).bytes;
    }
    return entries.size();
}

/// k: every half-width katakana byte 0xA1-0xDF that starts a character
/// becomes the double-byte character in the same place of kFullWidth; ｳ, ｶ
/// to ﾄ and ﾊ to ﾎ followed by ﾞ become the character after their own in
/// JIS X 0208 (ｳﾞ: ヴ), ﾊ to ﾎ followed by ﾟ the one after that.
inline Result half_width_kana(const std::string& line)
{
    // 。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノ
    // ハヒフヘホマミムメモヤユヨラリルレロワン゛゜
    static const char kFullWidth[] =
        "\x81\x42\x81\x75\x81\x76\x81\x41\x81\x45\x83\x92\x83\x40\x83\x42\x83\x44\x83\x46\x83\x48"
        "\x83\x83\x83\x85\x83\x87\x83\x62\x81\x5b\x83\x41\x83\x43\x83\x45\x83\x47\x83\x49\x83\x4a"
        "\x83\x4c\x83\x4e\x83\x50\x83\x52\x83\x54\x83\x56\x83\x58\x83\x5a\x83\x5c\x83\x5e\x83\x60"
        "\x83\x63\x83\x65\x83\x67\x83\x69\x83\x6a\x83\x6b\x83\x6c\x83\x6d\x83\x6e\x83\x71\x83\x74"
        "\x83\x77\x83\x7a\x83\x7d\x83\x7e\x83\x80\x83\x81\x83\x82\x83\x84\x83\x86\x83\x88\x83\x89"
        "\x83\x8a\x83\x8b\x83\x8c\x83\x8d\x83\x8f\x83\x93\x81\x4a\x81\x4b";
    Result r;
    for (size_t i = 0; i < line.size();) {
        const unsigned char c = at(line, i);
        if (is_sjis_lead(c)) {
            r.append(line.substr(i, 2));
            i += 2;
            continue;
        }
        if (c < 0xA1 || c > 0xDF) {
            r.push(c);
            i += 1;
            continue;
        }
        unsigned char lead = static_cast<unsigned char>(kFullWidth[2 * (c - 0xA1)]);
        unsigned char trail = static_cast<unsigned char>(kFullWidth[2 * (c - 0xA1) + 1]);
        const unsigned char mark = i + 1 < line.size() ? at(line, i + 1) : 0;
        const bool voices = c == 0xB3 || (c >= 0xB6 && c <= 0xC4) || (c >= 0xCA && c <= 0xCE);
        i += 1;
        if (mark == 0xDE && c == 0xB3) {
            trail = 0x94;  // ヴ stands apart from ウ
            i += 1;
        } else if (mark == 0xDE && voices) {
            trail += 1;
            i += 1;
        } else if (mark == 0xDF && c >= 0xCA && c <= 0xCE) {
            trail += 2;
            i += 1;
        }
        r.push(lead);
        r.push(trail);
    }
    return r;
}

/// W: the text is cut into characters; pieces are made one after the other,
/// each taking characters while they fit (at least one), then the break
/// goes right there when a break is allowed there (see allowed); else,
/// when that character may not begin a piece and a break is allowed after
/// it, after it (it hangs); else, when it is inside a unit (a run of ASCII
/// characters other than SP and TAB, or of one of the leaders and the dash)
/// that is wider than line_length, or one wider with a last character that
/// could not hang, right there; else at the last allowed break of the
/// piece, or right there when there is none. Blanks right after the break
/// go before it.
inline Result japanese_wrap(const std::string& line, long long line_length)
{
    size_t text = line.size();
    if (text >= 2 && at(line, text - 2) == CR && at(line, text - 1) == LF)
        text -= 2;
    else if (text >= 1 && (at(line, text - 1) == CR || at(line, text - 1) == LF))
        text -= 1;
    struct Char {
        std::string bytes;
        long long width;
    };
    std::vector<Char> chars;
    long long total = 0;
    for (size_t i = 0; i < text;) {
        const size_t n = is_sjis_lead(at(line, i)) && i + 1 < text ? 2 : 1;
        chars.push_back({line.substr(i, n), is_sjis_lead(at(line, i)) ? 2 : 1});
        total += chars.back().width;
        i += n;
    }
    Result r;
    if (total <= line_length) {
        r.bytes = line;
        return r;
    }
    const long long n = static_cast<long long>(chars.size());
    auto in_set = [&](long long k, const char* set) {
        const std::string& c = chars[static_cast<size_t>(k)].bytes;
        for (size_t i = 0; set[i] != '\0';) {
            const size_t size = is_sjis_lead(static_cast<unsigned char>(set[i])) ? 2 : 1;
            if (c.compare(0, std::string::npos, set + i, size) == 0)
                return true;
            i += size;
        }
        return false;
    };
    std::vector<bool> no_start_at, no_end_at;
    for (long long k = 0; k < n; ++k) {
        no_start_at.push_back(in_set(k, kNoLineStart));
        no_end_at.push_back(in_set(k, kNoLineEnd));
    }
    auto no_start = [&](long long k) { return no_start_at[static_cast<size_t>(k)]; };
    auto no_end = [&](long long k) { return no_end_at[static_cast<size_t>(k)]; };
    auto ascii = [&](long long k) {
        const std::string& c = chars[static_cast<size_t>(k)].bytes;
        return c.size() == 1 && at(c, 0) < 0x80 && at(c, 0) != SP && at(c, 0) != TAB;
    };
    auto leader = [&](long long k) {
        const std::string& c = chars[static_cast<size_t>(k)].bytes;
        return c == "\x81\x64" || c == "\x81\x63" || c == "\x81\x5c";  // ‥ … —
    };
    // Whether character k is in the same unit as the one before it.
    auto joins = [&](long long k) {
        return k > 0 && ((ascii(k - 1) && ascii(k)) ||
                         (leader(k) && chars[static_cast<size_t>(k - 1)].bytes == chars[static_cast<size_t>(k)].bytes));
    };
    auto allowed = [&](long long k) { return !no_start(k) && !no_end(k - 1) && !joins(k); };
    auto blank = [&](long long k) { return chars[static_cast<size_t>(k)].bytes == " " || chars[static_cast<size_t>(k)].bytes == "\t"; };

    long long s = 0;
    for (;;) {
        long long count = 0;
        long long e = s;
        while (e < n && (e == s || count + chars[static_cast<size_t>(e)].width <= line_length))
            count += chars[static_cast<size_t>(e++)].width;
        long long b = n;
        if (e < n) {
            long long last = -1;
            for (long long k = s + 1; k < e; ++k) {
                if (allowed(k))
                    last = k;
            }
            const long long fallback = last >= 0 ? last : e;
            if (allowed(e)) {
                b = e;
            } else if (no_start(e) && (e + 1 == n || allowed(e + 1))) {
                b = e + 1;
            } else if (joins(e)) {
                // The unit's width, looked at no further than tells whether
                // it fits, with a last character that hangs or without.
                long long from = e - 1, to = e + 1;
                long long width = chars[static_cast<size_t>(e - 1)].width + chars[static_cast<size_t>(e)].width;
                while (from > 0 && joins(from) && width <= line_length + 1)
                    width += chars[static_cast<size_t>(--from)].width;
                while (to < n && joins(to) && width <= line_length + 1)
                    width += chars[static_cast<size_t>(to++)].width;
                const bool ends = to == n || !joins(to);
                const bool fits = ends && (width <= line_length || (width == line_length + 1 && no_start(to - 1) &&
                                                                    (to == n || !no_start(to))));
                b = fits ? fallback : e;
            } else {
                b = fallback;
            }
            const long long blanks = b;
            while (b < n && blank(b))
                ++b;
            // Blanks and then a character that may not begin a piece: the
            // break goes before the character the blanks follow.
            if (b != blanks && b < n && blanks > s && no_start(b)) {
                long long before = -1;
                for (long long k = s + 1; k < blanks; ++k) {
                    if (allowed(k))
                        before = k;
                }
                if (before >= 0)
                    b = before;
            }
        }
        for (long long k = s; k < b; ++k)
            r.append(chars[static_cast<size_t>(k)].bytes);
        if (b == n)
            break;
        r.push(CR);
        r.push(LF);
        s = b;
    }
    r.append(line.substr(text));
    return r;
}

/// The filter of a chain letter, with the given settings.
inline Result filter(char letter, const std::string& line, const FilterSettings& settings)
{
    switch (letter) {
    case 'e': return escape_cut(line);
    case 'b': return backspace_cut(line);
    case 'c': return control_cut(line);
    case 'l': return lf_to_crlf(line);
    case 'm': return cr_to_crlf(line);
    case 'j': return zenkaku_space(line);
    case 'd': return tabs_to_spaces(line, settings.tab_width);
    case 't': return spaces_to_tabs(line, settings.tab_width);
    case 'z': return right_white_space_cut(line);
    case 'a': return left_white_space_cut(line);
    case 'w': return wrap(line, settings.line_length);
    case 'W': return japanese_wrap(line, settings.line_length);
    case 'k': return half_width_kana(line);
    case 'C': return indent(line, settings.line_length, true);
    case 'R': return indent(line, settings.line_length, false);
    case 'x':
        return replace(line, settings.string_change_expanded.source, settings.string_change_expanded.destination);
    case 'D': return dictionary(line, dictionary_entries(settings));
    default: {
        Result r;
        r.bytes = line;
        return r;
    }
    }
}

/// True for the letters whose filters can put an LF inside a line.
inline bool makes_line_feeds(char letter)
{
    return letter == 'l' || letter == 'm' || letter == 'w' || letter == 'W' || letter == 'x' || letter == 'D';
}

/// The letters from `from` on, run on line as the chain runs them, each by
/// apply(letter, text): after a letter that can make line feeds, each piece
/// of its result up to and including an LF goes through the later letters as
/// a line of its own, and the results are joined.
template <class Apply>
std::string chain_with(const std::string& line, const std::string& letters, Apply apply, size_t from = 0)
{
    std::string s = line;
    for (size_t i = from; i < letters.size(); ++i) {
        s = apply(letters[i], s);
        if (!makes_line_feeds(letters[i]) || i + 1 == letters.size())
            continue;
        const size_t lf = s.find('\n');
        if (lf == std::string::npos || lf + 1 == s.size())
            continue;
        std::string joined;
        for (size_t at_byte = 0; at_byte < s.size();) {
            const size_t end = s.find('\n', at_byte);
            const size_t n = end == std::string::npos ? s.size() - at_byte : end + 1 - at_byte;
            joined += chain_with(s.substr(at_byte, n), letters, apply, i + 1);
            at_byte += n;
        }
        return joined;
    }
    return s;
}

/// The chain of the models. It knows no ceiling: its callers keep their
/// lines far below it.
inline std::string chain(const std::string& line, const std::string& letters, const FilterSettings& settings)
{
    return chain_with(line, letters,
                      [&settings](char letter, const std::string& text) { return filter(letter, text, settings).bytes; });
}

inline std::string normalize_line_end(const std::string& line)
{
    const size_t n = line.size();
    if (n == 0)
        return line;
    if (at(line, n - 1) == CR)
        return line + "\n";
    if (at(line, n - 1) == LF && (n < 2 || at(line, n - 2) != CR))
        return line.substr(0, n - 1) + "\r\n";
    return line;
}

inline std::string remove_ctrl_z(const std::string& line)
{
    std::string out;
    for (unsigned char c : line) {
        if (c != CTRL_Z)
            out.push_back(static_cast<char>(c));
    }
    return out;
}

/// The lines the line loop reads: each ends after its LF or at the end of
/// the input; a line longer than piece_size comes in pieces of that size (a
/// piece that would end between CR and LF takes the LF too). cut, when
/// given, tells for each whether it is a piece that does not end its line.
inline std::vector<std::string> pieces(const std::string& input, size_t piece_size = 16777216,
                                       std::vector<bool>* cut = nullptr)
{
    std::vector<std::string> out;
    for (size_t at_byte = 0; at_byte < input.size();) {
        const size_t lf = input.find('\n', at_byte);
        size_t n = lf == std::string::npos ? input.size() - at_byte : lf + 1 - at_byte;
        bool piece_cut = false;
        if (n > piece_size) {
            n = piece_size;
            if (input[at_byte + n - 1] == '\r' && input[at_byte + n] == '\n')
                ++n;
            else
                piece_cut = true;
        }
        out.push_back(input.substr(at_byte, n));
        if (cut != nullptr)
            cut->push_back(piece_cut);
        at_byte += n;
    }
    return out;
}

}  // namespace reference
}  // namespace velm

#endif

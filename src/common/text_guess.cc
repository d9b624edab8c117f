#include "common/text_guess.h"

#include <cstring>

#include "common/byte_classes.h"
#include "common/text_encoding.h"

namespace velm {

namespace {

bool looks_like_utf8(const unsigned char* p, size_t n)
{
    size_t multi_byte = 0;
    for (size_t i = 0; i < n;) {
        const size_t length = utf8_sequence_length(p[i]);
        if (length == 0)
            return false;
        if (length > n - i)
            break;  // cut by the end of the block: left out
        if (length > 1) {
            if (!utf8_valid_second(p[i], p[i + 1]))
                return false;
            for (size_t k = 2; k < length; ++k) {
                if (!is_utf8_continuation(p[i + k]))
                    return false;
            }
            ++multi_byte;
        }
        i += length;
    }
    return multi_byte >= kUtf8CharactersNeeded;
}

constexpr bool is_euc_byte(unsigned char c) { return c >= 0xA1 && c <= 0xFE; }

/// EUC-JP text: every byte above 0x7F begins a whole character (0x8E and a
/// half-width katakana byte 0xA1-0xDF, 0x8F and two bytes of 0xA1-0xFE, or
/// two bytes of 0xA1-0xFE), at least kEucJpCharactersNeeded of them are
/// two bytes of 0xA1-0xFE, and some byte is 0xE0 or above. Shift-JIS text
/// of half-width katakana alone (single bytes 0xA1-0xDF) has no such byte,
/// and other Shift-JIS text has lead bytes 0x81-0x9F, which begin no EUC-JP
/// character but 0x8E and 0x8F.
bool looks_like_euc_jp(const unsigned char* p, size_t n)
{
    size_t double_byte = 0;
    bool high = false;
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        if (c == 0x8E)
            length = 2;
        else if (c == 0x8F)
            length = 3;
        else if (is_euc_byte(c))
            length = 2;
        else
            return false;
        if (length > n - i)
            break;  // cut by the end of the block: left out
        for (size_t k = 1; k < length; ++k) {
            if (!is_euc_byte(p[i + k]))
                return false;
        }
        if (c == 0x8E && p[i + 1] > 0xDF)
            return false;
        if (is_euc_byte(c))
            ++double_byte;
        for (size_t k = 0; k < length; ++k)
            high = high || p[i + k] >= 0xE0;
        i += length;
    }
    return double_byte >= kEucJpCharactersNeeded && high;
}

/// A control code that no text holds: every one but TAB, CR, LF, FF, ESC,
/// BS (overstrike, and the typing of a terminal log) and Ctrl-Z (the end of
/// a file written on DOS).
constexpr bool is_binary_control(unsigned char c)
{
    return is_control_code(c) && c != TAB && c != CR && c != LF && c != FF && c != ESC && c != BS && c != CTRL_Z;
}

}  // namespace

const char* encoding_name(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::kShiftJis: break;
    }
    return "Shift-JIS";
}

BlockGuess guess_text(const unsigned char* p, size_t n, TextEncoding encoding)
{
    BlockGuess guess;
    if (n > kTextGuessBlock)
        n = kTextGuessBlock;
    guess.looked_at = n;
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        guess.kind = TextGuess::kUtf16;
        return guess;
    }
    if (const void* nul = n != 0 ? std::memchr(p, NUL, n) : nullptr) {
        guess.kind = TextGuess::kBinaryNul;
        guess.nul_at = static_cast<size_t>(static_cast<const unsigned char*>(nul) - p) + 1;
        return guess;
    }
    size_t control_codes = 0;
    for (size_t i = 0; i < n; ++i)
        control_codes += is_binary_control(p[i]) ? 1 : 0;
    if (control_codes * kBytesPerControlCode > n) {
        guess.kind = TextGuess::kBinaryControls;
        guess.control_codes = control_codes;
        return guess;
    }
    // Text in another encoding than the run's; in Shift-JIS, that is UTF-8
    // or EUC-JP.
    switch (encoding) {
    case TextEncoding::kShiftJis:
        if (looks_like_utf8(p, n))
            guess.kind = TextGuess::kUtf8;
        else if (looks_like_euc_jp(p, n))
            guess.kind = TextGuess::kEucJp;
        break;
    }
    return guess;
}

std::string guess_reason(const BlockGuess& guess)
{
    switch (guess.kind) {
    case TextGuess::kText: break;
    case TextGuess::kBinaryNul: return "binary: a NUL byte at byte " + std::to_string(guess.nul_at);
    case TextGuess::kBinaryControls:
        return "binary: " + std::to_string(guess.control_codes) + " of its first " +
               std::to_string(guess.looked_at) + " bytes are control codes";
    case TextGuess::kUtf16: return "UTF-16: a byte order mark";
    case TextGuess::kUtf8: return "it looks like UTF-8";
    case TextGuess::kEucJp: return "it looks like EUC-JP";
    }
    return std::string();
}

}  // namespace velm

#include "common/text_guess.h"

namespace velm {

namespace {

/// The length of the UTF-8 sequence that begins with lead, or 0 for a byte
/// that begins none.
size_t sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

/// True when b may follow lead as the second byte of a sequence: the ranges
/// that keep out overlong forms, surrogates and code points past U+10FFFF.
bool valid_second(unsigned char lead, unsigned char b)
{
    switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return b >= 0x80 && b <= 0xBF;
    }
}

}  // namespace

TextGuess guess_text(const unsigned char* p, size_t n)
{
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)))
        return TextGuess::kUtf16;
    if (n > kTextGuessBlock)
        n = kTextGuessBlock;
    size_t multi_byte = 0;
    for (size_t i = 0; i < n;) {
        const size_t length = sequence_length(p[i]);
        if (length == 0)
            return TextGuess::kShiftJis;
        if (length > n - i)
            break;  // cut by the end of the block: left out
        if (length > 1) {
            if (!valid_second(p[i], p[i + 1]))
                return TextGuess::kShiftJis;
            for (size_t k = 2; k < length; ++k) {
                if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                    return TextGuess::kShiftJis;
            }
            ++multi_byte;
        }
        i += length;
    }
    return multi_byte >= kUtf8CharactersNeeded ? TextGuess::kUtf8 : TextGuess::kShiftJis;
}

}  // namespace velm

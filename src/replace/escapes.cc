#include "replace/escapes.h"

#include "common/byte_classes.h"

namespace velm {

namespace {

/// The value of a hexadecimal digit, or -1 for any other byte.
int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/// The byte an escape letter stands for, or -1 when the byte is none.
int letter_byte(unsigned char c)
{
    switch (c) {
    case 'n': return LF;
    case 'l': return LF;
    case 'r': return CR;
    case 'g': return BEL;
    case 'c': return 0x03;
    case 'h': return BS;
    case 't': return TAB;
    case 'z': return CTRL_Z;
    case 'e': return ESC;
    case 's': return SP;
    default: return -1;
    }
}

}  // namespace

size_t expand_escapes(unsigned char* text, size_t length)
{
    // The result is never longer than what has been read, so it is written
    // over the text itself: out never passes in.
    size_t in = 0;
    size_t out = 0;
    while (in < length && text[in] != NUL) {
        const unsigned char c = text[in];
        if (is_sjis_lead(c)) {
            text[out++] = c;
            ++in;
            if (in < length && text[in] != NUL)
                text[out++] = text[in++];
            continue;
        }
        if (c != BACKSLASH) {
            text[out++] = c;
            ++in;
            continue;
        }
        // A backslash. rest counts the bytes behind it, up to the end.
        size_t rest = 0;
        while (rest < 3 && in + 1 + rest < length && text[in + 1 + rest] != NUL)
            ++rest;
        if (rest == 0) {
            // The last byte of the text: it stays a backslash.
            text[out++] = BACKSLASH;
            ++in;
            continue;
        }
        const unsigned char d = text[in + 1];
        if (d == 'x' || d == 'X') {
            // The escape takes the two bytes behind the x, or what the text
            // still holds of them. A first one that is a hexadecimal digit
            // gives the value of the digits (the second counts only when it is
            // one too, and goes all the same); otherwise, or when nothing is
            // left behind the x, the escape gives the x as typed, so that a
            // mistyped or cut escape never ends the text.
            const size_t taken = rest < 3 ? rest - 1 : 2;
            int value = d;
            const int high = taken >= 1 ? hex_value(text[in + 2]) : -1;
            if (high >= 0) {
                value = high;
                const int low = taken >= 2 ? hex_value(text[in + 3]) : -1;
                if (low >= 0)
                    value = high * 16 + low;
            }
            in += 2 + taken;
            if (value == NUL)
                break;
            text[out++] = static_cast<unsigned char>(value);
            continue;
        }
        const int letter = letter_byte(d);
        if (letter >= 0) {
            text[out++] = static_cast<unsigned char>(letter);
            in += 2;
            continue;
        }
        // Any other byte stands for itself; a double-byte character behind
        // the backslash stays whole, so its second byte begins nothing.
        text[out++] = d;
        in += 2;
        if (is_sjis_lead(d) && in < length && text[in] != NUL)
            text[out++] = text[in++];
    }
    return out;
}

void expand_escapes(std::string& text)
{
    if (text.empty())
        return;
    const size_t n = expand_escapes(reinterpret_cast<unsigned char*>(&text[0]), text.size());
    text.resize(n);
}

}  // namespace velm

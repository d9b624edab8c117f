// expand_escapes on an arbitrary string (up to its first NUL, as an argument
// or a dictionary line holds it). The result must never be longer, must hold
// no NUL, must leave a string without a backslash alone, and must equal the
// plain model of the escape rules; where the rules leave the byte open (an \x
// whose first byte behind it is no hexadecimal digit) the model accepts any
// byte but NUL, and where an escape reaches past the end (\x with fewer than
// two bytes behind it) only what comes before it is compared.

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_classes.h"
#include "fuzz_support.h"
#include "replace/escapes.h"

using namespace velm;

namespace {

constexpr int kAnyByte = -1;

int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int escape_letter_byte(unsigned char c)
{
    switch (c) {
    case 'n': case 'l': return LF;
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

/// The expansion as a byte pattern (kAnyByte where any byte but NUL is
/// right); complete is false when the model stopped at an open case.
struct Model {
    std::vector<int> bytes;
    bool complete = true;
};

Model model(const std::string& s)
{
    Model m;
    const size_t n = s.size();
    auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    for (size_t i = 0; i < n;) {
        const unsigned char c = at(i);
        if (is_sjis_lead(c)) {
            m.bytes.push_back(c);
            if (i + 1 < n)
                m.bytes.push_back(at(i + 1));
            i += 2;
            continue;
        }
        if (c != BACKSLASH) {
            m.bytes.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 == n) {  // a backslash at the very end stays
            m.bytes.push_back(c);
            break;
        }
        const unsigned char d = at(i + 1);
        if (d == 'x' || d == 'X') {
            if (i + 3 >= n) {
                m.complete = false;
                break;
            }
            const int high = hex_value(at(i + 2));
            if (high < 0) {
                m.bytes.push_back(kAnyByte);
            } else {
                const int low = hex_value(at(i + 3));
                const int value = low < 0 ? high : high * 16 + low;
                if (value == 0)
                    break;  // \x00 ends the string
                m.bytes.push_back(value);
            }
            i += 4;
        } else if (escape_letter_byte(d) >= 0) {
            m.bytes.push_back(escape_letter_byte(d));
            i += 2;
        } else if (is_sjis_lead(d)) {
            m.bytes.push_back(d);
            if (i + 2 < n)
                m.bytes.push_back(at(i + 2));
            i += 3;
        } else {
            m.bytes.push_back(d);
            i += 2;
        }
    }
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string typed = fuzz::up_to_nul(std::string(reinterpret_cast<const char*>(data), size));
    std::string s = typed;
    expand_escapes(s);

    FUZZ_CHECK(s.size() <= typed.size(), "expanding never lengthens a string");
    FUZZ_CHECK(s.find('\0') == std::string::npos, "an expanded string holds no NUL");
    if (typed.find('\\') == std::string::npos)
        FUZZ_CHECK(s == typed, "a string without a backslash stays as it is");

    const Model m = model(typed);
    if (m.complete)
        FUZZ_CHECK(s.size() == m.bytes.size(), "the expansion has the model's length");
    FUZZ_CHECK(s.size() >= m.bytes.size(), "the expansion holds at least the model's bytes");
    for (size_t i = 0; i < m.bytes.size(); ++i) {
        const int want = m.bytes[i];
        const unsigned char got = static_cast<unsigned char>(s[i]);
        FUZZ_CHECK(want == kAnyByte ? got != 0 : got == want, "each byte is the model's");
    }
    return 0;
}

/*
 * Turns typed text and listed names into the bytes and paths that the rest of the program and the
 * system take. Typed text first passes a strict UTF-8 scan; what passes with a character outside
 * ASCII goes through iconv to CP932, provided the reader's encoding is UTF-8, and other text keeps
 * its bytes. Names go a separate way: system_path drops the drive and rewrites separators, while
 * split_named_path and listed_name_to_sjis leave each byte as it stands.
 */
#include "platform/command_line_text.h"

#include <cerrno>
#include <iconv.h>

#include "platform/directory_services.h"
#include "platform/message_encoding.h"

// On POSIX only "-" begins an option: "/" begins an absolute path, and a
// name may begin with a blank. The one drive is C:, the root.

namespace velm {
namespace platform {

const bool kSlashBeginsOptions = false;
const bool kPatternSkipsLeadingBlanks = false;

namespace {

/// Whether s is valid UTF-8 (no overlong form, no surrogate, nothing past
/// U+10FFFF) and holds at least one character outside ASCII.
bool is_utf8_beyond_ascii(const std::string& s)
{
    bool beyond = false;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t n;
        unsigned long code;
        // 0xC0 and 0xC1 could lead only overlong forms, so starting at 0xC2 spares two-byte
        // characters the range check below.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // i is below s.size() here, so the subtraction cannot wrap and s[i + k] stays in range.
        if (s.size() - i < n)
            return false;
        for (size_t k = 1; k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            // 0xE8 0xA1 0xA8 gives 0x8, then 0x221, then 0x8868.
            code = code << 6 | (t & 0x3F);
        }
        // Refuses, for example, E0 80 80 (code 0), F4 90 80 80 (0x110000) and ED A0 80 (0xD800).
        if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        beyond = true;
        i += n;
    }
    return beyond;
}

/// UTF-8 to CP932; false when a character has no form there.
bool utf8_to_cp932(const std::string& text, std::string& out)
{
    const iconv_t converter = ::iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string result(text.size() + 16, '\0');  // CP932 never takes more bytes than UTF-8
    char* in_p = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* out_p = &result[0];
    size_t out_left = result.size();
    // The second call, with no input, flushes any pending shift state; it runs only if the first
    // succeeded.
    const bool converted = ::iconv(converter, &in_p, &in_left, &out_p, &out_left) != static_cast<size_t>(-1) &&
                           ::iconv(converter, nullptr, nullptr, &out_p, &out_left) != static_cast<size_t>(-1);
    ::iconv_close(converter);
    if (!converted)
        return false;
    result.resize(result.size() - out_left);
    // out changes on success alone, so a failed conversion leaves the caller's string as it was.
    out.swap(result);
    return true;
}

}  // namespace

// A quote inside closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted_argument(const std::string& argument)
{
    std::string quoted = "'";
    for (char c : argument) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// "C:\a\b" gives "/a/b" and "C:x" the relative "x"; "D:x" and a bare "C:" are refused with path
// untouched.
bool system_path(const std::string& name, std::string& path)
{
    std::string rest = name;
    if (name.size() >= 2 && name[1] == ':') {
        if (name[0] != 'C' && name[0] != 'c')
            return false;
        rest = name.substr(2);
        if (rest.empty())
            return false;
    }
    path = with_slash_separators(rest);
    return true;
}

bool listed_name_to_sjis(const std::string& name, std::string& sjis)
{
    sjis = name;
    return true;
}

void split_named_path(const std::string& path, std::string& directory, std::string& name)
{
    const size_t slash = path.rfind('/');
    const size_t cut = slash == std::string::npos ? 0 : slash + 1;
    directory = path.substr(0, cut);
    name = path.substr(cut);
}

TypedText typed_text_to_sjis(const std::string& typed, std::string& sjis)
{
    if (!is_utf8_beyond_ascii(typed)) {
        sjis = typed;
        return TypedText::kAsTyped;
    }
    if (!reader_encoding_is_utf8()) {
        sjis = typed;
        return TypedText::kUtf8AsBytes;
    }
    return utf8_to_cp932(typed, sjis) ? TypedText::kConverted : TypedText::kNotShiftJis;
}

}  // namespace platform
}  // namespace velm

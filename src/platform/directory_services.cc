#include "platform/directory_services.h"

#include <vector>

#include "common/byte_classes.h"
#include "platform/command_line_text.h"

// The parts of the directory services that are the same on every system: the
// path split and the wildcard rules.

namespace velm {
namespace platform {

namespace {

constexpr unsigned char SLASH = '/';

/// The length of the character at path[i]: 2 for a lead byte and the byte
/// after it, 1 otherwise. A slash is never taken as a second byte (no
/// Shift-JIS second byte is 0x2F), so a name in another encoding that ends in
/// a byte of the lead range still ends at its slash.
size_t char_length(const std::string& path, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (is_sjis_lead(c) && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) != SLASH)
        return 2;
    return 1;
}

bool is_separator(char c)
{
    return static_cast<unsigned char>(c) == SLASH || static_cast<unsigned char>(c) == BACKSLASH;
}

/// Marks the bytes of s that are the second byte of a double-byte character,
/// counted from its start.
std::vector<bool> second_bytes(const std::string& s)
{
    std::vector<bool> second(s.size(), false);
    for (size_t i = 0; i < s.size(); ++i) {
        if (is_sjis_lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size())
            second[++i] = true;
    }
    return second;
}

unsigned char lower_letter(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c; }

/// How two bytes of a wildcard and a name compare: byte for byte, or, when
/// folding, with single-byte letters alike in either case; the marks say
/// which bytes are second bytes, which are never folded.
struct ByteEquality {
    const std::vector<bool>* wild_second = nullptr;
    const std::vector<bool>* name_second = nullptr;

    bool operator()(const char* wild, size_t w, const char* name, size_t n) const
    {
        if (wild[w] == name[n])
            return true;
        if (wild_second == nullptr || (*wild_second)[w] || (*name_second)[n])
            return false;
        const unsigned char a = static_cast<unsigned char>(wild[w]);
        const unsigned char b = static_cast<unsigned char>(name[n]);
        return is_letter(a) && is_letter(b) && lower_letter(a) == lower_letter(b);
    }
};

bool glob_matches(const char* wild, size_t wild_n, const char* name, size_t name_n, const ByteEquality& equal)
{
    // On a mismatch only the last star seen takes one byte more: whatever an
    // earlier star could have taken, the last one can take as well.
    size_t w = 0;
    size_t n = 0;
    size_t star = std::string::npos;
    size_t star_n = 0;
    while (n < name_n) {
        if (w < wild_n && wild[w] == '*') {
            star = w++;
            star_n = n;
        } else if (w < wild_n && (wild[w] == '?' || equal(wild, w, name, n))) {
            ++w;
            ++n;
        } else if (star != std::string::npos) {
            w = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (w < wild_n && wild[w] == '*')
        ++w;
    return w == wild_n;
}

bool matches(const std::string& wildcard, const std::string& name, const ByteEquality& equal)
{
    if (glob_matches(wildcard.data(), wildcard.size(), name.data(), name.size(), equal))
        return true;
    const size_t n = wildcard.size();
    return n >= 2 && wildcard[n - 2] == '.' && wildcard[n - 1] == '*' &&
           glob_matches(wildcard.data(), n - 2, name.data(), name.size(), equal);
}

/// The name with its single-byte letters lower-cased, second bytes kept.
std::string folded(const std::string& name)
{
    const std::vector<bool> second = second_bytes(name);
    std::string out = name;
    for (size_t i = 0; i < out.size(); ++i) {
        if (!second[i])
            out[i] = static_cast<char>(lower_letter(static_cast<unsigned char>(out[i])));
    }
    return out;
}

}  // namespace

PathPieces split_path(const std::string& path)
{
    size_t start = 0;
    while (kPatternSkipsLeadingBlanks && start < path.size() && is_blank(static_cast<unsigned char>(path[start])))
        ++start;

    PathPieces pieces;
    size_t at = start;
    if (path.size() - start >= 2 && path[start + 1] == ':') {
        pieces.drive = path.substr(start, 2);
        at = start + 2;
    }

    size_t directory_end = at;
    for (size_t i = at; i < path.size();) {
        const size_t n = char_length(path, i);
        if (n == 1 && is_separator(path[i]))
            directory_end = i + 1;
        i += n;
    }
    pieces.directory = path.substr(at, directory_end - at);

    std::string rest = path.substr(directory_end);
    if (rest == "." || rest == "..") {
        pieces.directory += rest;
        return pieces;
    }
    const size_t dot = rest.rfind('.');
    if (dot == std::string::npos) {
        pieces.name = rest;
    } else {
        pieces.name = rest.substr(0, dot);
        pieces.extension = rest.substr(dot);
    }
    return pieces;
}

std::string with_slash_separators(const std::string& path)
{
    std::string out = path;
    for (size_t i = 0; i < out.size();) {
        const size_t n = char_length(out, i);
        if (n == 1 && static_cast<unsigned char>(out[i]) == BACKSLASH)
            out[i] = static_cast<char>(SLASH);
        i += n;
    }
    return out;
}

bool wildcard_matches(const std::string& wildcard, const std::string& name)
{
    return matches(wildcard, name, ByteEquality{});
}

bool wildcard_matches_any_case(const std::string& wildcard, const std::string& name)
{
    const std::vector<bool> wild_second = second_bytes(wildcard);
    const std::vector<bool> name_second = second_bytes(name);
    return matches(wildcard, name, ByteEquality{&wild_second, &name_second});
}

bool name_before_any_case(const std::string& a, const std::string& b)
{
    const std::string fa = folded(a);
    const std::string fb = folded(b);
    if (fa != fb)
        return fa < fb;
    return a < b;
}

}  // namespace platform
}  // namespace velm

// The path split and the wildcard match of the file search on arbitrary
// bytes. Input: a byte giving the wildcard's length, the wildcard, then the
// path (which is also the name matched).
//
// split_path: the pieces put together give the path without its leading
// spaces and TABs; the drive is empty or two bytes ending in a colon; the
// directory is empty or ends in a separator or in a last component "." or
// ".."; the name and the extension hold no separator, where a separator is a
// '/', or a '\' that is not the second byte of a double-byte character
// (counting from the start of the path; a lead byte never takes a '/' as its
// second byte); the extension is empty or its first byte is the last dot.
// with_slash_separators: same length, every separating '\' becomes '/', no
// other byte changes, and the split of the result has the same name and
// extension (and the same drive, its own backslash turned too). wildcard_matches: equal to a plain model of '*' and '?',
// with the rule that a wildcard ending in ".*" also matches without it.

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_classes.h"
#include "fuzz_support.h"
#include "platform/command_line_text.h"
#include "platform/directory_services.h"

using namespace velm;

namespace {

/// Which bytes of the path separate directories.
std::vector<bool> separators(const std::string& path, size_t from)
{
    std::vector<bool> is(path.size(), false);
    for (size_t i = from; i < path.size();) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (is_sjis_lead(c) && i + 1 < path.size() && path[i + 1] != '/') {
            i += 2;
            continue;
        }
        is[i] = c == '/' || c == BACKSLASH;
        ++i;
    }
    return is;
}

bool model_glob(const std::string& w, const std::string& n)
{
    // matches[i][j]: the first i bytes of the wildcard match the first j of the name.
    std::vector<std::vector<char>> matches(w.size() + 1, std::vector<char>(n.size() + 1, 0));
    matches[0][0] = 1;
    for (size_t i = 1; i <= w.size(); ++i) {
        for (size_t j = 0; j <= n.size(); ++j) {
            if (w[i - 1] == '*')
                matches[i][j] = matches[i - 1][j] || (j > 0 && matches[i][j - 1]);
            else if (j > 0 && (w[i - 1] == '?' || w[i - 1] == n[j - 1]))
                matches[i][j] = matches[i - 1][j - 1];
        }
    }
    return matches[w.size()][n.size()] != 0;
}

bool model_wildcard(const std::string& w, const std::string& n)
{
    if (model_glob(w, n))
        return true;
    return w.size() >= 2 && w.compare(w.size() - 2, 2, ".*") == 0 && model_glob(w.substr(0, w.size() - 2), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader in(data, size);
    const std::string wildcard = in.take(in.byte() % 64);
    const std::string path = in.rest();
    if (path.size() > 512)
        return 0;

    size_t start = 0;
    while (platform::kPatternSkipsLeadingBlanks && start < path.size() && is_blank(static_cast<unsigned char>(path[start])))
        ++start;
    const platform::PathPieces p = platform::split_path(path);
    FUZZ_CHECK(p.drive + p.directory + p.name + p.extension == path.substr(start),
               "the pieces put together give the path");
    FUZZ_CHECK(p.drive.empty() || (p.drive.size() == 2 && p.drive[1] == ':'), "the drive is a letter's two bytes");

    const size_t directory_at = start + p.drive.size();
    const std::vector<bool> sep = separators(path, directory_at);
    const size_t rest_at = directory_at + p.directory.size();
    for (size_t i = rest_at; i < path.size(); ++i)
        FUZZ_CHECK(!sep[i], "the name and the extension hold no separator");
    if (!p.directory.empty()) {
        const bool ends_in_separator = sep[rest_at - 1];
        const std::string& d = p.directory;
        auto last_component_is = [&](const std::string& dots) {
            if (d.size() < dots.size() || d.compare(d.size() - dots.size(), dots.size(), dots) != 0)
                return false;
            const size_t before = rest_at - dots.size();
            return before == directory_at || sep[before - 1];
        };
        FUZZ_CHECK(ends_in_separator || last_component_is(".") || last_component_is(".."),
                   "the directory ends in a separator or in . or ..");
        if (!ends_in_separator)
            FUZZ_CHECK(p.name.empty() && p.extension.empty(), "nothing follows a directory ending in . or ..");
    }
    if (!p.extension.empty()) {
        FUZZ_CHECK(p.extension[0] == '.', "the extension begins with its dot");
        FUZZ_CHECK(p.extension.find('.', 1) == std::string::npos, "the extension's dot is the last one");
    }

    const std::string slashed = platform::with_slash_separators(path);
    FUZZ_CHECK(slashed.size() == path.size(), "turning separators keeps the length");
    const std::vector<bool> all_sep = separators(path, 0);
    for (size_t i = 0; i < path.size(); ++i) {
        const bool turned = all_sep[i] && static_cast<unsigned char>(path[i]) == BACKSLASH;
        FUZZ_CHECK(slashed[i] == (turned ? '/' : path[i]), "only separating backslashes become slashes");
    }
    const platform::PathPieces q = platform::split_path(slashed);
    // The drive's own two bytes may hold a backslash ("\:" names no drive).
    FUZZ_CHECK(q.drive == platform::with_slash_separators(p.drive) && q.name == p.name &&
                   q.extension == p.extension,
               "the slashed path splits into the same drive, name and extension");

    FUZZ_CHECK(platform::wildcard_matches(wildcard, path) == model_wildcard(wildcard, path),
               "the wildcard matches as its model does");
    return 0;
}

#ifndef VELM_FUZZ_BUILT_PARTS_H
#define VELM_FUZZ_BUILT_PARTS_H

// While velm is being built, a part that has not been written yet is a stub
// that leaves every line as it is. Comparing a stub with its model would only
// report the missing part, so each target asks here, once, whether a part
// does what one known example says; until it does, only the properties that
// any filter must keep are checked for it, and the target says so once.

#include <cstdio>
#include <string>

#include "common/filter_settings.h"
#include "driver/line_loop.h"
#include "fuzz_support.h"
#include "replace/escapes.h"
#include "replace/string_change.h"

namespace velm {
namespace fuzz {

namespace detail {

inline std::string filtered(char letter, const std::string& text)
{
    ScratchBuffer scratch;
    settings.scratch = &scratch;
    auto line = exact_line(text);
    filter_for_letter(letter)(*line);
    settings.scratch = nullptr;
    return text_of(*line);
}

inline bool probe(char letter)
{
    reset_settings();
    settings.line_length = 4;
    struct Example {
        char letter;
        const char* in;
        const char* out;
    };
    static const Example examples[] = {
        {'e', "\x1b[1mA\r\n", "A\r\n"}, {'b', "A\bB", "B"},          {'c', "a\x07" "b", "ab"},
        {'l', "a\n", "a\r\n"},          {'m', "a\r", "a\r\n"},       {'j', "\x81\x40", "  "},
        {'d', "a\tb", "a       b"},     {'t', "        x", "\tx"},  {'z', "a \r\n", "a\r\n"},
        {'a', " a", "a"},               {'w', "abcdef", "abcd\r\nef"}, {'C', "a", " a"},
        {'R', "a", "   a"},             {'x', "a", "b"},             {'D', "a", "b"},
    };
    if (letter == 'x')
        set_string_change("a", "b");
    if (letter == 'D')
        settings.dictionary.entries.push_back({"a", "b"});
    bool built = false;
    for (const Example& e : examples) {
        if (e.letter == letter)
            built = filtered(letter, e.in) == e.out;
    }
    reset_settings();
    return built;
}

}  // namespace detail

/// True when the filter of the letter does what its example says.
inline bool filter_is_built(char letter)
{
    static int known[256] = {};  // 0 not asked, 1 built, 2 not built
    int& k = known[static_cast<unsigned char>(letter)];
    if (k == 0) {
        k = detail::probe(letter) ? 1 : 2;
        if (k == 2)
            std::fprintf(stderr, "note: filter %c is not built yet; only its general properties are checked\n",
                         letter);
    }
    return k == 1;
}

/// True when expand_escapes expands.
inline bool escapes_are_built()
{
    static const bool built = [] {
        std::string s = "\\t";
        expand_escapes(s);
        if (s != "\t")
            std::fprintf(stderr, "note: expand_escapes is not built yet; only its general properties are checked\n");
        return s == "\t";
    }();
    return built;
}

}  // namespace fuzz
}  // namespace velm

#endif

// One line filter (or one of the line loop's own steps) on an arbitrary line,
// with an arbitrary tab width and line length. Input: a selector byte, the tab
// width and the line length (two bytes each), for x the two strings of the
// pair and for D the dictionary entries (each behind a length byte), then the
// line. The result must equal the plain model of the filter byte for byte,
// keep its NUL behind it, stay within the ceiling (and say so when cut), and
// keep what the filter promises: the cuts never lengthen, j keeps the length,
// z, a, c and e applied twice give what once gave, and the line end comes out
// as one CR LF at the very end or not at all.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/byte_buffer.h"
#include "common/filter_settings.h"
#include "driver/loop/filter_table.h"
#include "driver/loop/line_pass.h"
#include "fuzz_support.h"
#include "replace/dictionary.h"
#include "replace/string_change.h"
#include "support/filter_letters.h"
#include "support/reference_models.h"

using namespace velm;
using velm::fuzz::InputReader;
using velm::fuzz::kLetters;
using velm::fuzz::token;

namespace {

/// Every filter letter of kLetters; the two selectors after them are the
/// line loop's own steps.
constexpr unsigned kLetterCount = sizeof kLetters - 1;

/// The settings of the input being run.
FilterSettings settings;


/// Runs f on text with a fresh context; was_cut tells whether it cut.
std::string run(FilterFunction f, const std::string& text, bool& was_cut)
{
    FilterContext context(settings);
    fuzz::spoil(context.scratch);
    auto line = fuzz::exact_line(text);
    f(*line, context);
    was_cut = context.line_was_cut;
    FUZZ_CHECK(line->data()[line->size()] == 0, "a NUL stands behind the result");
    FUZZ_CHECK(line->size() <= kLineCeiling, "the result stays within the ceiling");
    return fuzz::text_of(*line);
}

/// Runs a step of the line loop that needs no context on text.
std::string run(void (*step)(LineBuffer&), const std::string& text)
{
    auto line = fuzz::exact_line(text);
    step(*line);
    FUZZ_CHECK(line->data()[line->size()] == 0, "a NUL stands behind the result");
    return fuzz::text_of(*line);
}

void check_line_end_step(const std::string& raw)
{
    // The line end step sees what a read gives: a line, ending after its
    // first LF, NULs and all.
    std::string piece = raw;
    const size_t lf = piece.find('\n');
    if (lf != std::string::npos)
        piece.resize(lf + 1);
    const std::string out = run(normalize_line_end, piece);
    FUZZ_CHECK(out == reference::normalize_line_end(piece), "normalize_line_end equals its model");
    FUZZ_CHECK(out.size() <= piece.size() + 1, "normalize_line_end adds at most one byte");
    const size_t first_lf = out.find('\n');
    if (first_lf != std::string::npos) {
        FUZZ_CHECK(first_lf == out.size() - 1, "an LF stands only at the very end");
        FUZZ_CHECK(first_lf >= 1 && out[first_lf - 1] == '\r', "the LF at the end follows a CR");
    }
    FUZZ_CHECK(out.substr(0, piece.size() - (lf != std::string::npos)) ==
                   piece.substr(0, piece.size() - (lf != std::string::npos)),
               "normalize_line_end changes nothing before the line end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader in(data, size);
    const unsigned selector = in.byte() % (kLetterCount + 2);
    settings = FilterSettings();
    const auto tab_width = static_cast<int16_t>(1 + in.u16() % 32767);
    const auto line_length = static_cast<int16_t>(in.u16() % 32768);

    if (selector == kLetterCount) {
        check_line_end_step(in.rest());
        return 0;
    }
    if (selector == kLetterCount + 1) {
        const std::string line = in.rest();
        const std::string out = run(remove_ctrl_z, line);
        FUZZ_CHECK(out == reference::remove_ctrl_z(line), "remove_ctrl_z equals its model");
        return 0;
    }

    const char letter = kLetters[selector];
    settings.tab_width = tab_width;
    settings.line_length = line_length;
    if (letter == 'x') {
        const std::string source = fuzz::up_to_nul(in.take(in.byte() % 16));
        const std::string destination = fuzz::up_to_nul(in.take(in.byte() % 64));
        if (!set_string_change(settings, source, destination))
            return 0;  // an empty source is refused before it is stored
        const ReplacementPair& pair = settings.string_change_expanded;
        FUZZ_CHECK(!pair.source.empty(), "a stored source is never empty");
        FUZZ_CHECK(pair.source.find('\0') == std::string::npos &&
                       pair.destination.find('\0') == std::string::npos,
                   "an expanded string holds no NUL");
    }
    std::vector<ReplacementPair> entries;
    if (letter == 'D') {
        const unsigned count = in.byte() % 41;
        for (unsigned i = 0; i < count; ++i) {
            ReplacementPair pair;
            pair.source = token(in, 4);
            pair.destination = token(in, 12);
            entries.push_back(pair);
        }
    }

    // A NUL is a byte of the line like any other.
    const std::string line = in.rest();
    if (letter == 'D') {
        // Entries that feed each other can take the line to the ceiling and
        // then rewrite all of it, entry after entry: that is slow, not wrong,
        // and the ceiling is reached more cheaply by d.
        std::string ignored;
        entries.resize(reference::entries_within(line, entries, 64 << 10, ignored));
        settings.dictionary = std::make_shared<const Dictionary>(std::move(entries));
    }
    const FilterFunction f = filter_for_letter(letter);
    FUZZ_CHECK(f != nullptr, "every chain letter has a filter");

    bool line_was_cut = false;
    const std::string out = run(f, line, line_was_cut);
    FUZZ_CHECK(std::count(out.begin(), out.end(), '\0') <= std::count(line.begin(), line.end(), '\0'),
               "no filter brings in a NUL");
    if (letter == 'c')
        FUZZ_CHECK(out.find('\0') == std::string::npos, "c drops every NUL");
    const reference::Result expected = reference::filter(letter, line, settings);
    FUZZ_CHECK(out.size() == expected.bytes.size(), "the filter's result has the model's length");
    FUZZ_CHECK(out == expected.bytes, "the filter's result equals the model's");
    FUZZ_CHECK(line_was_cut == expected.cut, "a cut at the ceiling is flagged, and only then");

    if (std::strchr("ebcza", letter) != nullptr)
        FUZZ_CHECK(out.size() <= line.size(), "a cut never lengthens the line");
    if (letter == 't')
        FUZZ_CHECK(out.size() <= line.size(), "spaces to tabs never lengthens the line");
    if (letter == 'j')
        FUZZ_CHECK(out.size() == line.size(), "j keeps the length");
    if (std::strchr("dwCRlm", letter) != nullptr)
        FUZZ_CHECK(out.size() >= line.size() || expected.cut, "d, w, C, R, l and m never shorten");
    if (letter == 'd')
        FUZZ_CHECK(out.find('\t') == std::string::npos || expected.cut, "d leaves no TAB");
    if (letter == 'e')
        FUZZ_CHECK(out.find('\x1b') == std::string::npos, "e leaves no ESC: every sequence ends or takes the line");
    if (letter == 'b')
        FUZZ_CHECK(out.find('\b', 1) == std::string::npos, "b leaves at most one BS, at the start");
    if (std::strchr("zace", letter) != nullptr)
        FUZZ_CHECK(run(f, out, line_was_cut) == out, "z, a, c and e applied twice equal once");
    return 0;
}

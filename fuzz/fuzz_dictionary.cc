// load_dictionary on an arbitrary file, then apply_dictionary on a line.
// Input: a mode byte; for an even one, two bytes giving the length of the
// file's part, the file, then the line; for an odd one, a dictionary of up to
// 63 entries over a small alphabet (so that sources meet the line, and
// destinations bring in what later sources find: large dictionaries are
// applied through an index) and a line over the same alphabet (for a mode of
// 3 modulo 4, repeated to 4 KiB, so that it is applied in blocks; with
// blanks for a mode of 3 modulo 8). Every entry must have a source and a destination that are not empty
// and hold no NUL, blank or line-end byte; the entries must be those the
// file format gives (CR dropped, Ctrl-Z ends the file, lines read whole
// whatever their length, escapes expanded, the first two tokens, the first
// line with fewer than two tokens ends it, and when a later line holds a
// token, the load tells that line's number and kind and reads no more than a
// block past the later line); loading again must give the same
// entries, not more; the whole-character finder stays within its stated work
// for every source on the line; and the line must change as the entries, applied one
// after another, change it, each source counting only where it begins and
// ends at a character boundary of the line as that entry finds it (as many
// of them as keep the line within a few dozen KiB: past that a run spends
// its time rewriting a huge line).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/filter_settings.h"
#include "common/messages.h"
#include "fuzz_support.h"
#include "replace/dictionary.h"
#include "replace/dictionary_file.h"
#include "replace/escapes.h"
#include "replace/whole_character_finder.h"
#include "support/reference_models.h"

using namespace velm;

namespace {

bool is_delimiter(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// What the file format gives: the entries, and where they end early (the
/// line with fewer than two strings, when a later line holds a string: that
/// later line is the last one read).
struct ModelFile {
    std::vector<ReplacementPair> entries;
    size_t end_line = 0;
    bool end_empty = false;
    size_t last_read_line = 0;  ///< the later line, when end_line is set
};

ModelFile model_file(const std::string& file)
{
    std::string text;
    for (char c : file) {
        if (c == '\x1a')
            break;
        if (c != '\r')
            text.push_back(c);
    }
    ModelFile model;
    size_t number = 0;
    size_t end_line = 0;
    // Neither limit of the line loop applies to a dictionary line.
    for (const std::string& whole : reference::pieces(text, std::string::npos)) {
        ++number;
        std::string line = fuzz::up_to_nul(whole);
        expand_escapes(line);
        std::vector<std::string> tokens;
        size_t i = 0;
        while (tokens.size() < 2) {
            while (i < line.size() && is_delimiter(line[i]))
                ++i;
            if (i == line.size())
                break;
            const size_t start = i;
            while (i < line.size() && !is_delimiter(line[i]))
                ++i;
            tokens.push_back(line.substr(start, i - start));
        }
        if (end_line != 0) {
            if (tokens.empty())
                continue;
            model.end_line = end_line;
            model.last_read_line = number;
            break;
        }
        if (tokens.size() < 2) {
            end_line = number;
            model.end_empty = tokens.empty();
            continue;
        }
        model.entries.push_back({tokens[0], tokens[1]});
    }
    return model;
}

bool same(const std::vector<ReplacementPair>& a, const std::vector<ReplacementPair>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].source != b[i].source || a[i].destination != b[i].destination)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader in(data, size);
    std::string file;
    std::string line_text;
    const unsigned mode = in.byte();
    if (mode % 2 == 0) {
        const size_t file_length = in.u16();
        file = in.take(file_length);
        line_text = fuzz::up_to_nul(in.rest());
    } else {
        static const char kAlphabet[] = "abc\x82\xa0";
        const auto word = [&in](size_t longest) {
            std::string w;
            for (size_t n = 1 + in.byte() % longest; n > 0; --n)
                w.push_back(kAlphabet[in.byte() % 5]);
            return w;
        };
        // Now and then a line that ends the entries early: empty, blank, or
        // with one string.
        static const char* const kEnds[] = {"\n", " \t\n", "\r\n", "lonely\n", "\\s\n"};
        for (unsigned n = in.byte() % 64; n > 0; --n) {
            const unsigned end = in.byte();
            if (end < 16) {
                file += kEnds[end % 5];
                continue;
            }
            file += word(4);
            file += ' ';
            file += word(6);
            file += '\n';
        }
        // For mode 3 (of 4) the line is repeated to 4 KiB at least: a long
        // line that the dictionary applies in blocks; for mode 3 (of 8) it
        // also holds blanks, which no source holds, and for mode 7 sources
        // stand everywhere in it.
        const bool long_line = mode % 4 == 3;
        const bool blanks = mode % 8 == 3;
        for (unsigned char c : in.rest())
            line_text.push_back(blanks && c % 7 >= 5 ? ' ' : kAlphabet[c % 5]);
        if (long_line && !line_text.empty()) {
            const std::string unit = line_text;
            while (line_text.size() < 4096)
                line_text += unit;
        }
        line_text += "\r\n";
    }

    FilterSettings settings;
    Reporter reporter;
    const std::string path = fuzz::work_directory() + "/words.dic";
    fuzz::write_whole_file(path, file);
    settings.dictionary_path = path;
    DictionaryEnd end;
    {
        fuzz::RedirectedStreams quiet;
        end = load_dictionary(settings, reporter);
    }
    FUZZ_CHECK(!reporter.failed(), "a readable dictionary loads without a failure");
    const ModelFile model = model_file(file);
    FUZZ_CHECK(end.line == model.end_line, "the early end is at the line the format gives");
    FUZZ_CHECK(end.line == 0 || end.empty == model.end_empty, "the early end is of the kind the format gives");
    {
        // Reading stops at the line after the end that holds a string: no
        // more than one block of the reader past it is read.
        size_t given = 0;
        const DictionaryFile read = read_dictionary_file([&](unsigned char* to, size_t most, int&) -> long {
            const size_t n = std::min(most, file.size() - given);
            std::memcpy(to, file.data() + given, n);
            given += n;
            return static_cast<long>(n);
        });
        FUZZ_CHECK(same(read.entries, model.entries), "the reader gives the entries the file gives");
        if (model.last_read_line != 0) {
            size_t last_byte = 0;  // behind the LF of the last line read
            for (size_t lf = 0; lf < model.last_read_line && last_byte < file.size(); ++lf) {
                const size_t at = file.find('\n', last_byte);
                last_byte = at == std::string::npos ? file.size() : at + 1;
            }
            FUZZ_CHECK(given <= last_byte + (16 << 10), "the lines after the end are not read");
        }
    }
    const std::vector<ReplacementPair> loaded = settings.dictionary->entries();
    for (const ReplacementPair& e : loaded) {
        FUZZ_CHECK(!e.source.empty() && !e.destination.empty(), "no entry has an empty string");
        for (const std::string* s : {&e.source, &e.destination}) {
            for (char c : *s)
                FUZZ_CHECK(c != '\0' && !is_delimiter(c), "no entry holds a NUL, a blank or a line end");
        }
    }
    {
        fuzz::RedirectedStreams quiet;
        load_dictionary(settings, reporter);
    }
    FUZZ_CHECK(same(loaded, settings.dictionary->entries()), "loading again gives the same entries");

    // Only as many entries as keep the line within 64 KiB are applied.
    std::string expected;
    const size_t applied = reference::entries_within(line_text, loaded, 64 << 10, expected);
    if (applied < loaded.size()) {
        settings.dictionary = std::make_shared<const Dictionary>(
            std::vector<ReplacementPair>(loaded.begin(), loaded.begin() + static_cast<std::ptrdiff_t>(applied)));
    }
    FilterContext context(settings);
    fuzz::spoil(context.scratch);
    auto line = fuzz::exact_line(line_text);
    apply_dictionary(*line, context);
    const std::string out = fuzz::text_of(*line);
    FUZZ_CHECK(line->data()[line->size()] == 0, "a NUL stands behind the result");
    FUZZ_CHECK(out.size() <= kLineCeiling, "the result stays within the ceiling");

    FUZZ_CHECK(same(loaded, model.entries), "the entries are those the file gives");
    for (const ReplacementPair& e : loaded) {
        const unsigned char* const start = reinterpret_cast<const unsigned char*>(line_text.data());
        const unsigned char* const source = reinterpret_cast<const unsigned char*>(e.source.data());
        WholeCharacterFinder finder(start, start + line_text.size(), source, e.source.size());
        for (const unsigned char* hit = finder.next(start); hit != nullptr; hit = finder.next(hit + e.source.size())) {
        }
        FUZZ_CHECK(finder.work() <= 8 * line_text.size() + 3 * e.source.size() + 256,
                   "the whole-character finder stays within its work bound");
    }
    FUZZ_CHECK(out == expected, "the entries change the line in order");
    return 0;
}

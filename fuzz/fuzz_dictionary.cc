// load_dictionary on an arbitrary file, then apply_dictionary on a line.
// Input: a mode byte; for an even one, two bytes giving the length of the
// file's part, the file, then the line; for an odd one, a dictionary of up to
// 63 entries over a small alphabet (so that sources meet the line, and
// destinations bring in what later sources find: large dictionaries are
// applied through an index) and a line over the same alphabet. Every entry must have a source and a destination that are not empty
// and hold no NUL, blank or line-end byte; the entries must be those the
// file format gives (CR dropped, Ctrl-Z ends the file, lines read whole
// whatever their length, escapes expanded, the first two tokens, the first
// line with fewer than two tokens ends it); loading again must give the same
// entries, not more; and the line must change as the entries, applied one
// after another, change it, each source counting only where it begins and
// ends at a character boundary of the line as that entry finds it (as many
// of them as keep the line within a few dozen KiB: past that a run spends
// its time rewriting a huge line).

#include <cstdint>
#include <string>
#include <vector>

#include "common/filter_settings.h"
#include "common/messages.h"
#include "fuzz_support.h"
#include "replace/dictionary.h"
#include "replace/escapes.h"
#include "support/reference_models.h"

using namespace velm;

namespace {

bool is_delimiter(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<ReplacementPair> model_entries(const std::string& file)
{
    std::string text;
    for (char c : file) {
        if (c == '\x1a')
            break;
        if (c != '\r')
            text.push_back(c);
    }
    std::vector<ReplacementPair> entries;
    // Neither limit of the line loop applies to a dictionary line.
    for (const std::string& whole : reference::pieces(text, std::string::npos)) {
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
        if (tokens.size() < 2)
            break;
        entries.push_back({tokens[0], tokens[1]});
    }
    return entries;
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
    if (in.byte() % 2 == 0) {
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
        for (unsigned n = in.byte() % 64; n > 0; --n) {
            file += word(4);
            file += ' ';
            file += word(6);
            file += '\n';
        }
        for (unsigned char c : in.rest())
            line_text.push_back(kAlphabet[c % 5]);
        line_text += "\r\n";
    }

    FilterSettings settings;
    Reporter reporter;
    const std::string path = fuzz::work_directory() + "/words.dic";
    fuzz::write_whole_file(path, file);
    settings.dictionary_path = path;
    {
        fuzz::RedirectedStreams quiet;
        load_dictionary(settings, reporter);
    }
    FUZZ_CHECK(!reporter.failed(), "a readable dictionary loads without a failure");
    const std::vector<ReplacementPair> loaded = settings.dictionary.entries;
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
    FUZZ_CHECK(same(loaded, settings.dictionary.entries), "loading again gives the same entries");

    // Only as many entries as keep the line within 64 KiB are applied.
    std::string expected;
    const size_t applied = reference::entries_within(line_text, loaded, 64 << 10, expected);
    if (applied < loaded.size()) {
        settings.dictionary.entries.resize(applied);
        index_dictionary(settings.dictionary);
    }
    FilterContext context(settings);
    fuzz::spoil(context.scratch);
    auto line = fuzz::exact_line(line_text);
    apply_dictionary(*line, context);
    const std::string out = fuzz::text_of(*line);
    FUZZ_CHECK(line->data()[line->size()] == 0, "a NUL stands behind the result");
    FUZZ_CHECK(out.size() <= kLineCeiling, "the result stays within the ceiling");

    FUZZ_CHECK(same(loaded, model_entries(file)), "the entries are those the file gives");
    FUZZ_CHECK(out == expected, "the entries change the line in order");
    return 0;
}

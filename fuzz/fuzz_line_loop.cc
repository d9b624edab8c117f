// The whole line loop: an arbitrary chain on an arbitrary input, read from a
// file and from standard input. Input: the chain length and its letters, the
// tab width and the line length (two bytes each), the two strings of an x
// pair and the entries of a dictionary (each behind a length byte), a byte
// that shapes the stream (240 and up: the stream is repeated past the
// reader's 128 KiB block; 200 to 239: its first line is made longer than
// one, two or three blocks; 100 to 199: the marker bytes 0x01-0x06 become
// backspaces after double-byte characters and escape sequences with each
// kind of end), then the input stream, NULs and all. A chain length byte of
// 128 and up puts l, m, w or x first. The output of filter_input must equal
// what the whole lines of the input give when each is normalised, cleared of
// Ctrl-Z and passed through the chain's filters one by one, the filters
// after one that made LFs inside the line getting each piece as a line of
// its own; nothing may be reported as failed, and every file opened must be
// closed.
//
// Chains whose growth could take the whole output past a few MiB are
// shortened before the first letter that could: reaching the ceiling is the
// filter target's and the end-to-end tests' business, and here it would only
// make every run slow.

#include <cstdint>
#include <string>
#include <unistd.h>

#include "common/byte_buffer.h"
#include "common/filter_settings.h"
#include "common/messages.h"
#include "driver/loop/filter_table.h"
#include "driver/loop/output_stream.h"
#include "driver/run/line_loop.h"
#include "fuzz_support.h"
#include "platform/file_io.h"
#include "replace/dictionary.h"
#include "replace/string_change.h"
#include "support/filter_letters.h"
#include "support/reference_models.h"

using namespace velm;
using velm::fuzz::InputReader;
using velm::fuzz::kLetters;
using velm::fuzz::token;

namespace {

constexpr long double kGrowthBudget = 2.0L * 1024 * 1024;

/// The settings of the input being run.
FilterSettings settings;



/// One letter's filter of velm run on text alone; the model's rule cuts the
/// chain's lines between the letters.
std::string run_letter(char letter, const std::string& text)
{
    FilterContext context(settings);
    auto line = fuzz::exact_line(text);
    filter_for_letter(letter)(*line, context);
    return fuzz::text_of(*line);
}

std::string expected_output(const std::string& input)
{
    std::string out;
    for (const std::string& raw : reference::pieces(input)) {
        std::string piece = reference::remove_ctrl_z(reference::normalize_line_end(raw));
        if (!piece.empty() || !settings.chain.letters.empty())
            piece = reference::chain_with(piece, settings.chain.letters, run_letter);
        out += piece;
    }
    return out;
}

/// Rewrites the marker bytes 0x01-0x06 of the stream into what real text
/// holds around them: a double-byte character with a BS after it, a second
/// BS, the starts of a control sequence and of a window title, and the two
/// ends of a title.
std::string with_markers_rewritten(const std::string& stream)
{
    std::string out;
    for (char c : stream) {
        switch (c) {
        case '\x01': out += "\x96\xbc\b"; break;
        case '\x02': out += "\b\b"; break;
        case '\x03': out += "\x1b["; break;
        case '\x04': out += "\x1b]0;"; break;
        case '\x05': out += "\x07"; break;
        case '\x06': out += "\x1b\\"; break;
        default: out += c;
        }
    }
    return out;
}

/// Runs filter_input on name ("" for standard input, which then reads
/// stdin_path) and returns what it wrote; failed tells whether it reported
/// a failure.
std::string run_loop(const std::string& name, const std::string& stdin_path, bool& failed)
{
    const std::string& dir = fuzz::work_directory();
    const std::string out_path = dir + "/out";
    int error = 0;
    const platform::FileHandle out = platform::create_for_writing(out_path.c_str(), error);
    FUZZ_CHECK(out != platform::kNoFile, "creating the output");
    {
        fuzz::RedirectedStreams quiet;
        if (!stdin_path.empty()) {
            const int fd = ::open(stdin_path.c_str(), O_RDONLY);
            FUZZ_CHECK(fd >= 0, "opening the input as standard input");
            ::dup2(fd, 0);
            ::close(fd);
        }
        Reporter reporter;
        const RunOptions options;
        FilterContext context(settings);
        OutputStream output(out, "out", true, reporter);
        filter_input(name, output, context, RunContext{options, reporter});
        output.close();
        failed = reporter.failed();
    }
    return fuzz::read_whole_file(out_path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader in(data, size);
    settings = FilterSettings();
    std::string letters;
    const unsigned count = in.byte();
    // With the high bit set the chain begins with a letter that can make
    // line feeds, so that the letters after it see its pieces.
    if (count >= 128)
        letters.push_back("lmwxW"[count % 5]);
    for (unsigned n = count % 17; n > 0; --n)
        letters.push_back(kLetters[in.byte() % (sizeof kLetters - 1)]);
    settings.tab_width = static_cast<int16_t>(1 + in.u16() % 32767);
    settings.line_length = static_cast<int16_t>(in.u16() % 32768);
    const std::string source = fuzz::up_to_nul(in.take(in.byte() % 16));
    const std::string destination = fuzz::up_to_nul(in.take(in.byte() % 64));
    const bool have_pair = set_string_change(settings, source, destination);
    std::vector<ReplacementPair> entries;
    for (unsigned n = in.byte() % 6; n > 0; --n) {
        ReplacementPair pair;
        pair.source = token(in, 4);
        pair.destination = token(in, 12);
        entries.push_back(pair);
    }
    settings.dictionary = std::make_shared<const Dictionary>(std::move(entries));

    const unsigned shape = in.byte();
    std::string input = in.rest();
    if (shape >= 100 && shape < 200)
        input = with_markers_rewritten(input);
    if (shape >= 240 && !input.empty()) {
        const std::string once = input;
        while (input.size() < 140 * 1024)
            input += once;
    } else if (shape >= 200) {
        // The first line, its bytes repeated, passes the end of the block
        // once, twice or three times.
        const size_t lf = input.find('\n');
        const std::string head = input.substr(0, lf);
        if (!head.empty()) {
            const size_t longest = (1 + (shape - 200) % 3) * 128 * 1024 + 1;
            std::string line;
            while (line.size() < longest)
                line += head;
            input = line + (lf == std::string::npos ? "" : input.substr(lf));
        }
    }
    // Each line holds at least one byte and gains at most one from the line
    // end step.
    // After a letter that can make line feeds, any byte may end a line: C
    // and R then pad as many lines as there are bytes.
    long double lines = static_cast<long double>(reference::pieces(input).size());
    long double longest = static_cast<long double>(input.size()) + lines;
    for (char letter : letters) {
        if (letter == 'x' && !have_pair)
            continue;
        longest = fuzz::grown(letter, longest, lines, settings);
        if (longest > kGrowthBudget)
            break;
        if (reference::makes_line_feeds(letter))
            lines = longest;
        settings.chain.append(letter);
    }

    const std::string in_path = fuzz::work_directory() + "/in";
    fuzz::write_whole_file(in_path, input);
    const std::string expected = expected_output(input);

    const int free_fd = fuzz::lowest_free_descriptor();
    bool failed = false;
    const std::string from_file = run_loop(in_path, "", failed);
    FUZZ_CHECK(!failed, "a readable input is filtered without a failure");
    FUZZ_CHECK(from_file.size() == expected.size(), "the loop writes as many bytes as the lines give");
    FUZZ_CHECK(from_file == expected, "the loop writes what the lines give, in order");

    const std::string from_stdin = run_loop("", in_path, failed);
    FUZZ_CHECK(!failed, "standard input is filtered without a failure");
    FUZZ_CHECK(from_stdin == expected, "standard input gives what the file gives");
    FUZZ_CHECK(fuzz::lowest_free_descriptor() == free_fd, "the loop closes what it opens");
    return 0;
}

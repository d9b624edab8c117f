#include "driver/command_line.h"

#include <cstring>
#include <new>
#include <string>

#include "common/byte_classes.h"
#include "common/filter_settings.h"
#include "common/messages.h"
#include "common/texts.h"
#include "driver/argument_run.h"
#include "platform/file_io.h"
#include "replace/dictionary.h"
#include "replace/string_change.h"

#ifndef VELM_VERSION
#define VELM_VERSION "0.0.0"
#endif

namespace velm {

namespace {

constexpr long kNumberMax = 32767;

/// The state of the pass over the arguments that lives only as long as it.
struct PassState {
    std::string output_name;  ///< of the current option group; empty: stdout
    bool name_pending = false;
    bool group_ended = true;
    bool nothing_run = true;
};

/// Reads the digits from text on; stores the value (saturated, so a run of
/// any length cannot overflow) and returns the number of digits.
size_t read_number(const char* text, long& value)
{
    size_t n = 0;
    value = 0;
    while (is_digit(static_cast<unsigned char>(text[n]))) {
        if (value <= kNumberMax)
            value = value * 10 + (text[n] - '0');
        ++n;
    }
    return n;
}

enum class LetterResult { next_letter, end_argument, stop };

class ArgumentPass {
public:
    ArgumentPass(int argc, char* argv[]) : argc_(argc), argv_(argv) {}

    /// Returns the exit status when the pass has to stop early, or -1.
    int run();

private:
    int option_argument(int& index);
    LetterResult letter(const char* arg, size_t& pos, int& index);
    LetterResult number_letter(const char* arg, size_t& pos, char letter);

    int argc_;
    char** argv_;
    PassState state_;
    int stop_status_ = kExitSuccess;
};

void append_letter(char letter)
{
    settings.chain.append(letter);
}

int ArgumentPass::run()
{
    for (int index = 1; index < argc_; ++index) {
        const char* arg = argv_[index];
        if (arg[0] == '-' || arg[0] == '/') {
            if (std::strcmp(arg, "--help") == 0) {
                print_usage(argv_[0], stdout);
                return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
            }
            if (std::strcmp(arg, "--version") == 0) {
                std::fputs("velm " VELM_VERSION "\n", stdout);
                return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
            }
            if (option_argument(index) != 0)
                return stop_status_;
        } else if (state_.name_pending) {
            state_.output_name = arg;
            state_.name_pending = false;
        } else {
            state_.group_ended = true;
            run_argument(arg, state_.output_name);
            state_.nothing_run = false;
        }
    }
    if (state_.nothing_run)
        run_argument("", state_.output_name);
    return -1;
}

/// Reads the letters of one option argument. index may move on past the
/// arguments that x and D take. Returns non-zero when the program must stop.
int ArgumentPass::option_argument(int& index)
{
    if (state_.group_ended) {
        state_.output_name.clear();
        settings.chain.clear();
    }
    state_.group_ended = false;

    const char* arg = argv_[index];
    // The character right after the prefix is always read as a letter, even
    // the NUL of an argument that is the prefix alone.
    size_t pos = 1;
    for (;;) {
        const LetterResult result = letter(arg, pos, index);
        if (result == LetterResult::stop)
            return 1;
        if (result == LetterResult::end_argument || arg[pos] == '\0')
            return 0;
    }
}

/// Handles the letter at arg[pos] and moves pos to the next letter.
LetterResult ArgumentPass::letter(const char* arg, size_t& pos, int& index)
{
    const char c = arg[pos++];
    switch (c) {
    case 'v':
        settings.verbose = 1;
        write_text("Verbose Mode\n");
        return LetterResult::next_letter;
    case 'h':
        settings.include_hidden = 1;
        if (settings.verbose)
            write_text("Include Hide File\n");
        return LetterResult::next_letter;
    case 's':
        settings.include_subdirs = 1;
        if (settings.verbose)
            write_text("Include Sub Directory\n");
        return LetterResult::next_letter;
    case 'o':
        if (arg[pos] != '\0')
            state_.output_name = arg + pos;
        else
            state_.name_pending = true;
        if (settings.verbose)
            write_format("Out File[%s]\n", state_.output_name.c_str());
        return LetterResult::end_argument;
    case 'e': case 'b': case 'c': case 'l': case 'm': case 'j': case 'z': case 'a':
        append_letter(c);
        echo_filter_option(c);
        return LetterResult::next_letter;
    case 'd': case 't': case 'w': case 'C': case 'R':
        return number_letter(arg, pos, c);
    case 'x':
        if (index + 2 >= argc_)
            return LetterResult::next_letter;  // too few arguments: ignored
        if (!set_string_change(argv_[index + 1], argv_[index + 2])) {
            report_error("-x: the source string is empty");
            stop_status_ = kExitUsage;
            return LetterResult::stop;
        }
        append_letter('x');
        echo_filter_option('x');
        index += 2;
        return LetterResult::end_argument;
    case 'D':
        if (index + 1 >= argc_)
            return LetterResult::next_letter;  // no argument: ignored
        append_letter('D');
        settings.dictionary_path = argv_[index + 1];
        echo_filter_option('D');
        load_dictionary();
        index += 1;
        return LetterResult::end_argument;
    default:
        print_usage(argv_[0]);
        stop_status_ = kExitUsage;
        return LetterResult::stop;
    }
}

/// d, t, w, C and R: the letter is appended, then a number right behind it
/// sets its value and ends the argument.
LetterResult ArgumentPass::number_letter(const char* arg, size_t& pos, char letter)
{
    append_letter(letter);
    const bool is_tab = letter == 'd' || letter == 't';
    long value = 0;
    const size_t digits = read_number(arg + pos, value);
    if (digits == 0) {
        echo_filter_option(letter);
        return LetterResult::next_letter;
    }
    const long low = is_tab ? 1 : 0;
    if (value < low || value > kNumberMax) {
        const std::string typed = std::string("-") + letter + std::string(arg + pos, digits);
        if (is_tab)
            report_error("%s: tab width must be 1 to 32767", typed.c_str());
        else
            report_error("%s: line length must be 0 to 32767", typed.c_str());
        stop_status_ = kExitUsage;
        return LetterResult::stop;
    }
    if (is_tab)
        settings.tab_width = static_cast<int16_t>(value);
    else
        settings.line_length = static_cast<int16_t>(value);
    echo_filter_option(letter);
    return LetterResult::end_argument;
}

}  // namespace

void print_usage(const char* program_name, std::FILE* stream)
{
    std::fprintf(stream, kUsageTexts[0], program_name);
    for (size_t i = 1; i < kUsageTextCount; ++i)
        write_japanese_text(kUsageTexts[i], stream);
}

void echo_filter_option(char letter)
{
    if (!settings.verbose)
        return;
    write_format("FilterMode #%d ", static_cast<int>(settings.chain.count()));
    switch (letter) {
    case 'e': write_text("Escape Sequence Cut\n"); break;
    case 'b': write_text("Back Space Sequence Cut\n"); break;
    case 'c': write_text("Control Code Cut\n"); break;
    case 'l': write_text("LF -> CRLF Convert\n"); break;
    case 'm': write_text("CR -> CRLF Convert\n"); break;
    case 'j': write_text("ZENKAKU Space -> Space Convert\n"); break;
    case 'z': write_text("Right White Space Cut\n"); break;
    case 'a': write_text("Left White Space Cut\n"); break;
    case 'd': write_format("Tab -> Space(%d) Convert\n", settings.tab_width); break;
    case 't': write_format("Space(%d) -> Tab Convert\n", settings.tab_width); break;
    case 'w': write_format("Line Turn :LineLen(%d)\n", settings.line_length); break;
    case 'C': write_format("String Centering :LineLen(%d)\n", settings.line_length); break;
    case 'R': write_format("String Righting :LineLen(%d)\n", settings.line_length); break;
    case 'x':
        write_format("String Change :Src(%s) Dist(%s)\n", settings.string_change.source.c_str(),
                     settings.string_change.destination.c_str());
        break;
    case 'D':
        write_format("String Change with Dictonary :Dic(%s)\n", settings.dictionary_path.c_str());
        break;
    default: break;
    }
}

int run_command_line(int argc, char* argv[])
{
    platform::guard_standard_streams();
    reset_settings();
    reset_run_status();
    write_text("velm " VELM_VERSION " -- line filter for Shift-JIS text\n");

    ArgumentPass pass(argc, argv);
    int stopped;
    try {
        stopped = pass.run();
    } catch (const std::bad_alloc&) {
        // Memory ran out where nothing could be passed over (a dictionary
        // without end, say). On the way here every output was flushed and
        // closed; what was written stays, and the run ends as failed instead
        // of aborting.
        settings.scratch = nullptr;
        settings.dictionary.clear();
        report_error("out of memory");
        return kExitFailure;
    }
    if (stopped >= 0)
        return stopped;
    return run_failed() ? kExitFailure : kExitSuccess;
}

}  // namespace velm

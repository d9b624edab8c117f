#include "driver/command_line.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/byte_classes.h"
#include "common/filter_settings.h"
#include "common/messages.h"
#include "common/texts.h"
#include "driver/argument_run.h"
#include "driver/in_place.h"
#include "filters/filter_table.h"
#include "platform/file_io.h"
#include "platform/message_encoding.h"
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
    bool output_given = false;  ///< the current option group has an o
    bool in_place = false;      ///< the current option group rewrites its files in place
    std::string backup_suffix;  ///< of the in-place rewrite; empty: no backup
    /// The option arguments met since the last file argument, as typed.
    std::vector<const char*> options_since_files;
};

bool is_option_argument(const char* arg) { return arg[0] == '-' || arg[0] == '/'; }

/// The letter of an unknown option as a message shows it: itself when it is
/// printable ASCII (a blank too), otherwise \xHH; the end of the argument is
/// \x00.
std::string shown_letter(char letter)
{
    const unsigned char c = static_cast<unsigned char>(letter);
    if (c >= 0x20 && c <= 0x7E)
        return std::string(1, letter);
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    return hex;
}

/// Flushes what --help or --version wrote to standard output; a failure is
/// reported as a write error and gives the failure status.
int finish_standard_output(Reporter& reporter)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return kExitSuccess;
    const int error = errno != 0 ? errno : EIO;
    reporter.error("write error: stdout: %s", platform::error_text(error).c_str());
    return kExitFailure;
}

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
    ArgumentPass(int argc, char* argv[], Reporter& reporter) : argc_(argc), argv_(argv), reporter_(reporter) {}

    /// Returns the exit status when the pass has to stop early, or -1.
    int run();

private:
    int option_argument(int& index);
    void begin_option_argument();
    int jobs_argument(const char* arg);
    int file_arguments(int index);
    void report_options_after_files() const;
    LetterResult letter(const char* arg, size_t& pos, int& index);
    LetterResult number_letter(const char* arg, size_t& pos, const FilterLetter& entry);
    LetterResult in_place_letter(const char* arg, size_t pos);
    LetterResult refuse_in_place_with_output();

    void append_letter(char letter) { settings_.chain.append(letter); }
    void echo_filter_option(char letter) const;
    RunContext run_context() const { return RunContext{options_, reporter_}; }

    int argc_;
    char** argv_;
    Reporter& reporter_;
    FilterSettings settings_;
    RunOptions options_;
    PassState state_;
    int stop_status_ = kExitSuccess;
};

int ArgumentPass::run()
{
    for (int index = 1; index < argc_; ++index) {
        const char* arg = argv_[index];
        if (arg[0] == '-' || arg[0] == '/') {
            if (std::strcmp(arg, "--help") == 0) {
                print_usage(argv_[0], stdout);
                return finish_standard_output(reporter_);
            }
            if (std::strcmp(arg, "--version") == 0) {
                std::fputs("velm " VELM_VERSION "\n", stdout);
                return finish_standard_output(reporter_);
            }
            state_.options_since_files.push_back(arg);
            if (std::strncmp(arg, "--jobs", 6) == 0 && (arg[6] == '\0' || arg[6] == '=')) {
                if (jobs_argument(arg) != 0)
                    return stop_status_;
                continue;
            }
            if (option_argument(index) != 0)
                return stop_status_;
        } else if (state_.name_pending) {
            state_.output_name = arg;
            state_.name_pending = false;
        } else {
            index = file_arguments(index);
            if (stop_status_ != kExitSuccess)
                return stop_status_;
        }
    }
    if (state_.nothing_run && state_.in_place) {
        reporter_.error("-i needs file arguments");
        return kExitUsage;
    }
    if (state_.nothing_run)
        run_group({""}, state_.output_name, settings_, run_context());
    else
        report_options_after_files();
    return -1;
}

/// Runs the file arguments that begin at index, up to the next option
/// argument, as one option group, into its output or in place; returns the
/// index of the last of them. An in-place group given the empty argument,
/// which names standard input, is refused before any of it runs.
int ArgumentPass::file_arguments(int index)
{
    int end = index + 1;
    while (end < argc_ && !is_option_argument(argv_[end]))
        ++end;
    const std::vector<std::string> patterns(argv_ + index, argv_ + end);
    state_.group_ended = true;
    state_.nothing_run = false;
    state_.options_since_files.clear();
    if (!state_.in_place) {
        run_group(patterns, state_.output_name, settings_, run_context());
    } else if (std::find(patterns.begin(), patterns.end(), "") != patterns.end()) {
        reporter_.error("-i needs file arguments");
        stop_status_ = kExitUsage;
    } else {
        run_group_in_place(patterns, state_.backup_suffix, settings_, run_context());
    }
    return end - 1;
}

/// The options after the last file argument begin a group that never runs:
/// they are named, and the status stays as it is.
void ArgumentPass::report_options_after_files() const
{
    if (state_.options_since_files.empty())
        return;
    std::string list;
    for (const char* arg : state_.options_since_files)
        list += (list.empty() ? "" : " ") + std::string(arg);
    write_format("velm: options after the last file argument have no effect: %s\n", list.c_str());
}

/// Reads the letters of one option argument. index may move on past the
/// arguments that x and D take. Returns non-zero when the program must stop.
int ArgumentPass::option_argument(int& index)
{
    begin_option_argument();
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

/// An option argument after a file argument begins a new option group.
void ArgumentPass::begin_option_argument()
{
    if (state_.group_ended) {
        state_.output_name.clear();
        settings_.chain.clear();
        state_.output_given = false;
        state_.in_place = false;
        state_.backup_suffix.clear();
    }
    state_.group_ended = false;
}

/// --jobs=N: the number of threads for this and every later group, N a
/// decimal number from 1 to kMostJobs. Returns non-zero when it is refused.
int ArgumentPass::jobs_argument(const char* arg)
{
    begin_option_argument();
    long value = 0;
    const char* digits = arg[6] == '=' ? arg + 7 : arg + 6;
    const size_t count = read_number(digits, value);
    if (arg[6] != '=' || count == 0 || digits[count] != '\0' || value < 1 || value > kMostJobs) {
        reporter_.error("--jobs=N needs N from 1 to %d", static_cast<int>(kMostJobs));
        stop_status_ = kExitUsage;
        return 1;
    }
    options_.jobs = static_cast<uint16_t>(value);
    if (options_.verbose)
        write_format("Jobs(%d)\n", static_cast<int>(options_.jobs));
    return 0;
}

/// Handles the letter at arg[pos] and moves pos to the next letter.
LetterResult ArgumentPass::letter(const char* arg, size_t& pos, int& index)
{
    const char c = arg[pos++];
    switch (c) {
    case 'v':
        options_.verbose = true;
        write_text("Verbose Mode\n");
        return LetterResult::next_letter;
    case 'h':
        options_.include_hidden = true;
        if (options_.verbose)
            write_text("Include Hide File\n");
        return LetterResult::next_letter;
    case 's':
        options_.include_subdirs = true;
        if (options_.verbose)
            write_text("Include Sub Directory\n");
        return LetterResult::next_letter;
    case 'o':
        if (state_.in_place)
            return refuse_in_place_with_output();
        state_.output_given = true;
        if (arg[pos] != '\0')
            state_.output_name = arg + pos;
        else
            state_.name_pending = true;
        if (options_.verbose)
            write_format("Out File[%s]\n", state_.output_name.c_str());
        return LetterResult::end_argument;
    case 'i':
        return in_place_letter(arg, pos);
    case 'x':
        if (index + 2 >= argc_) {
            reporter_.error("-x needs a source and a destination");
            stop_status_ = kExitUsage;
            return LetterResult::stop;
        }
        if (!set_string_change(settings_, argv_[index + 1], argv_[index + 2])) {
            reporter_.error("-x: the source string is empty");
            stop_status_ = kExitUsage;
            return LetterResult::stop;
        }
        append_letter('x');
        echo_filter_option('x');
        index += 2;
        return LetterResult::end_argument;
    case 'D':
        if (index + 1 >= argc_) {
            reporter_.error("-D needs a dictionary file name");
            stop_status_ = kExitUsage;
            return LetterResult::stop;
        }
        append_letter('D');
        settings_.dictionary_path = argv_[index + 1];
        echo_filter_option('D');
        load_dictionary(settings_, reporter_);
        index += 1;
        return LetterResult::end_argument;
    default:
        if (const FilterLetter* entry = find_filter_letter(c)) {
            if (entry->setting == LetterSetting::kTabWidth || entry->setting == LetterSetting::kLineLength)
                return number_letter(arg, pos, *entry);
            append_letter(c);
            echo_filter_option(c);
            return LetterResult::next_letter;
        }
        reporter_.error("unknown option letter '%s' in %s", shown_letter(c).c_str(), arg);
        print_usage(argv_[0]);
        stop_status_ = kExitUsage;
        return LetterResult::stop;
    }
}

/// A letter that takes the tab width or the line length: the letter is
/// appended, then a number right behind it sets its value and ends the
/// argument.
LetterResult ArgumentPass::number_letter(const char* arg, size_t& pos, const FilterLetter& entry)
{
    const char letter = entry.letter;
    append_letter(letter);
    const bool is_tab = entry.setting == LetterSetting::kTabWidth;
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
            reporter_.error("%s: tab width must be 1 to 32767", typed.c_str());
        else
            reporter_.error("%s: line length must be 0 to 32767", typed.c_str());
        stop_status_ = kExitUsage;
        return LetterResult::stop;
    }
    if (is_tab)
        settings_.tab_width = static_cast<int16_t>(value);
    else
        settings_.line_length = static_cast<int16_t>(value);
    echo_filter_option(letter);
    const char* rest = arg + pos + digits;
    if (*rest != '\0')
        write_format("velm: %s: letters after the number are ignored: %s\n", arg, rest);
    return LetterResult::end_argument;
}

/// i: the group rewrites its files in place; the rest of the argument, if
/// any, is the suffix of the backups.
LetterResult ArgumentPass::in_place_letter(const char* arg, size_t pos)
{
    if (state_.output_given)
        return refuse_in_place_with_output();
    state_.in_place = true;
    state_.backup_suffix = arg + pos;
    if (options_.verbose) {
        if (state_.backup_suffix.empty())
            write_text("In Place\n");
        else
            write_format("In Place[%s]\n", state_.backup_suffix.c_str());
    }
    return LetterResult::end_argument;
}

/// A group that rewrites its files in place has no output, and one with an
/// output does not rewrite: both at once is refused.
LetterResult ArgumentPass::refuse_in_place_with_output()
{
    reporter_.error("-i and -o cannot be used together");
    stop_status_ = kExitUsage;
    return LetterResult::stop;
}

/// Writes the verbose line of the filter letter just appended to the chain.
void ArgumentPass::echo_filter_option(char letter) const
{
    if (!options_.verbose)
        return;
    write_format("FilterMode #%d ", static_cast<int>(settings_.chain.count()));
    write_text(describe_filter(letter, settings_).c_str());
}

}  // namespace

void print_usage(const char* program_name, std::FILE* stream)
{
    std::fprintf(stream, kUsageTexts[0], program_name);
    for (size_t i = 1; i < kUsageTextCount; ++i)
        platform::write_message_text(stream, kUsageTexts[i]);
}


void write_banner()
{
    write_text("velm " VELM_VERSION " -- line filter for Shift-JIS text\n");
}

int run_command_line(int argc, char* argv[])
{
    platform::guard_standard_streams();
    write_banner();

    Reporter reporter(platform::write_message_text);
    int stopped;
    try {
        ArgumentPass pass(argc, argv, reporter);
        stopped = pass.run();
    } catch (const std::bad_alloc&) {
        // Memory ran out where nothing could be passed over (a dictionary
        // without end, say). On the way here every output was flushed and
        // closed and the pass, its dictionary with it, released; what was
        // written stays, and the run ends as failed instead of aborting.
        reporter.error("out of memory");
        return kExitFailure;
    }
    if (stopped >= 0)
        return stopped;
    return reporter.exit_status();
}

}  // namespace velm

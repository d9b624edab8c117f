#include "driver/cli/command_line.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_classes.h"
#include "common/filter_settings.h"
#include "common/messages.h"
#include "driver/loop/filter_table.h"
#include "platform/command_line_text.h"
#include "replace/string_change.h"

// The pass over the command line: each argument, from left to right, adds to
// the plan. Nothing is written or run here; what an option writes (its trace
// line, a warning) becomes a note of its group, which the run writes at the
// option's place. The whole command line is read before anything runs: a
// refusal anywhere leaves a plan that runs nothing.

namespace velm {

namespace {

constexpr long kNumberMax = 32767;

/// Whether an argument is an option argument: it begins with "-", or with "/"
/// where the system's programs take that for an option (Windows). A lone "-"
/// is none: it names standard input.
bool is_option_argument(const char* arg)
{
    if (arg[0] == '-')
        return arg[1] != '\0';
    return platform::kSlashBeginsOptions && arg[0] == '/';
}

/// Whether an argument is "--", after which every argument is a file
/// argument.
bool ends_options(const char* arg) { return std::strcmp(arg, "--") == 0; }

/// The program's name as the usage line gives it: the last part of the path
/// it was started by, "velm" when that is empty or missing.
std::string program_base_name(int argc, char* argv[])
{
    if (argc < 1 || argv[0] == nullptr)
        return "velm";
    const char* name = argv[0];
    if (const char* slash = std::strrchr(name, '/'))
        name = slash + 1;
    return name[0] != '\0' ? name : "velm";
}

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

class CommandLineReader {
public:
    CommandLineReader(int argc, char* argv[]) : argc_(argc), argv_(argv)
    {
        plan_.program_name = program_base_name(argc, argv);
    }

    Plan read();

private:
    /// An option that is a word of its own (--jobs=N), read by one handler.
    struct LongOption {
        const char* name;
        bool takes_value;  ///< also read as NAME=VALUE
        bool (CommandLineReader::*read)(const char* arg);
    };
    static const LongOption kLongOptions[];

    /// Whether argument index is an option argument here: never after "--".
    bool option_at(int index) const { return !options_ended_ && is_option_argument(argv_[index]); }
    bool option_argument(int& index);
    const LongOption* find_long_option(const char* arg) const;
    bool help_option(const char* arg);
    bool version_option(const char* arg);
    bool jobs_option(const char* arg);
    bool quiet_option(const char* arg);
    bool lf_option(const char* arg);
    bool line_ends_option(const char* arg);
    bool dry_run_option(const char* arg);
    bool files0_from_option(const char* arg);
    void add_file_arguments(std::vector<std::string> names, FileArgumentKind kind);
    void check_standard_input();
    bool diff_option(const char* arg);
    void begin_option_argument();
    void file_arguments(int& index);
    void finish();
    LetterResult letter(const char* arg, size_t& pos, int& index);
    LetterResult number_letter(const char* arg, size_t& pos, const FilterLetter& entry);
    LetterResult in_place_letter(const char* arg, size_t pos);
    LetterResult output_letter(const char* arg, size_t pos, int& index);
    LetterResult string_change_letter(const char* arg, size_t pos, int& index);
    LetterResult dictionary_letter(const char* arg, size_t pos, int& index);
    void note_letters_after(const char* arg, size_t pos, char letter);
    void note_shared_change(LetterSetting setting, bool changed, const std::string& typed);
    void append_letter(char letter);

    PlanGroup& group() { return plan_.groups.back(); }
    void note(std::string text) { group().notes.push_back({OptionNote::Kind::kText, std::move(text)}); }
    void trace(const char* text)
    {
        if (options_.verbose)
            note(text);
    }
    /// Ends the pass with a refusal: the plan runs nothing.
    LetterResult refuse(std::string message, bool with_usage = false);
    /// --help or --version: the plan so far runs, then the text.
    void end_with(PlanEnd end);

    int argc_;
    char** argv_;
    Plan plan_;
    /// The values that carry over from group to group; each group's files
    /// run with them as they stand when its first file argument is met.
    FilterSettings filters_;
    RunOptions options_;
    bool group_ended_ = true;
    bool nothing_run_ = true;
    bool output_given_ = false;  ///< the current group has an o
    bool refused_ = false;
    bool dry_run_ = false;  ///< --dry-run stands somewhere on the line
    bool diff_ = false;     ///< --diff stands somewhere on the line
    bool options_ended_ = false;  ///< "--" was met: the rest are file arguments
    /// The plan as it stood at the first --help or --version, which ends the
    /// run there; the rest of the command line is only checked.
    bool ended_ = false;
    Plan ended_plan_;
    /// The option arguments met since the last file argument, as typed.
    std::vector<std::string> options_since_files_;
};

const CommandLineReader::LongOption CommandLineReader::kLongOptions[] = {
    {"--help", false, &CommandLineReader::help_option},
    {"-?", false, &CommandLineReader::help_option},
    {"/?", false, &CommandLineReader::help_option},  // where / begins options
    {"--version", false, &CommandLineReader::version_option},
    {"--jobs", true, &CommandLineReader::jobs_option},
    {kQuietOption, false, &CommandLineReader::quiet_option},
    {"--lf", false, &CommandLineReader::lf_option},
    {"--line-ends", true, &CommandLineReader::line_ends_option},
    {"--dry-run", false, &CommandLineReader::dry_run_option},
    {"--files0-from", true, &CommandLineReader::files0_from_option},
    {"--diff", false, &CommandLineReader::diff_option},
};

Plan CommandLineReader::read()
{
    int index = 1;
    for (; index < argc_ && !refused_; ++index) {
        if (!options_ended_ && ends_options(argv_[index]))
            options_ended_ = true;  // begins no group, and is no option of one
        else if (option_at(index))
            option_argument(index);
        else
            file_arguments(index);
    }
    // An option after the last file argument would begin a group that never
    // runs: most likely meant for the files before it (-o out.txt at the end,
    // say), so the line is refused rather than run without it.
    if (!refused_ && !nothing_run_ && !options_since_files_.empty()) {
        std::string list;
        for (const std::string& arg : options_since_files_)
            list += (list.empty() ? "" : " ") + arg;
        refuse("options after the last file argument have no effect: " + list + "; put them before the file arguments");
    }
    if (!refused_ && !ended_)
        finish();
    if (!refused_)
        check_standard_input();
    if (!refused_ && dry_run_) {
        // It holds for every group, wherever it stood, and needs one that
        // rewrites in place somewhere on the line.
        bool in_place = false;
        for (const PlanGroup& g : plan_.groups)
            in_place = in_place || g.in_place;
        if (!in_place)
            refuse(diff_ ? "--diff needs -i" : "--dry-run needs -i");
        for (Plan* plan : {&plan_, &ended_plan_}) {
            for (PlanGroup& g : plan->groups) {
                g.options.dry_run = true;
                g.options.diff = diff_;
            }
        }
    }
    if (refused_) {
        Plan refused;
        refused.program_name = plan_.program_name;
        refused.end = PlanEnd::kRefused;
        refused.refusal = std::move(plan_.refusal);
        refused.usage_after_refusal = plan_.usage_after_refusal;
        // --quiet counts also where it stands behind the refused option,
        // which the pass never reached.
        refused.quiet = plan_.quiet || (!options_ended_ && asks_for_quiet(argc_, argv_, index));
        return refused;
    }
    return ended_ ? std::move(ended_plan_) : std::move(plan_);
}

/// The end of the command line: a command line without file arguments reads
/// standard input in its last group.
void CommandLineReader::finish()
{
    if (plan_.groups.empty())
        begin_option_argument();
    if (!nothing_run_)
        return;
    if (group().in_place) {
        refuse("-i needs file arguments");
        return;
    }
    group().filters = filters_;
    group().options = options_;
    group().file_arguments.push_back("");
}

const CommandLineReader::LongOption* CommandLineReader::find_long_option(const char* arg) const
{
    for (const LongOption& option : kLongOptions) {
        const size_t n = std::strlen(option.name);
        if (std::strncmp(arg, option.name, n) == 0 && (arg[n] == '\0' || (option.takes_value && arg[n] == '=')))
            return &option;
    }
    return nullptr;
}

/// Reads one option argument. index may move on past the arguments that x
/// and D take. Returns false when the pass stops there.
bool CommandLineReader::option_argument(int& index)
{
    const char* arg = argv_[index];
    if (const LongOption* option = find_long_option(arg))
        return (this->*option->read)(arg);
    if (std::strncmp(arg, "--", 2) == 0) {
        refuse(formatted("unknown option: %s", arg), true);
        return false;
    }
    begin_option_argument();
    options_since_files_.push_back(arg);
    // The character right after the prefix is always read as a letter, even
    // the NUL of an argument that is the prefix alone.
    size_t pos = 1;
    for (;;) {
        const LetterResult result = letter(arg, pos, index);
        if (result == LetterResult::stop)
            return false;
        if (result == LetterResult::end_argument || arg[pos] == '\0')
            return true;
    }
}

void CommandLineReader::end_with(PlanEnd end)
{
    if (ended_)
        return;
    ended_plan_ = plan_;
    ended_plan_.end = end;
    ended_ = true;
}

/// --help and --version end the run where they stand: the groups before
/// them run, then the text goes to standard output.
bool CommandLineReader::help_option(const char*)
{
    end_with(PlanEnd::kUsage);
    return true;
}

bool CommandLineReader::version_option(const char*)
{
    end_with(PlanEnd::kVersion);
    return true;
}

/// --jobs=N: the number of threads for this and every later group, N a
/// decimal number from 1 to kMostJobs.
bool CommandLineReader::jobs_option(const char* arg)
{
    begin_option_argument();
    options_since_files_.push_back(arg);
    long value = 0;
    const char* digits = arg[6] == '=' ? arg + 7 : arg + 6;
    const size_t count = read_number(digits, value);
    if (arg[6] != '=' || count == 0 || digits[count] != '\0' || value < 1 || value > kMostJobs) {
        refuse(formatted("--jobs=N needs N from 1 to %d", static_cast<int>(kMostJobs)));
        return false;
    }
    options_.jobs = static_cast<uint16_t>(value);
    if (options_.verbose)
        note(formatted("Jobs(%d)\n", static_cast<int>(options_.jobs)));
    return true;
}

/// --quiet: no banner. An option argument like --jobs=N; after the last file
/// argument it still has its effect, so it is not named among the options
/// that have none.
bool CommandLineReader::quiet_option(const char*)
{
    begin_option_argument();
    plan_.quiet = true;
    if (options_.verbose)
        note("Quiet\n");
    return true;
}

/// --lf: every CR LF of the output goes out as LF, for this and every later
/// group.
bool CommandLineReader::lf_option(const char* arg)
{
    begin_option_argument();
    options_since_files_.push_back(arg);
    filters_.line_ends = LineEndMode::kLf;
    trace("LF Line End\n");
    return true;
}

/// --line-ends=crlf|lf|keep: the line ends of the output for this and every
/// later group: CR LF, LF (as --lf), or each input's own (as its first line
/// ends).
bool CommandLineReader::line_ends_option(const char* arg)
{
    begin_option_argument();
    options_since_files_.push_back(arg);
    static const struct {
        const char* value;
        LineEndMode mode;
        const char* trace;
    } kModes[] = {
        {"crlf", LineEndMode::kCrLf, nullptr},
        {"lf", LineEndMode::kLf, "LF Line End\n"},
        {"keep", LineEndMode::kKeep, "Keep Line End\n"},
    };
    const char* const value = arg[11] == '=' ? arg + 12 : nullptr;
    for (const auto& mode : kModes) {
        if (value != nullptr && std::strcmp(value, mode.value) == 0) {
            filters_.line_ends = mode.mode;
            if (mode.trace != nullptr)
                trace(mode.trace);
            return true;
        }
    }
    refuse("--line-ends=END needs END crlf, lf or keep");
    return false;
}

/// --dry-run: read with the whole line (see read), so it begins no group and
/// is never an option after the last file argument.
bool CommandLineReader::dry_run_option(const char*)
{
    dry_run_ = true;
    return true;
}

/// --diff: a dry run that shows each change as a diff; read with the whole
/// line as --dry-run is.
bool CommandLineReader::diff_option(const char*)
{
    dry_run_ = true;
    diff_ = true;
    return true;
}

/// An option argument after a file argument begins a new option group, with
/// an empty chain and no output; everything else carries over.
void CommandLineReader::begin_option_argument()
{
    if (group_ended_) {
        plan_.groups.emplace_back();
        filters_.chain.clear();
        output_given_ = false;
    }
    group_ended_ = false;
}

/// The file arguments that begin at index, up to the next option argument
/// or "--", all go to the current group, which runs them with the values in
/// effect now; index moves to the last of them. A lone "-" names standard
/// input, as the empty argument does; an in-place group given one is
/// refused.
void CommandLineReader::file_arguments(int& index)
{
    int end = index + 1;
    while (end < argc_ && !option_at(end) && (options_ended_ || !ends_options(argv_[end])))
        ++end;
    std::vector<std::string> patterns(argv_ + index, argv_ + end);
    for (std::string& pattern : patterns) {
        if (pattern == "-")
            pattern.clear();
    }
    index = end - 1;
    add_file_arguments(std::move(patterns), FileArgumentKind::kTyped);
}

/// --files0-from=FILE: a list of file names that stands where it is typed
/// as the file arguments it holds, read when the group runs. It is no option
/// of a group of its own: it ends the options before it, as a file argument
/// does.
bool CommandLineReader::files0_from_option(const char* arg)
{
    const char* value = std::strchr(arg, '=');
    if (value == nullptr || value[1] == '\0') {
        refuse("--files0-from=FILE needs a file name (- for standard input)");
        return false;
    }
    add_file_arguments({value + 1}, FileArgumentKind::kList);
    return true;
}

/// Adds file arguments of one kind to the current group.
void CommandLineReader::add_file_arguments(std::vector<std::string> names, FileArgumentKind kind)
{
    if (plan_.groups.empty())
        begin_option_argument();
    group_ended_ = true;
    nothing_run_ = false;
    options_since_files_.clear();
    PlanGroup& g = group();
    if (g.in_place && kind == FileArgumentKind::kTyped) {
        for (const std::string& pattern : names) {
            if (pattern.empty()) {
                refuse("-i needs file arguments");
                return;
            }
        }
    }
    g.filters = filters_;
    g.options = options_;
    // Added to those before: --dry-run, which begins no group, may stand
    // between two runs of one group's file arguments.
    g.argument_kinds.resize(g.file_arguments.size(), FileArgumentKind::kTyped);
    g.argument_kinds.insert(g.argument_kinds.end(), names.size(), kind);
    g.file_arguments.insert(g.file_arguments.end(), names.begin(), names.end());
}

/// Standard input is read once: a list read from it can be neither read
/// again nor filtered as an input as well.
void CommandLineReader::check_standard_input()
{
    int lists = 0;
    bool input = false;
    for (const PlanGroup& g : plan_.groups) {
        for (size_t i = 0; i < g.file_arguments.size(); ++i) {
            if (g.kind(i) == FileArgumentKind::kList && g.file_arguments[i] == "-")
                ++lists;
            else if (g.kind(i) == FileArgumentKind::kTyped && g.file_arguments[i].empty())
                input = true;
        }
    }
    if (lists > 1)
        refuse("--files0-from=- can be given once: standard input holds one list");
    else if (lists == 1 && input)
        refuse("standard input cannot be both the --files0-from list and an input");
}

LetterResult CommandLineReader::refuse(std::string message, bool with_usage)
{
    plan_.end = PlanEnd::kRefused;
    plan_.refusal = std::move(message);
    plan_.usage_after_refusal = with_usage;
    refused_ = true;
    return LetterResult::stop;
}

/// Appends a filter letter to the chain and notes its verbose line, which
/// shows the values in effect now.
void CommandLineReader::append_letter(char letter)
{
    filters_.chain.append(letter);
    if (options_.verbose)
        note(formatted("FilterMode #%d ", static_cast<int>(filters_.chain.count())) +
             describe_filter(letter, filters_));
}

/// Handles the letter at arg[pos] and moves pos to the next letter.
LetterResult CommandLineReader::letter(const char* arg, size_t& pos, int& index)
{
    const char c = arg[pos++];
    switch (c) {
    case 'v':
        options_.verbose = true;
        note("Verbose Mode\n");
        return LetterResult::next_letter;
    case 'h':
        options_.include_hidden = true;
        trace("Include Hide File\n");
        return LetterResult::next_letter;
    case 's':
        options_.include_subdirs = true;
        trace("Include Sub Directory\n");
        return LetterResult::next_letter;
    case 'o':
        return output_letter(arg, pos, index);
    case 'i':
        return in_place_letter(arg, pos);
    case 'x':
        return string_change_letter(arg, pos, index);
    case 'D':
        return dictionary_letter(arg, pos, index);
    default:
        if (const FilterLetter* entry = find_filter_letter(c)) {
            if (entry->setting == LetterSetting::kTabWidth || entry->setting == LetterSetting::kLineLength)
                return number_letter(arg, pos, *entry);
            append_letter(c);
            return LetterResult::next_letter;
        }
        return refuse(formatted("unknown option letter '%s' in %s", shown_letter(c).c_str(), arg), true);
    }
}

/// o: the rest of the argument is the group's output name, or else the next
/// argument, which must be no option argument. The trace shows the name
/// held before it.
LetterResult CommandLineReader::output_letter(const char* arg, size_t pos, int& index)
{
    if (group().in_place)
        return refuse("-i and -o cannot be used together");
    const bool attached = arg[pos] != '\0';
    // The next argument is no name when it is an option, or names standard
    // input ("-" or the empty one).
    if (!attached && (index + 1 >= argc_ || is_option_argument(argv_[index + 1]) || argv_[index + 1][0] == '\0' ||
                      std::strcmp(argv_[index + 1], "-") == 0))
        return refuse("-o needs a file name");
    output_given_ = true;
    if (options_.verbose)
        note(formatted("Out File[%s]\n", (attached ? arg + pos : group().output_name.c_str())));
    group().output_name = attached ? arg + pos : argv_[++index];
    return LetterResult::end_argument;
}

/// The values the letters of a group share: when an option changes one that
/// a letter before it in the chain uses, that letter runs with the new value
/// too, and a warning says so.
void CommandLineReader::note_shared_change(LetterSetting setting, bool changed, const std::string& typed)
{
    if (!changed)
        return;
    const std::string& letters = filters_.chain.letters;
    bool used_before = false;
    for (size_t i = 0; i + 1 < letters.size() && !used_before; ++i) {
        const FilterLetter* entry = find_filter_letter(letters[i]);
        used_before = entry != nullptr && entry->setting == setting;
    }
    if (!used_before)
        return;
    const char* what = "";
    switch (setting) {
    case LetterSetting::kTabWidth: what = "the tab width of every d and t"; break;
    case LetterSetting::kLineLength: what = "the line length of every w, W, C and R"; break;
    case LetterSetting::kStringChange: what = "the pair of every x"; break;
    case LetterSetting::kDictionary: what = "the dictionary of every D"; break;
    case LetterSetting::kNone: return;
    }
    note(formatted("velm: %s sets %s of this group, also of those before it\n", typed.c_str(), what));
}

/// The letters after an x or D in its own argument are ignored, and said so.
void CommandLineReader::note_letters_after(const char* arg, size_t pos, char letter)
{
    if (arg[pos] != '\0')
        note(formatted("velm: %s: letters after %c are ignored: %s\n", arg, letter, arg + pos));
}

/// x takes the next two arguments as its source and destination, each as
/// typed in the user's encoding (converted to Shift-JIS where that is
/// UTF-8); the trace shows them as typed. A string that looks typed in UTF-8
/// under another encoding is taken as its bytes, which Shift-JIS text does
/// not hold, so the user is told.
LetterResult CommandLineReader::string_change_letter(const char* arg, size_t pos, int& index)
{
    if (index + 2 >= argc_)
        return refuse("-x needs a source and a destination");
    const std::string typed[2] = {argv_[index + 1], argv_[index + 2]};
    std::string sjis[2];
    platform::TypedText read[2];
    for (int i = 0; i < 2; ++i) {
        read[i] = platform::typed_text_to_sjis(typed[i], sjis[i]);
        if (read[i] == platform::TypedText::kNotShiftJis)
            return refuse("-x: cannot be written in Shift-JIS: " + typed[i]);
    }
    const ReplacementPair before = filters_.string_change_expanded;
    if (!set_string_change(filters_, sjis[0], sjis[1]))
        return refuse("-x: the source string is empty");
    filters_.string_change = {typed[0], typed[1]};
    append_letter('x');
    const ReplacementPair& now = filters_.string_change_expanded;
    note_shared_change(LetterSetting::kStringChange,
                       now.source != before.source || now.destination != before.destination, "-x");
    for (int i = 0; i < 2; ++i) {
        if (read[i] == platform::TypedText::kUtf8AsBytes)
            note("velm: -x: " + typed[i] +
                 " is UTF-8 text, but the locale is not UTF-8; it is matched as bytes (set LC_ALL=C.UTF-8, or use "
                 "--encoding=utf-8 for UTF-8 text)\n");
    }
    note_letters_after(arg, pos, 'x');
    index += 2;
    return LetterResult::end_argument;
}

/// D takes the next argument as its dictionary, which the run loads at this
/// place.
LetterResult CommandLineReader::dictionary_letter(const char* arg, size_t pos, int& index)
{
    if (index + 1 >= argc_)
        return refuse("-D needs a dictionary file name");
    const bool changed = filters_.dictionary_path != argv_[index + 1];
    filters_.dictionary_path = argv_[index + 1];
    append_letter('D');
    note_shared_change(LetterSetting::kDictionary, changed, "-D");
    group().notes.push_back({OptionNote::Kind::kDictionary, filters_.dictionary_path, options_.verbose});
    note_letters_after(arg, pos, 'D');
    index += 1;
    return LetterResult::end_argument;
}

/// A letter that takes the tab width or the line length: the letter is
/// appended, then a number right behind it sets its value and ends the
/// argument.
LetterResult CommandLineReader::number_letter(const char* arg, size_t& pos, const FilterLetter& entry)
{
    const char letter = entry.letter;
    const bool is_tab = entry.setting == LetterSetting::kTabWidth;
    long value = 0;
    const size_t digits = read_number(arg + pos, value);
    if (digits == 0) {
        append_letter(letter);
        return LetterResult::next_letter;
    }
    const long low = is_tab ? 1 : 0;
    if (value < low || value > kNumberMax) {
        const std::string typed = std::string("-") + letter + std::string(arg + pos, digits);
        if (is_tab)
            return refuse(typed + ": tab width must be 1 to 32767");
        return refuse(typed + ": line length must be 0 to 32767");
    }
    int16_t& shared = is_tab ? filters_.tab_width : filters_.line_length;
    const bool changed = shared != value;
    shared = static_cast<int16_t>(value);
    append_letter(letter);
    note_shared_change(entry.setting, changed, std::string("-") + letter + std::string(arg + pos, digits));
    const char* rest = arg + pos + digits;
    if (*rest != '\0')
        note(formatted("velm: %s: letters after the number are ignored: %s\n", arg, rest));
    return LetterResult::end_argument;
}

/// i: the group rewrites its files in place; the rest of the argument, if
/// any, is the suffix of the backups.
LetterResult CommandLineReader::in_place_letter(const char* arg, size_t pos)
{
    if (output_given_)
        return refuse("-i and -o cannot be used together");
    group().in_place = true;
    group().backup_suffix = arg + pos;
    if (options_.verbose) {
        if (group().backup_suffix.empty())
            note("In Place\n");
        else
            note(formatted("In Place[%s]\n", group().backup_suffix.c_str()));
    }
    return LetterResult::end_argument;
}

}  // namespace

Plan read_command_line(int argc, char* argv[])
{
    return CommandLineReader(argc, argv).read();
}

bool asks_for_quiet(int argc, char* argv[], int first)
{
    // After "--" it is a file name.
    for (int i = first; i < argc && !ends_options(argv[i]); ++i) {
        if (std::strcmp(argv[i], kQuietOption) == 0)
            return true;
    }
    return false;
}

}  // namespace velm

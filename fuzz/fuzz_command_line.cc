// The whole program on an arbitrary argument vector: the input is split at
// NUL bytes into at most 24 arguments. It runs in a directory of its own that
// holds two input files, a.txt and b.txt, with standard input on /dev/null,
// standard output on /dev/null and standard error in a file; a vector that
// could reach outside that directory (a '/', which on POSIX begins an
// absolute pattern or an output name, a '\\', "..", a drive's ':') or that
// holds a line feed (which would blur the lines of standard error) is not
// run.
//
// What must hold: the status is 0, 1 or 2; standard error begins with the
// banner; a run that reported a failure ends with 2 or 1 and a run that ends
// with 2 reported one (the notices, letters after a number, an x or a D, a
// shared value changed, a UTF-8 string taken as bytes, a dictionary's early
// end, count and other encoding, are no failures); status 1 comes with the usage
// text or a refusal, and then nothing ran: the directory holds the two input
// files as they were and nothing else; in the plan of the command line the
// numbers stay in their ranges and the chains hold only filter letters; the
// directory the run began in is current again; every file opened is closed;
// and nothing calls exit() (libFuzzer would stop on it).
//
// A model of the option groups (only "-" begins an option, "--" ends them, a
// lone "-" is standard input, which arguments the letters o, i, x and D take,
// where a number ends an argument, an o without a name is refused) checks the outputs of a run that went to its
// end: a group whose output file is one of
// the inputs and is named as a file argument of its own group is refused and
// leaves the file as it was; and the output file of groups without filters
// whose file arguments are all the input files by name holds those files one
// after the other, each as often as it is named, group after group. A group that rewrites its
// files in place (i) changes the inputs, so the contents are not checked
// after one.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/cli/command_line.h"
#include "driver/program.h"
#include "fuzz_support.h"

using namespace velm;

namespace {

bool safe_argument(const std::string& a)
{
    if (a.find('/') != std::string::npos || a.find('\\') != std::string::npos)
        return false;
    if (a.find("..") != std::string::npos || a.find(':') != std::string::npos)
        return false;
    return a.find('\n') == std::string::npos;
}

/// What the model knows of one option group.
struct Group {
    std::string output;                   ///< empty: standard output
    std::vector<std::string> files;       ///< the file arguments
    bool filters = false;                 ///< any filter letter in the chain
    bool in_place = false;                ///< the group rewrites its files in place (i)
};

/// The option groups of an argument vector, as the pass over the arguments
/// reads them; false when it is refused (status 1) or ends at --help or
/// --version. The standard-input run of a command line without file
/// arguments is a group with one empty file.
bool model_groups(const std::vector<std::string>& args, std::vector<Group>& groups)
{
    Group current;
    bool group_ended = true;
    bool any_file = false;
    bool options_ended = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!options_ended && a == "--") {
            options_ended = true;
            continue;
        }
        if (!options_ended && (a == "--help" || a == "--version" || a == "-?" || a == "/?"))
            return false;
        if (options_ended || a.empty() || a[0] != '-' || a == "-") {
            if (!group_ended || groups.empty() || !any_file)
                groups.push_back(current);
            groups.back().files.push_back(a == "-" ? "" : a);
            group_ended = true;
            any_file = true;
            continue;
        }
        if (group_ended && any_file)
            current = Group();
        group_ended = false;
        if (a == "--quiet")
            continue;  // an option argument without letters
        for (size_t pos = 1;;) {
            const char c = pos < a.size() ? a[pos] : '\0';
            ++pos;
            if (c == 'o') {
                if (pos < a.size()) {
                    current.output = a.substr(pos);
                } else {
                    // The name is the next argument, which must be one.
                    if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1][0] == '-')
                        return false;
                    current.output = args[++i];
                }
                break;
            }
            if (c == 'i') {
                current.in_place = true;
                break;  // the rest of the argument is the backup suffix
            }
            if (c == 'x' || c == 'D') {
                const size_t takes = c == 'x' ? 2 : 1;
                if (i + takes >= args.size())
                    return false;
                current.filters = true;
                i += takes;
                break;
            }
            if (c == 'v' || c == 'h' || c == 's') {
            } else if (c != '\0' && std::strchr("ebclmjza", c) != nullptr) {
                current.filters = true;
            } else if (c != '\0' && std::strchr("dtwCR", c) != nullptr) {
                current.filters = true;
                if (pos < a.size() && a[pos] >= '0' && a[pos] <= '9')
                    break;  // a number ends the argument (or is refused)
            } else {
                return false;
            }
            if (pos >= a.size())
                break;
        }
    }
    if (!any_file) {
        current.files.push_back("");
        groups.push_back(current);
    }
    return true;
}

/// The bytes a seeded input file holds, and what it becomes through an empty chain.
const char* const kInputs[][3] = {{"a.txt", "A\n", "A\r\n"}, {"b.txt", "line b\r\nend", "line b\r\nend"}};

const std::string kInputOpenFailed =
    "\x93\xfc\x97\xcd\x83t\x83@\x83" "C\x83\x8b\x81" "F\x82\xbb\x82\xf1\x82\xc8\x83t\x83@\x83"
    "C\x83\x8b\x92m\x82\xe7\x82\xc8\x82\xa2\x82\xe6";
const std::string kOutputOpenFailed =
    "\x8fo\x97\xcd\x83t\x83@\x83" "C\x83\x8b\x81" "F\x82\xbb\x82\xf1\x82\xc8\x83t\x83@\x83"
    "C\x83\x8b\x92m\x82\xe7\x82\xc8\x82\xa2\x82\xe6";

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

const char* const* seeded(const std::string& name)
{
    for (const auto& input : kInputs) {
        if (name == input[0])
            return input;
    }
    return nullptr;
}

/// The checks of the model on the files a run left behind.
void check_outputs(const std::vector<Group>& groups, const std::string& run_dir, const std::string& err)
{
    // Whether any group writes into an input file: the checks of the
    // contents then no longer know what the inputs hold.
    bool input_written = false;
    for (const Group& g : groups) {
        if (seeded(g.output) != nullptr || g.in_place)
            input_written = true;
    }
    for (size_t n = 0; n < groups.size(); ++n) {
        const Group& g = groups[n];
        if (g.output.empty())
            continue;
        bool later = false;
        for (size_t m = n + 1; m < groups.size(); ++m)
            later = later || groups[m].output == g.output;
        bool named_later = false;
        for (const Group& h : groups) {
            for (const std::string& f : h.files)
                named_later = named_later || f == g.output;
        }
        const std::string path = run_dir + "/" + g.output;
        const char* const* input = seeded(g.output);
        bool earlier = false;
        for (size_t m = 0; m < n; ++m)
            earlier = earlier || groups[m].output == g.output;
        // Another group may rewrite the file in place, before this one or
        // after it.
        bool rewritten = false;
        for (size_t m = 0; m < groups.size(); ++m)
            rewritten = rewritten || (m != n && groups[m].in_place);
        const bool refused =
            input != nullptr && std::find(g.files.begin(), g.files.end(), g.output) != g.files.end();
        if (refused) {
            FUZZ_CHECK(err.find("velm: the output file is also named as an input: " + g.output + "\n") !=
                           std::string::npos,
                       "a group that names its output file as an input is refused");
            if (!earlier && !later && !rewritten)
                FUZZ_CHECK(fuzz::read_whole_file(path) == input[1], "a refused group leaves its output file as it was");
            continue;
        }
        // An output that could not be opened holds nothing the model knows.
        // The first group that names the file checks what every group that
        // names it wrote, one group after the other.
        if (earlier || named_later || input_written ||
            err.find("velm: cannot open output: " + g.output + ": ") != std::string::npos)
            continue;
        std::string expected;
        bool all_inputs = true;
        for (size_t m = n; m < groups.size(); ++m) {
            if (groups[m].output != g.output)
                continue;
            all_inputs = all_inputs && !groups[m].filters;
            for (const std::string& f : groups[m].files) {
                const char* const* i = seeded(f);
                if (i == nullptr && !f.empty())
                    all_inputs = false;
                else if (i != nullptr)
                    expected += i[2];
            }
        }
        if (all_inputs)
            FUZZ_CHECK(fuzz::read_whole_file(path) == expected,
                       "an output file holds every file argument of the groups that name it, in order");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args = {"velm"};
    const std::string all(reinterpret_cast<const char*>(data), size);
    for (size_t from = 0; from <= all.size() && args.size() <= 24;) {
        size_t end = all.find('\0', from);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(from, end - from));
        from = end + 1;
    }
    if (size == 0)
        args.pop_back();  // no argument at all
    for (const std::string& a : args) {
        if (!safe_argument(a))
            return 0;
    }

    // libFuzzer opens its corpus by relative names: the run must leave the
    // directory it was started in current again.
    static const std::string home = [] {
        char buffer[4096];
        FUZZ_CHECK(::getcwd(buffer, sizeof buffer) != nullptr, "knowing the directory fuzzing began in");
        return std::string(buffer);
    }();
    const std::string& base = fuzz::work_directory();
    const std::string run_dir = base + "/run";
    const std::string err_path = base + "/stderr";
    fuzz::empty_directory(run_dir);
    ::rmdir(run_dir.c_str());
    FUZZ_CHECK(::mkdir(run_dir.c_str(), 0700) == 0, "making the run directory");
    FUZZ_CHECK(::chdir(run_dir.c_str()) == 0, "entering the run directory");
    for (const auto& input : kInputs)
        fuzz::write_whole_file(run_dir + "/" + input[0], input[1]);

    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const int free_fd = fuzz::lowest_free_descriptor();
    int status;
    {
        fuzz::RedirectedStreams streams("/dev/null", err_path.c_str());
        status = run_program(static_cast<int>(args.size()), argv.data());
    }
    char cwd[4096];
    FUZZ_CHECK(::getcwd(cwd, sizeof cwd) != nullptr && run_dir == cwd, "the run ends where it began");
    FUZZ_CHECK(::chdir(home.c_str()) == 0, "leaving the run directory");
    FUZZ_CHECK(fuzz::lowest_free_descriptor() == free_fd, "every file opened is closed");

    FUZZ_CHECK(status == 0 || status == 1 || status == 2, "the status is 0, 1 or 2");
    const Plan plan = read_command_line(static_cast<int>(args.size()), argv.data());
    for (const PlanGroup& g : plan.groups) {
        FUZZ_CHECK(g.filters.tab_width >= 1 && g.filters.tab_width <= 32767, "the tab width stays 1 to 32767");
        FUZZ_CHECK(g.filters.line_length >= 0 && g.filters.line_length <= 32767, "the line length stays 0 to 32767");
        for (char c : g.filters.chain.letters)
            FUZZ_CHECK(c != '\0' && std::strchr(fuzz::kLetters, c) != nullptr, "the chain holds only filter letters");
    }

    const std::string err = fuzz::read_whole_file(err_path);
    const bool help = plan.end == PlanEnd::kUsage || plan.end == PlanEnd::kVersion;
    const bool banner = !help && !plan.quiet;
    FUZZ_CHECK((err.compare(0, 5, "velm ") == 0) == banner,
               "standard error begins with the banner, unless --quiet, --help, --version or -? leaves it out");
    bool reported = false;
    bool usage = false;
    for (const std::string& l : lines_of(err)) {
        // A notice of an option begins with the option as typed, so no name
        // in a failure's message can pass for one.
        const bool option_notice = l.compare(0, 7, "velm: -") == 0 &&
                                   (l.find(": letters after the number are ignored: ") != std::string::npos ||
                                    l.find(": letters after x are ignored: ") != std::string::npos ||
                                    l.find(": letters after D are ignored: ") != std::string::npos ||
                                    l.find(" is UTF-8 text, but the locale is not UTF-8; ") != std::string::npos ||
                                    l.find(" of this group, also of those before it") != std::string::npos);
        const bool dictionary_notice = l.compare(0, 17, "velm: dictionary ") == 0 &&
                                       (l.find(" ends at line ") != std::string::npos ||
                                        l.find(" text, not Shift-JIS; ") != std::string::npos ||
                                        (l.size() > 8 && l.compare(l.size() - 8, 8, " entries") == 0));
        const bool notice = option_notice || dictionary_notice;
        if ((l.compare(0, 6, "velm: ") == 0 && !notice) || l == kInputOpenFailed || l == kOutputOpenFailed)
            reported = true;
        if (l.compare(0, 6, "usage:") == 0)
            usage = true;
    }
    if (status == 2)
        FUZZ_CHECK(reported, "a run that ends with 2 has reported why");
    if (status == 0 && !help)
        FUZZ_CHECK(!reported, "a run that reported a failure does not end with 0");
    if (status == 1) {
        FUZZ_CHECK(usage || reported, "status 1 comes with the usage text or a refusal");
        // A refused command line runs nothing: no output is made, no input
        // rewritten.
        FUZZ_CHECK(fuzz::names_in(run_dir) == (std::vector<std::string>{"a.txt", "b.txt"}),
                   "a refused command line makes no file");
        for (const auto& input : kInputs)
            FUZZ_CHECK(fuzz::read_whole_file(run_dir + "/" + input[0]) == input[1],
                       "a refused command line leaves the inputs as they were");
    }

    std::vector<Group> groups;
    if (status != 1 && model_groups(args, groups) && err.find("out of memory") == std::string::npos)
        check_outputs(groups, run_dir, err);
    return 0;
}

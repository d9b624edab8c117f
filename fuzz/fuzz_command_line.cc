// The whole program on an arbitrary argument vector: the input is split at
// NUL bytes into at most 24 arguments. It runs in an empty directory of its
// own with standard input on /dev/null, standard output on /dev/null and
// standard error in a file; a vector that could reach outside that directory
// (a '/' other than an option's prefix, a '\', "..", a drive's ':') or that
// holds a line feed (which would blur the lines of standard error) is not run.
//
// What must hold: the status is 0, 1 or 2; standard error begins with the
// banner; a run that reported a failure ends with 2 or 1 and a run that ends
// with 2 reported one; status 1 comes with the usage text or a refusal; the
// settings stay in their ranges and the chain holds only filter letters; the
// directory the run began in is current again; every file opened is closed;
// and nothing calls exit() (libFuzzer would stop on it).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/filter_settings.h"
#include "driver/command_line.h"
#include "fuzz_support.h"

using namespace velm;

namespace {

bool safe_argument(const std::string& a)
{
    if (a.find('/', 1) != std::string::npos || a.find('\\') != std::string::npos)
        return false;
    if (a.find("..") != std::string::npos || a.find(':') != std::string::npos)
        return false;
    return a.find('\n') == std::string::npos;
}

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

    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const int free_fd = fuzz::lowest_free_descriptor();
    int status;
    {
        fuzz::RedirectedStreams streams("/dev/null", err_path.c_str());
        status = run_command_line(static_cast<int>(args.size()), argv.data());
    }
    char cwd[4096];
    FUZZ_CHECK(::getcwd(cwd, sizeof cwd) != nullptr && run_dir == cwd, "the run ends where it began");
    FUZZ_CHECK(::chdir(home.c_str()) == 0, "leaving the run directory");
    FUZZ_CHECK(fuzz::lowest_free_descriptor() == free_fd, "every file opened is closed");

    FUZZ_CHECK(status == 0 || status == 1 || status == 2, "the status is 0, 1 or 2");
    FUZZ_CHECK(settings.tab_width >= 1 && settings.tab_width <= 32767, "the tab width stays 1 to 32767");
    FUZZ_CHECK(settings.line_length >= 0 && settings.line_length <= 32767, "the line length stays 0 to 32767");
    for (char c : settings.chain.letters)
        FUZZ_CHECK(c != '\0' && std::strchr("ebclmjdtzawCRxD", c) != nullptr, "the chain holds only filter letters");
    FUZZ_CHECK(settings.scratch == nullptr, "no scratch buffer outlives its argument");

    const std::string err = fuzz::read_whole_file(err_path);
    const bool help = std::find(args.begin(), args.end(), "--help") != args.end() ||
                      std::find(args.begin(), args.end(), "--version") != args.end();
    FUZZ_CHECK(err.compare(0, 5, "velm ") == 0, "standard error begins with the banner");
    bool reported = false;
    bool usage = false;
    for (const std::string& l : lines_of(err)) {
        if (l.compare(0, 6, "velm: ") == 0 || l == kInputOpenFailed || l == kOutputOpenFailed)
            reported = true;
        if (l.compare(0, 6, "usage:") == 0)
            usage = true;
    }
    if (status == 2)
        FUZZ_CHECK(reported, "a run that ends with 2 has reported why");
    if (status == 0 && !help)
        FUZZ_CHECK(!reported, "a run that reported a failure does not end with 0");
    if (status == 1)
        FUZZ_CHECK(usage || reported, "status 1 comes with the usage text or a refusal");
    return 0;
}

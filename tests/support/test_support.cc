#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <locale.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/filter_settings.h"

namespace velm {
namespace test {

std::string hex(const std::string& s)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::vector<VectorUnit> units_up_to(VectorUnit top)
{
    std::vector<VectorUnit> units = {VectorUnit::kNone};
    if (top >= VectorUnit::kSse2)
        units.push_back(VectorUnit::kSse2);
    if (top >= VectorUnit::kAvx2)
        units.push_back(VectorUnit::kAvx2);
    return units;
}

std::string run_filter(FilterFunction filter, const std::string& line, const FilterSettings& run, bool* was_cut)
{
    FilterContext context(run);
    LineBuffer buffer;
    buffer.assign(reinterpret_cast<const unsigned char*>(line.data()), line.size());
    filter(buffer, context);
    if (was_cut != nullptr)
        *was_cut = context.line_was_cut;
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

std::string run_filter(void (*step)(LineBuffer&), const std::string& line)
{
    LineBuffer buffer;
    buffer.assign(reinterpret_cast<const unsigned char*>(line.data()), line.size());
    step(buffer);
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

void expect_cases(FilterFunction filter, int16_t& field, const char* what,
                  const std::vector<NumberCase>& cases)
{
    for (const NumberCase& row : cases) {
        ScopedSetting setting(field, row.number);
        EXPECT_EQ(hex(row.c.expected), hex(run_filter(filter, row.c.input)))
            << what << " " << row.number << ": " << hex(row.c.input);
    }
}

void expect_tab_width_cases(FilterFunction filter, const std::vector<NumberCase>& cases)
{
    expect_cases(filter, settings.tab_width, "tab width", cases);
}

void expect_line_length_cases(FilterFunction filter, const std::vector<NumberCase>& cases)
{
    expect_cases(filter, settings.line_length, "line length", cases);
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/velm-test-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Sub-directories a test made unreadable must become removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

void TempDir::write(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file(name));
}

std::string TempDir::read(const std::string& name) const { return read_file(file(name)); }

bool TempDir::exists(const std::string& name) const
{
    return ::access(file(name).c_str(), F_OK) == 0;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool make_unopenable(const std::string& path)
{
    const auto refused = [&path]() {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return true;
        ::close(fd);
        return false;
    };
    std::ofstream(path, std::ios::binary | std::ios::trunc).put('x');
    if (::chmod(path.c_str(), 0) == 0 && refused())
        return true;
    ::unlink(path.c_str());
    return ::symlink("/proc/sys/vm/compact_memory", path.c_str()) == 0 && refused();
}

std::string open_failure_reason(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::close(fd);
        return "";
    }
    return std::strerror(errno);
}

std::string sjis_to_utf8(const std::string& sjis)
{
    iconv_t cd = ::iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<no CP932 converter>";
    std::string in = sjis;
    std::string out(in.size() * 4 + 16, '\0');
    char* in_p = in.data();
    size_t in_left = in.size();
    char* out_p = out.data();
    size_t out_left = out.size();
    const size_t r = ::iconv(cd, &in_p, &in_left, &out_p, &out_left);
    ::iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return "<not Shift-JIS>";
    out.resize(out.size() - out_left);
    return out;
}

std::string velm_binary()
{
    // A copy of the build tree run elsewhere (as another user, say) names
    // the binary it runs.
    const char* copy = std::getenv("VELM_TEST_BINARY");
    return copy != nullptr && *copy != '\0' ? copy : VELM_BINARY;
}

namespace {

/// LANG, LANGUAGE and LC_* in a "NAME=value" entry of the environment.
bool is_locale_variable(const char* entry)
{
    const std::string e(entry);
    const std::string name = e.substr(0, e.find('='));
    return name == "LANG" || name == "LANGUAGE" || name.compare(0, 3, "LC_") == 0;
}

}  // namespace

bool locale_available(const char* name)
{
    const locale_t loc = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0))
        return false;
    ::freelocale(loc);
    return true;
}

RunResult run_velm(const Invocation& how)
{
    TempDir io;
    io.write("stdin", how.input);
    // Without a directory given, the run gets an empty one of its own, so
    // that nothing a test or an earlier run left is found there.
    TempDir fresh;
    const std::string& run_dir = how.cwd.empty() ? fresh.path() : how.cwd;
    const std::string out_path = how.stdout_path.empty() ? io.file("stdout") : how.stdout_path;
    const std::string err_path = io.file("stderr");

    std::vector<std::string> argv_strings;
    argv_strings.push_back(velm_binary());
    argv_strings.insert(argv_strings.end(), how.args.begin(), how.args.end());
    std::vector<char*> argv;
    for (std::string& s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!is_locale_variable(*e))
            env_strings.push_back(*e);
    }
    env_strings.insert(env_strings.end(), how.env.begin(), how.env.end());
    std::vector<char*> envp;
    for (std::string& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const std::string in_path = how.stdin_path.empty() ? io.file("stdin") : how.stdin_path;
        const int in = ::open(in_path.c_str(), O_RDONLY);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(err, 2) < 0)
            ::_exit(125);
        if (how.close_stdout) {
            ::close(1);
        } else {
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || ::dup2(out, 1) < 0)
                ::_exit(125);
        }
        if (how.close_stderr)
            ::close(2);
        if (::chdir(run_dir.c_str()) != 0)
            ::_exit(125);
        if (how.in_child && !how.in_child())
            ::_exit(125);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(126);
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("waitpid failed: ") + std::strerror(errno));
    }
    RunResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (how.stdout_path.empty())
        result.out = read_file(out_path);
    const std::string err = read_file(err_path);
    const size_t banner_end = err.find('\n');
    result.banner = banner_end == std::string::npos ? err : err.substr(0, banner_end + 1);
    result.err = banner_end == std::string::npos ? "" : err.substr(banner_end + 1);
    return result;
}

void expect_run(const RunResult& result, const Expected& expected, const std::string& what)
{
    EXPECT_EQ(expected.out, result.out) << what;
    EXPECT_EQ(expected.err, result.err) << what;
    EXPECT_EQ(expected.status, result.status) << what;
}

RunResult run_velm(const std::vector<std::string>& args, const std::string& input, const std::string& cwd)
{
    Invocation how;
    how.args = args;
    how.input = input;
    how.cwd = cwd;
    return run_velm(how);
}

}  // namespace test
}  // namespace velm

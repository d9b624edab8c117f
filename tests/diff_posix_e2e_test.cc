// End-to-end tests of --diff: what -i would change, shown as diff -u shows
// the file as it is against what velm -i writes into a copy of it, while no
// file is written; coloured only on a terminal.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

/// What a shell command writes to standard output.
std::string command_output(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(nullptr, pipe) << command;
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

/// diff -u of the two files, with its headers as velm names the file
/// (name, and name with " (velm)", no time stamps) and each line shown
/// without the CR of its line end, as velm shows it.
std::string reference_diff(const std::string& old_path, const std::string& new_path, const std::string& name)
{
    const std::string raw = command_output("diff -u '" + old_path + "' '" + new_path + "'");
    if (raw.empty())
        return raw;
    std::string out = "--- " + name + "\n+++ " + name + " (velm)\n";
    size_t at = raw.find('\n', raw.find('\n') + 1) + 1;  // past the two headers
    while (at < raw.size()) {
        size_t end = raw.find('\n', at);
        end = end == std::string::npos ? raw.size() : end + 1;
        std::string row = raw.substr(at, end - at);
        if (row.size() >= 2 && row[row.size() - 2] == '\r')
            row.erase(row.size() - 2, 1);
        out += row;
        at = end;
    }
    return out;
}

/// velm's diff without the rows that name a line's line end, which diff -u
/// has no form for.
std::string without_line_end_rows(const std::string& diff)
{
    std::string out;
    size_t at = 0;
    while (at < diff.size()) {
        size_t end = diff.find('\n', at);
        end = end == std::string::npos ? diff.size() : end + 1;
        const std::string row = diff.substr(at, end - at);
        if (row.rfind("\\ line end ", 0) != 0)
            out += row;
        at = end;
    }
    return out;
}

std::string sjis_to_utf8(const std::string& text)
{
    iconv_t converter = ::iconv_open("UTF-8", "CP932");
    EXPECT_NE(reinterpret_cast<iconv_t>(-1), converter);
    std::string out(text.size() * 3 + 8, '\0');
    char* in_p = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* out_p = &out[0];
    size_t out_left = out.size();
    EXPECT_NE(static_cast<size_t>(-1), ::iconv(converter, &in_p, &in_left, &out_p, &out_left));
    ::iconv_close(converter);
    out.resize(out.size() - out_left);
    return out;
}

struct Stamp {
    long long seconds, nanoseconds;
    bool operator==(const Stamp& o) const { return seconds == o.seconds && nanoseconds == o.nanoseconds; }
};

Stamp modified(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
    return {static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec)};
}

std::string numbered_lines(int from, int to, const char* end)
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "line " + std::to_string(i) + end;
    return text;
}

struct DiffRow {
    const char* what;
    std::string text;
    std::vector<std::string> filters;  ///< the letters of the run, before -i
    bool utf8 = false;                 ///< run under a UTF-8 locale
};

// Each row: the diff velm shows is diff -u's of the file against what velm -i
// writes into a copy of it, the file keeps its bytes and time, and a run of
// -i over the copy that changes nothing shows no diff.
TEST(Diff, IsTheUnifiedDiffOfTheFileAgainstWhatInPlaceWrites)
{
    const std::string far_apart = "a  \r\n" + numbered_lines(1, 10, "\r\n") + "b  \r\n";
    const std::string near = "a  \r\n" + numbered_lines(1, 6, "\r\n") + "b  \r\n" + numbered_lines(7, 12, "\r\n");
    std::string every_line;
    for (int i = 0; i < 3000; ++i)
        every_line += "row " + std::to_string(i) + " \r\n";
    const std::vector<DiffRow> rows = {
        {"one changed line", numbered_lines(1, 8, "\r\n") + "x  \r\n" + numbered_lines(9, 20, "\r\n"), {"-z"}},
        {"changes far apart: two hunks", far_apart, {"-z"}},
        {"changes near: one hunk", near, {"-z"}},
        {"changes seven lines apart: two hunks", "a  \r\n" + numbered_lines(1, 7, "\r\n") + "b  \r\n", {"-z"}},
        {"every line changed", every_line, {"-z"}},
        {"a last line without a line end", numbered_lines(1, 5, "\r\n") + "end  ", {"-z"}},
        {"a last line without a line end, changed before it", "x \r\n" + numbered_lines(1, 5, "\r\n") + "end", {"-z"}},
        {"LF line ends made CR LF", numbered_lines(1, 4, "\n") + "x \n", {"-z"}},
        {"CR LF line ends made LF", numbered_lines(1, 9, "\r\n"), {"--lf", "-z"}},
        {"line ends kept as the first line's", "one\n" + numbered_lines(1, 5, "\r\n") + "x \n", {"--line-ends=keep", "-z"}},
        {"Japanese text, Shift-JIS bytes", "\x93\xfa\x96{\x8c\xea \r\n\x82\xa0\r\n", {"-z"}},
        {"Japanese text under a UTF-8 locale", "\x93\xfa\x96{\x8c\xea \r\n\x82\xa0\r\n\x95\\\x8e\xa6\r\n", {"-z"}, true},
        {"full-width space made two spaces", "\x81\x40\x82\xa0\r\nok\r\n", {"-j"}, true},
    };
    for (const DiffRow& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        make_directory(dir.file("old"));
        make_directory(dir.file("new"));
        dir.write("old/a.txt", row.text);
        dir.write("new/a.txt", row.text);
        Invocation rewrite;
        rewrite.args = row.filters;
        rewrite.args.insert(rewrite.args.end(), {"-i", "a.txt"});
        rewrite.cwd = dir.file("new");
        ASSERT_EQ(0, run_velm(rewrite).status);
        std::string expected = reference_diff(dir.file("old/a.txt"), dir.file("new/a.txt"), "a.txt");
        ASSERT_FALSE(expected.empty()) << "velm -i changed nothing";
        if (row.utf8)
            expected = sjis_to_utf8(expected);
        const Stamp before = modified(dir.file("old/a.txt"));

        for (const char* form : {"--diff", "--dry-run"}) {
            Invocation shown;
            shown.args = {"--diff"};
            if (std::string(form) == "--dry-run")
                shown.args.push_back("--dry-run");
            shown.args.insert(shown.args.end(), row.filters.begin(), row.filters.end());
            shown.args.insert(shown.args.end(), {"-i", "a.txt"});
            shown.cwd = dir.file("old");
            if (row.utf8)
                shown.env = {"LC_ALL=ja_JP.UTF-8"};
            const RunResult result = run_velm(shown);
            EXPECT_EQ(0, result.status);
            EXPECT_EQ("", result.err);
            EXPECT_EQ(expected, without_line_end_rows(result.out)) << result.out;
        }
        EXPECT_EQ(row.text, dir.read("old/a.txt"));
        EXPECT_TRUE(before == modified(dir.file("old/a.txt")));

        // The rewritten copy is what velm writes: nothing more to show.
        Invocation again = rewrite;
        again.args.insert(again.args.begin(), "--diff");
        expect_run(run_velm(again), {"", "", 0});
    }
}

// A line whose only change is its line end is named so, removed and added
// alike; the file is shown by the path the search built; a file -i would
// pass over, or leave as it is, has no diff.
TEST(Diff, NamesLineEndChangesAndShowsOnlyFilesInPlaceWouldRewrite)
{
    TempDir dir;
    make_directory(dir.file("sub"));
    dir.write("sub/a.txt", "one\ntwo  \r\n");
    dir.write("sub/clean.txt", "clean\r\n");
    dir.write("sub/binary.txt", std::string("bin\0ary \r\n", 10));
    const Stamp before = modified(dir.file("sub/a.txt"));
    RunResult result = run_velm({"-z", "-i", "--diff", "sub/*.txt"}, "", dir.path());
    expect_run(result,
               {"--- sub/a.txt\n+++ sub/a.txt (velm)\n@@ -1,2 +1,2 @@\n"
                "-one\n\\ line end LF\n-two  \n+one\n\\ line end CR LF\n+two\n",
                "velm: passed over, not Shift-JIS text (binary: a NUL byte at byte 4): sub/binary.txt\n", 0});
    EXPECT_EQ("one\ntwo  \r\n", dir.read("sub/a.txt"));
    EXPECT_TRUE(before == modified(dir.file("sub/a.txt")));
}

TEST(Diff, NeedsInPlace)
{
    TempDir dir;
    dir.write("a.txt", "x \r\n");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--diff", "-z", "a.txt"}, {"-z", "a.txt", "--diff"}, {"--dry-run", "--diff", "-z", "a.txt"}})
        expect_run(run_velm(args, "", dir.path()), {"", "velm: --diff needs -i\n", 1}, describe_args(args));
    EXPECT_EQ("x \r\n", dir.read("a.txt"));
}

/// Runs velm in dir with standard output on a pseudo-terminal that passes
/// bytes as they are; what it wrote there.
std::string run_on_terminal(const std::vector<std::string>& args, const std::string& dir)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return "<no pseudo-terminal>";
    const std::string slave_name = ::ptsname(master);
    const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    struct termios raw = {};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    const std::string binary = velm_binary();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(master);
        const int null = ::open("/dev/null", O_WRONLY);
        if (::chdir(dir.c_str()) != 0 || ::dup2(slave, 1) < 0 || ::dup2(null, 2) < 0)
            ::_exit(125);
        ::setenv("LC_ALL", "ja_JP.SJIS", 1);
        ::execv(argv[0], argv.data());
        ::_exit(126);
    }
    ::close(slave);
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0)
            out.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO once the child has closed the terminal
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return out;
}

// On a terminal the rows are coloured as diff --color colours them; into a
// pipe or a file they are not.
TEST(Diff, ColouredOnATerminalOnly)
{
    TempDir dir;
    make_directory(dir.file("new"));
    const std::string text = "keep\r\nx  \r\nlast  ";
    dir.write("a.txt", text);
    dir.write("new/a.txt", text);
    ASSERT_EQ(0, run_velm({"-z", "-i", "a.txt"}, "", dir.file("new")).status);
    std::string coloured = command_output("cd '" + dir.path() + "' && diff --color=always -u a.txt new/a.txt");
    ASSERT_NE(std::string::npos, coloured.find("\033[31m"));
    // The same with velm's headers and without the CR of each line end.
    std::string expected = "\033[1m--- a.txt\033[0m\n\033[1m+++ a.txt (velm)\033[0m\n";
    size_t at = coloured.find("\033[36m");
    for (; at < coloured.size(); ++at) {
        if (coloured[at] != '\r')
            expected += coloured[at];
    }
    EXPECT_EQ(expected, run_on_terminal({"-z", "-i", "--diff", "a.txt"}, dir.path()));
    EXPECT_EQ(reference_diff(dir.file("a.txt"), dir.file("new/a.txt"), "a.txt"),
              run_velm({"-z", "-i", "--diff", "a.txt"}, "", dir.path()).out);
    EXPECT_EQ(text, dir.read("a.txt"));
}

}  // namespace
}  // namespace test
}  // namespace velm

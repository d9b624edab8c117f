// End-to-end tests of -i with a library preloaded into velm (built beside
// the tests from support/syscall_log_posix.cc): the log of its file calls
// must show the new file synced before it takes the original's name, and the
// directory after; and a run held at its first rename, while the test swaps
// a directory of the tree, must not follow the swap.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <link.h>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace test {
namespace {

namespace fs = std::filesystem;

/// One logged call: its name and fields as the library writes them.
struct Call {
    std::string name;
    std::vector<std::string> fields;
};

std::vector<Call> parse_log(const std::string& text)
{
    std::vector<Call> calls;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        Call call;
        std::istringstream fields(line);
        std::string field;
        std::getline(fields, call.name, '\t');
        while (std::getline(fields, field, '\t'))
            call.fields.push_back(field);
        calls.push_back(call);
    }
    return calls;
}

/// The library that logs velm's file calls: VELM_TEST_SYSCALL_LOG_LIBRARY
/// when it is set (a copy, for a run of the tests as a user who cannot reach
/// the build tree), otherwise the one the build made.
std::string syscall_log_library()
{
    const char* copy = std::getenv("VELM_TEST_SYSCALL_LOG_LIBRARY");
    return copy != nullptr && *copy != '\0' ? copy : VELM_SYSCALL_LOG_LIBRARY;
}

/// The sanitizer runtime this test binary was loaded with (and velm too,
/// being built alike), or empty. It must come first among the libraries
/// preloaded into velm, so the loader finds it before the logging library.
std::string sanitizer_runtime()
{
    std::string found;
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const std::string base = fs::path(name).filename().string();
            if (base.compare(0, 7, "libasan") == 0 || base.compare(0, 7, "libtsan") == 0) {
                *static_cast<std::string*>(data) = name;
                return 1;
            }
            return 0;
        },
        &found);
    return found;
}

/// Reads the log into names: which file each descriptor stands for at
/// each call, paths made whole from the run's directory.
class CallLog {
public:
    CallLog(const std::string& text, const std::string& run_dir) : calls_(parse_log(text)), run_dir_(run_dir) {}

    const std::vector<Call>& calls() const { return calls_; }

    /// The whole path that dirfd and path of call i name.
    std::string resolve(size_t i, const std::string& dirfd, const std::string& path) const
    {
        fs::path base = run_dir_;
        if (dirfd != "-100")
            base = file_at(i, dirfd);
        fs::path whole = fs::path(path).is_absolute() ? fs::path(path) : base / path;
        whole = whole.lexically_normal();
        if (whole.filename().empty())
            whole = whole.parent_path();
        return whole.string();
    }

    /// The file that descriptor fd stands for just before call i: the path
    /// of the last open that gave fd; empty when none did.
    std::string file_at(size_t i, const std::string& fd) const
    {
        for (size_t k = i; k-- > 0;) {
            const Call& c = calls_[k];
            if (c.name == "open" && c.fields.size() == 3 && c.fields[0] == fd)
                return resolve(k, c.fields[1], c.fields[2]);
        }
        return "";
    }

    /// The index of the first successful sync after call from (and before
    /// call to) of a descriptor that stands for path there.
    size_t sync_of(const std::string& path, size_t from, size_t to) const
    {
        for (size_t k = from + 1; k < to && k < calls_.size(); ++k) {
            const Call& c = calls_[k];
            if (c.name == "sync" && c.fields.size() == 2 && c.fields[1] == "0" && file_at(k, c.fields[0]) == path)
                return k;
        }
        return npos;
    }

    static constexpr size_t npos = static_cast<size_t>(-1);

private:
    std::vector<Call> calls_;
    std::string run_dir_;
};

std::string normal(const std::string& path)
{
    fs::path p = fs::path(path).lexically_normal();
    if (p.filename().empty())
        p = p.parent_path();
    return p.string();
}

TEST(InPlaceSync, TheNewFileIsSyncedBeforeItTakesTheNameAndTheDirectoryAfter) {
    TempDir dir;
    dir.write("a.txt", "one  \ntwo\t\n");
    const std::string log = dir.file("calls.log");
    Invocation how;
    how.args = {"-i", "-z", "a.txt"};
    how.cwd = dir.path();
    const std::string runtime = sanitizer_runtime();
    how.env.push_back("LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + syscall_log_library());
    how.env.push_back("VELM_TEST_SYSCALL_LOG=" + log);
    const RunResult r = run_velm(how);
    ASSERT_EQ("", r.err);
    ASSERT_EQ(0, r.status);
    ASSERT_EQ("one\r\ntwo\r\n", dir.read("a.txt"));

    const CallLog calls(dir.read("calls.log"), normal(dir.path()));
    const std::string target = normal(dir.file("a.txt"));
    const std::string directory = normal(dir.path());
    const std::string shown = "the calls:\n" + dir.read("calls.log");

    // The rename (or link) that gave a.txt its new content, and what it came from.
    size_t named = CallLog::npos;
    std::string new_file;
    for (size_t i = 0; i < calls.calls().size(); ++i) {
        const Call& c = calls.calls()[i];
        if ((c.name != "rename" && c.name != "link") || c.fields.size() < 5 || c.fields.back() != "0")
            continue;
        if (calls.resolve(i, c.fields[2], c.fields[3]) != target)
            continue;
        named = i;
        const bool by_descriptor = c.name == "link" && c.fields[1].empty();  // linkat with AT_EMPTY_PATH
        new_file = by_descriptor ? calls.file_at(i, c.fields[0]) : calls.resolve(i, c.fields[0], c.fields[1]);
    }
    ASSERT_NE(CallLog::npos, named) << "a.txt never took a new file's name; " << shown;
    ASSERT_NE(target, new_file) << shown;

    // The new file's last opening before it took the name.
    size_t opened = CallLog::npos;
    for (size_t i = 0; i < named; ++i) {
        const Call& c = calls.calls()[i];
        if (c.name == "open" && c.fields.size() == 3 && calls.resolve(i, c.fields[1], c.fields[2]) == new_file)
            opened = i;
    }
    ASSERT_NE(CallLog::npos, opened) << "no opening of " << new_file << " was logged; " << shown;
    EXPECT_NE(CallLog::npos, calls.sync_of(new_file, opened, named))
        << "the new file " << new_file << " was not synced before it was named a.txt; " << shown;
    EXPECT_NE(CallLog::npos, calls.sync_of(directory, named, calls.calls().size()))
        << "the directory was not synced after a.txt was renamed in it; " << shown;
}

// A directory that a pattern names, swapped for a link to outside while the
// run rewrites the file of an earlier pattern: its path no longer leads to
// the directory resolved when the run began, so nothing outside is rewritten
// and the directory is reported.
TEST(InPlaceHeld, APatternsDirectorySwappedForALinkWhileTheRunIsHeldIsNotFollowed) {
    TempDir dir;
    TempDir outside;
    make_directory(dir.file("a"));
    make_directory(dir.file("notes"));
    dir.write("a/x.txt", "x  \n");
    dir.write("notes/o.txt", "notes  \n");
    outside.write("o.txt", "outside  \n");
    const std::string fifo = outside.file("../hold-" + std::to_string(::getpid()));
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    Invocation how;
    how.args = {"--quiet", "-i", "-z", "a/*.txt", "notes/*.txt"};
    how.cwd = dir.path();
    const std::string runtime = sanitizer_runtime();
    how.env.push_back("LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + syscall_log_library());
    how.env.push_back("VELM_TEST_HOLD_RENAME=" + fifo);
    std::future<RunResult> run = std::async(std::launch::async, [&how] { return run_velm(how); });

    // The FIFO opens for writing once velm holds at its first rename.
    int held = -1;
    while (held < 0 && run.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        held = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0) << "velm ended without a rename";
    EXPECT_EQ(0, ::rename(dir.file("notes").c_str(), dir.file("notes.real").c_str()));
    EXPECT_EQ(0, ::symlink(outside.path().c_str(), dir.file("notes").c_str()));
    ::close(held);
    const RunResult r = run.get();
    ::unlink(fifo.c_str());

    expect_run(r, {"", "velm: cannot search notes/: it was replaced after velm began\n", 2});
    EXPECT_EQ("x\r\n", dir.read("a/x.txt"));
    EXPECT_EQ("notes  \n", dir.read("notes.real/o.txt"));
    EXPECT_EQ("outside  \n", outside.read("o.txt"));
    EXPECT_EQ(std::vector<std::string>{"o.txt"}, names_in(outside.path()));
}

}  // namespace
}  // namespace test
}  // namespace velm

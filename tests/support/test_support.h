#ifndef VELM_TESTS_SUPPORT_TEST_SUPPORT_H
#define VELM_TESTS_SUPPORT_TEST_SUPPORT_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_buffer.h"
#include "common/filter_settings.h"
#include "common/byte_scan.h"
#include "platform/file_io.h"
#include "filters/filter_context.h"

namespace velm {
namespace test {

/// True when velm's texts are Japanese in the runs of these tests: always on
/// POSIX, where the runs have a Japanese Shift-JIS locale unless a test says
/// otherwise; on Windows when the user's interface language is Japanese.
bool japanese_texts();

/// The messages of an input and an output file that cannot be opened, as
/// Shift-JIS bytes: "\n入力ファイル：そんなファイル知らないよ\n" and
/// "出力ファイル：そんなファイル知らないよ\n"; empty where the texts are
/// English, which have no such line. Written out here rather than taken from
/// the program, so that a test checks the program's bytes.
inline const std::string kInputOpenFailed =
    japanese_texts() ? "\n\x93\xfc\x97\xcd\x83t\x83@\x83" "C\x83\x8b\x81" "F\x82\xbb\x82\xf1\x82\xc8\x83t\x83@\x83"
                       "C\x83\x8b\x92m\x82\xe7\x82\xc8\x82\xa2\x82\xe6\n"
                     : "";
inline const std::string kOutputOpenFailed =
    japanese_texts() ? "\x8fo\x97\xcd\x83t\x83@\x83" "C\x83\x8b\x81" "F\x82\xbb\x82\xf1\x82\xc8\x83t\x83@\x83"
                       "C\x83\x8b\x92m\x82\xe7\x82\xc8\x82\xa2\x82\xe6\n"
                     : "";

/// The usage text after its first line, as it reads in UTF-8 (the Japanese
/// one converted from Shift-JIS), written out here.
extern const std::string kJapaneseUsageBody;
extern const std::string kEnglishUsageBody;

/// "41 1B 5B ...": the bytes of s in hexadecimal, so that a failure reads like
/// the byte notation of the filter tables.
std::string hex(const std::string& s);

/// The settings the unit tests filter with where they name none: the tests'
/// own record (the program keeps none), put back to its start values before
/// every test.
extern FilterSettings settings;

/// Runs one filter on one line, with a fresh context on the given settings
/// (the tests' record unless told), and returns the line as the filter left
/// it.
/// When was_cut is given, it tells whether the result was cut at the ceiling.
std::string run_filter(FilterFunction filter, const std::string& line, const FilterSettings& run = settings,
                       bool* was_cut = nullptr);
/// The same for a step of the line loop that needs no context.
std::string run_filter(void (*step)(LineBuffer&), const std::string& line);

/// A line of the filter tables and what it must become.
struct Case {
    std::string input;
    std::string expected;
};

/// Sets a number of the tests' settings (tab_width, line_length) for the life
/// of a scope and puts the old value back.
class ScopedSetting {
public:
    ScopedSetting(int16_t& field, int16_t value) : field_(field), saved_(field) { field = value; }
    ~ScopedSetting() { field_ = saved_; }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    int16_t& field_;
    int16_t saved_;
};

/// A row of a filter table that depends on one number of the settings.
struct NumberCase {
    int16_t number;
    Case c;
};

/// Runs filter on every row with field set to the row's number; a failure
/// names the setting (what) and the row's input.
void expect_cases(FilterFunction filter, int16_t& field, const char* what,
                  const std::vector<NumberCase>& cases);

/// The tab width of the settings for the life of a scope.
struct TabWidth : ScopedSetting {
    explicit TabWidth(int16_t value) : ScopedSetting(settings.tab_width, value) {}
};

/// The line length of the settings for the life of a scope.
struct LineLength : ScopedSetting {
    explicit LineLength(int16_t value) : ScopedSetting(settings.line_length, value) {}
};

/// expect_cases with the row's number as the tab width.
void expect_tab_width_cases(FilterFunction filter, const std::vector<NumberCase>& cases);

/// expect_cases with the row's number as the line length.
void expect_line_length_cases(FilterFunction filter, const std::vector<NumberCase>& cases);

/// n spaces.
inline std::string spaces(size_t n) { return std::string(n, ' '); }

/// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    /// path() + "/" + name
    std::string file(const std::string& name) const;
    /// Writes bytes into name (below path(); directories must exist).
    void write(const std::string& name, const std::string& bytes) const;
    /// The bytes of name, or "<missing>" when it cannot be read.
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

/// Makes path a regular file that exists but cannot be opened for reading:
/// mode 000, or, where modes do not bind (root), a link to a kernel file that
/// refuses reading to everyone. False when neither works on this system.
bool make_unopenable(const std::string& path);

/// The system's reason why path cannot be opened for reading, as velm's
/// messages give it; empty when it can be opened.
std::string open_failure_reason(const std::string& path);

/// Reads a whole file; "<missing>" when it cannot be read.
std::string read_file(const std::string& path);

/// The system's reason for a name that names no file, as velm reports it
/// ("No such file or directory" on POSIX).
std::string no_such_file_reason();

/// The system's reason for a path whose directory does not exist, and for a
/// directory opened for writing, as velm reports them.
std::string no_such_directory_reason();
std::string directory_written_reason();

/// The null device: "/dev/null" on POSIX, "NUL" on Windows.
std::string null_device();

/// A device on which every write fails for want of space ("/dev/full"), and
/// the system's reason for that failure; empty where there is none.
std::string full_device();
std::string no_space_reason();

/// What velm reports for a directory named as the dictionary: POSIX opens it
/// and fails to read it, Windows refuses to open it.
std::string directory_as_dictionary_message(const std::string& path);

/// Makes a directory (its parent must exist); throws when it cannot.
void make_directory(const std::string& path);

/// The system's path for a path as velm names files: its bytes on POSIX, the
/// UTF-16 of its Shift-JIS on Windows, so that a test can make Japanese names.
std::filesystem::path native_path(const std::string& path);

/// Every vector unit from kNone up to top, for tests that run a byte search
/// with each unit the processor has (top: vector_unit()).
std::vector<VectorUnit> units_up_to(VectorUnit top);

/// The read end of a pipe that a writer (a child process on POSIX, a thread
/// on Windows) feeds with input in chunks of the given size, so that a test
/// sees that what a reader gives does not depend on how the reads of the
/// input fall. Closed, and the writer waited for, at the end of the scope.
class ChunkedPipe {
public:
    ChunkedPipe(const std::string& input, size_t chunk);
    ~ChunkedPipe();
    ChunkedPipe(const ChunkedPipe&) = delete;
    ChunkedPipe& operator=(const ChunkedPipe&) = delete;

    platform::FileHandle read_end() const { return read_end_; }

private:
    struct Writer;
    std::unique_ptr<Writer> writer_;
    platform::FileHandle read_end_ = platform::kNoFile;
};

/// Ends the test program when its scope has not ended within the given
/// seconds, saying what did not happen on standard output: for code that
/// waits on threads of its own, where nothing else can cut a hang short.
class Watchdog {
public:
    Watchdog(int seconds, std::string what);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// What one run of the built velm binary did.
struct RunResult {
    std::string out;     ///< standard output, byte for byte
    std::string err;     ///< standard error after the banner line
    std::string banner;  ///< the banner line, line feed included; empty when there is none
    int status = -1;     ///< exit status; 128 + N when killed by signal N
    /// The run's own peak resident memory in KiB (POSIX), or -1: the
    /// children's figure of the test process is the largest of every run
    /// the process has waited for, which a whole-binary run of the suite
    /// makes another test's.
    long peak_kib = -1;
};

/// How to run velm: arguments (without the program name), bytes on standard
/// input, the directory to run in, and where standard output goes.
struct Invocation {
    std::vector<std::string> args;
    std::string input;
    std::string cwd;           ///< empty: a fresh empty directory of its own
    std::string stdout_path;   ///< empty: captured into RunResult::out
    bool append_stdout = false; ///< stdout_path is added to (a shell's >>), not emptied; POSIX only
    bool close_stdout = false; ///< run with standard output closed
    bool close_stderr = false; ///< run with standard error closed
    std::string stdin_path;    ///< when set: standard input comes from this path, not input
    /// The environment of the run: the test's own without any locale
    /// variable (LANG, LANGUAGE, LC_*), then these "NAME=value" entries in
    /// place of any of the same name (POSIX). By default a Japanese
    /// Shift-JIS locale, whose texts are the Shift-JIS bytes as they stand,
    /// so that the machine's locale changes no result (it works by its name
    /// where it is not installed).
    std::vector<std::string> env = {"LC_ALL=ja_JP.SJIS"};
    /// A run that has not ended after this long is killed, and run_velm
    /// throws std::runtime_error naming it (POSIX): a hang ends the test
    /// with a message before the test runner's own time-out.
    int deadline_seconds = 90;
    /// When set: run in the child just before the program starts (a limit
    /// to set, a user to become); the child ends with status 125 when it
    /// returns false.
    std::function<bool()> in_child;
    /// The program to run; empty: velm_binary() (POSIX).
    std::string binary;
};

RunResult run_velm(const Invocation& how);

/// The result of a run from its exit status and what it wrote: the banner is
/// the first line of standard error.
RunResult result_of(int status, const std::string& out, const std::string& err);

/// What a run must give: standard output, standard error after the banner
/// line, and the exit status.
struct Expected {
    std::string out;
    std::string err;
    int status;
};

/// Compares the three parts of a run with what it must give, byte for byte;
/// a failure names what was run.
void expect_run(const RunResult& result, const Expected& expected, const std::string& what = "");
RunResult run_velm(const std::vector<std::string>& args, const std::string& input = "",
                   const std::string& cwd = "");

/// A row of a table of command lines run in one directory: the arguments,
/// standard input, and what standard output, standard error (after the
/// banner), the row's output file and the exit status must be afterwards.
struct GroupRow {
    std::vector<std::string> args;
    std::string stdin_bytes;
    std::string out;
    std::string err;
    std::string file;
    int status;
};

/// "[a][b]": the arguments of a run, each in brackets, for failure messages.
std::string describe_args(const std::vector<std::string>& args);

/// The names in a directory, without . and .., sorted byte for byte;
/// {"<cannot list>"} when it cannot be listed.
std::vector<std::string> names_in(const std::string& directory);

/// True when the C library can load the locale (for its character type).
bool locale_available(const char* name);

/// Converts Shift-JIS (code page 932) bytes to UTF-8, so that a test can state
/// the program's Japanese texts as they read; "<not Shift-JIS>" when they are not.
std::string sjis_to_utf8(const std::string& sjis);

/// The path of the built velm binary: VELM_TEST_BINARY when it is set,
/// otherwise the one the build made.
std::string velm_binary();

/// The path of a file of the source tree, relative to its top:
/// below VELM_TEST_SOURCE_DIR when it is set (a copy, for a run of the tests
/// as a user who cannot reach the checkout), otherwise in the checkout.
std::string source_file(const std::string& relative);

}  // namespace test
}  // namespace velm

#endif

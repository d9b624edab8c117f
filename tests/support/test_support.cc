/*
 * Gives the tests their common ground: the expected usage texts, helpers that put one line through
 * a filter in memory, helpers for files and directories, and the checks on a finished velm run.
 * Filter tests share the global settings, which a test listener puts back before each test; the
 * table helpers change one field of them per row and compare the results as hex. Run tests pass
 * arguments and input to run_velm, and result_of parts the banner from the rest of standard error,
 * so that expect_run compares only the output, the messages and the status. A watchdog thread ends
 * the whole test program when a guarded step takes too long.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/filter_settings.h"

namespace velm {
namespace test {

// The original lines, then those of the options added since.
const std::string kJapaneseUsageBody =
    " option: -e     ESC シーケンス削除\n"
    "\t -b     BS コード削除\n"
    "\t -c     CTRL コード削除\n"
    "\t -l     LF → CRLF 変換\n"
    "\t -m     CR → CRLF 変換\n"
    "\t -d#    TAB → SPACE 変換（#はＴＡＢの桁数）\n"
    "\t -t#    SPACE → TAB 変換（#はＴＡＢの桁数）\n"
    "\t -j     全角空白 → 半角空白変換\n"
    "\t -z     最後尾の空白を削除\n"
    "\t -a     先頭の空白を削除\n"
    "\t -w#    行を折り返す（#は行の長さ）\n"
    "\t -x S D 文字列を置換する（S の文字列から D の文字列へ）\n"
    "\t -D Dic 辞書を元に文字列を置換する（Dicは辞書ファイル名）\n"
    "\t -C#    文字列を中央寄せする（#は行の長さ）\n"
    "\t -R#    文字列を右寄せする（#は行の長さ）\n\n"
    "\t -s     サブディレクトリも検索\n"
    "\t -h     隠しファイルも対象にする\n"
    "\t -v     賑やかモード\n"
    "\t -ofile 出力ファイル指定\n"
    "    各々の指定は重ねた順に処理します\n"
    "\t -k     半角カナ → 全角カナ 変換\n"
    "\t -W#    日本語の禁則で行を折り返す（#は行の長さ）\n"
    "\t -i[SUFFIX] ファイルをその場で書き換える（SUFFIX があれば元を名前＋SUFFIX で残す）\n"
    "\t --jobs=N   N 個のスレッドで処理する（1 ～ 256）\n"
    "\t --lf       行末を LF で出力する\n"
    "\t --line-ends=crlf|lf|keep  行末を CR LF か LF で出力する（keep はファイルごとに最初の行の行末）\n"
    "\t --dry-run  -i で書き換えるファイル名を示すだけで何も書かない\n"
    "\t --files0-from=FILE FILE の NUL 区切りのファイル名をファイル引数にする（- は標準入力）\n"
    "\t --diff     -i で変わる所を差分で示すだけで何も書かない\n"
    "\t --quiet    起動時の表示をしない\n"
    "\t --help, -? この説明を表示する\n"
    "\t --version  版を表示する\n";

// Lists the options in the same order as the Japanese text, with the blank line after -R# and the
// note after -ofile in the same places.
const std::string kEnglishUsageBody =
    " option: -e     cut ESC sequences\n"
    "\t -b     carry out BS codes\n"
    "\t -c     cut CTRL codes\n"
    "\t -l     LF -> CRLF\n"
    "\t -m     CR -> CRLF\n"
    "\t -d#    TAB -> SPACE (# is the tab width)\n"
    "\t -t#    SPACE -> TAB (# is the tab width)\n"
    "\t -j     full-width space -> two spaces\n"
    "\t -z     cut the blanks at the end of the line\n"
    "\t -a     cut the blanks at the start of the line\n"
    "\t -w#    wrap lines (# is the line length)\n"
    "\t -x S D replace string S by string D\n"
    "\t -D Dic replace strings by the pairs of dictionary file Dic\n"
    "\t -C#    centre lines (# is the line length)\n"
    "\t -R#    right-align lines (# is the line length)\n\n"
    "\t -s     search sub-directories too\n"
    "\t -h     include hidden files\n"
    "\t -v     verbose: trace options, files and searches\n"
    "\t -ofile write to file (also -o file)\n"
    "    the options run in the order they are given\n"
    "\t -k     half-width katakana -> full-width\n"
    "\t -W#    wrap lines by Japanese line-breaking rules (# is the line length)\n"
    "\t -i[SUFFIX] rewrite each file in place (keep the original as its name plus SUFFIX)\n"
    "\t --jobs=N   filter with N threads (1 to 256)\n"
    "\t --lf       write LF line ends\n"
    "\t --line-ends=crlf|lf|keep  write CR LF or LF line ends (keep: each file's own, as its first line ends)\n"
    "\t --dry-run  with -i: name the files that would be rewritten, write nothing\n"
    "\t --files0-from=FILE file arguments from FILE, names NUL-separated (- for stdin)\n"
    "\t --diff     with -i: show what would change as a unified diff, write nothing\n"
    "\t --quiet    leave out the banner\n"
    "\t --help, -? write this text\n"
    "\t --version  write the version\n";


// Shows bytes as upper-case hex pairs with one space between them, so that control characters and
// multibyte text can be read in a failure message: CR LF gives "0D 0A", and an empty string stays
// empty.
std::string hex(const std::string& s)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: with a signed char, a byte from 0x80 up would make the shift
    // below negative and index before the table.
    for (unsigned char c : s) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

FilterSettings settings;

namespace {

/// Puts the tests' settings back to their start values before every test.
class SettingsReset : public ::testing::EmptyTestEventListener {
    // Assigns to the same object instead of making a new one, so references to its fields stay
    // valid from test to test. This runs before the test's fixture is built, so a fixture may
    // still change the settings.
    void OnTestStart(const ::testing::TestInfo&) override { settings = FilterSettings(); }
};

// The initialiser runs while globals are set up, which registers the listener without any call
// from a test. The listener list takes ownership of the object, so nothing here deletes it.
const bool settings_reset_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SettingsReset);
    return true;
}();

}  // namespace

// Relies on the enumerators rising from kNone through kSse2 to kAvx2. With kSse2 as top the result
// is kNone and kSse2; kNone is in every result, so the plain code is tested on any machine.
std::vector<VectorUnit> units_up_to(VectorUnit top)
{
    std::vector<VectorUnit> units = {VectorUnit::kNone};
    if (top >= VectorUnit::kSse2)
        units.push_back(VectorUnit::kSse2);
    if (top >= VectorUnit::kAvx2)
        units.push_back(VectorUnit::kAvx2);
    return units;
}

// Lengths are passed explicitly both ways, so NUL bytes in the line survive. The cut flag is read
// from the context after the filter has run; a null was_cut means the caller does not want it.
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

// The field has to belong to the settings the filter runs with, or the row's number has no effect.
// Each row sets it before its filter call, and EXPECT_EQ lets later rows run after a failed one.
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

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

bool TempDir::exists(const std::string& name) const
{
    std::error_code ignored;
    // The error_code form makes a failed lookup, such as one in an unreadable directory, count as
    // absent instead of throwing.
    return std::filesystem::exists(native_path(file(name)), ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(native_path(file(name)), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file(name));
}

std::string TempDir::read(const std::string& name) const { return read_file(file(name)); }

// A file that cannot be opened gives a marker text, so a comparison fails with something readable
// instead of an exception.
std::string read_file(const std::string& path)
{
    std::ifstream in(native_path(path), std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string velm_binary()
{
    // A copy of the build tree run elsewhere (as another user, say) names
    // the binary it runs.
    const char* copy = std::getenv("VELM_TEST_BINARY");
    return copy != nullptr && *copy != '\0' ? copy : VELM_BINARY;
}

std::string source_file(const std::string& relative)
{
    const char* copy = std::getenv("VELM_TEST_SOURCE_DIR");
    return std::string(copy != nullptr && *copy != '\0' ? copy : VELM_SOURCE_DIR) + "/" + relative;
}

std::string describe_args(const std::vector<std::string>& args)
{
    std::string s;
    for (const std::string& a : args)
        s += "[" + a + "]";
    return s;
}

void expect_run(const RunResult& result, const Expected& expected, const std::string& what)
{
    EXPECT_EQ(expected.out, result.out) << what;
    EXPECT_EQ(expected.err, result.err) << what;
    EXPECT_EQ(expected.status, result.status) << what;
}

void make_directory(const std::string& path)
{
    std::error_code error;
    // create_directory also returns false, without an error, when the directory is already there,
    // so an existing one throws too. The parent must exist.
    if (!std::filesystem::create_directory(native_path(path), error))
        throw std::runtime_error("cannot make the directory " + path);
}

std::vector<std::string> names_in(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code error;
    // Both the constructor and increment report through error, and the loop tests it first, so a
    // listing that breaks off halfway yields the marker below and not a partial list.
    for (std::filesystem::directory_iterator it(native_path(directory), error), end; !error && it != end;
         it.increment(error))
        names.push_back(it->path().filename().string());
    if (error)
        return {"<cannot list>"};
    // Directory order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

RunResult result_of(int status, const std::string& out, const std::string& err)
{
    RunResult result;
    result.status = status;
    result.out = out;
    // The banner is the first line when there is one: --quiet, --help and
    // --version leave it out.
    const std::string banner = "velm " VELM_VERSION " -- ";
    // compare clamps the length to what err holds, so a shorter or empty err simply does not match
    // and is kept whole.
    if (err.compare(0, banner.size(), banner) != 0) {
        result.err = err;
        return result;
    }
    const size_t banner_end = err.find('\n');
    // The banner keeps its newline. Without a newline all of err is the banner and no messages
    // remain.
    result.banner = banner_end == std::string::npos ? err : err.substr(0, banner_end + 1);
    result.err = banner_end == std::string::npos ? "" : err.substr(banner_end + 1);
    return result;
}

struct Watchdog::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread thread;
};

Watchdog::Watchdog(int seconds, std::string what) : state_(new State)
{
    State* state = state_.get();
    state->thread = std::thread([state, seconds, what] {
        std::unique_lock<std::mutex> lock(state->mutex);
        // The predicate form ignores spurious wake-ups and returns at once if done was set before
        // the wait began. It gives false only when the time ran out with done still false.
        if (!state->ended.wait_for(lock, std::chrono::seconds(seconds), [state] { return state->done; })) {
            // On standard output: a test may be capturing standard error.
            std::printf("%s did not end within %d s: the test program stops here\n", what.c_str(), seconds);
            std::fflush(stdout);
            // Leaves without running destructors or exit handlers, which could block on the stuck
            // test; that also skips flushing, hence the fflush before it.
            std::_Exit(1);
        }
    });
}

Watchdog::~Watchdog()
{
    {
        // The lock must be released before the join: the waiting thread needs the mutex to return
        // from wait_for, and would otherwise never end.
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->done = true;
    }
    state_->ended.notify_one();
    // The thread uses State through a plain pointer, so it has to finish before state_ is
    // destroyed.
    state_->thread.join();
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

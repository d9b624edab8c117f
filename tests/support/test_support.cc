#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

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

FilterSettings settings;

namespace {

/// Puts the tests' settings back to their start values before every test.
class SettingsReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { settings = FilterSettings(); }
};

const bool settings_reset_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SettingsReset);
    return true;
}();

}  // namespace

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

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

bool TempDir::exists(const std::string& name) const
{
    std::error_code ignored;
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
    if (!std::filesystem::create_directory(native_path(path), error))
        throw std::runtime_error("cannot make the directory " + path);
}

RunResult result_of(int status, const std::string& out, const std::string& err)
{
    RunResult result;
    result.status = status;
    result.out = out;
    const size_t banner_end = err.find('\n');
    result.banner = banner_end == std::string::npos ? err : err.substr(0, banner_end + 1);
    result.err = banner_end == std::string::npos ? "" : err.substr(banner_end + 1);
    return result;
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

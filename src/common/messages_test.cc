#include "common/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace velm {
namespace {

std::string written;

void capture(std::FILE* stream, const char* text)
{
    if (stream == stderr)
        written += text;
}

// A writer sees every message and trace line whole, names included, so that
// it can convert them for a console as it converts the fixed texts.
TEST(MessageWriter, GetsEveryLineWholeWithTheNamesInIt) {
    const std::string name = "\x83" "e\x83X\x83g.txt";  // テスト.txt in Shift-JIS
    written.clear();
    set_message_writer(capture);
    Reporter reporter;
    reporter.error("cannot open input: %s: %s", name.c_str(), "Permission denied");
    reporter.warning("%s looks like %s", name.c_str(), "UTF-8");
    write_format("input file:%s\n", name.c_str());
    write_text("Verbose Mode\n");
    // The writer outlives this test's reporter: left installed, it would take the text that a
    // later test expects to capture from standard error.
    set_message_writer(nullptr);
    EXPECT_EQ(test::hex("velm: cannot open input: " + name + ": Permission denied\n" + "velm: " + name +
                        " looks like UTF-8\n" + "input file:" + name + "\n" + "Verbose Mode\n"),
              test::hex(written));
    EXPECT_TRUE(reporter.failed());
}

// The text is as long as printf makes it, a name of any length whole, and
// an empty result is an empty string.
TEST(Formatted, KeepsTheWholeResult) {
    const std::string long_name(5000, 'x');
    EXPECT_EQ("Out File[" + long_name + "]\n", formatted("Out File[%s]\n", long_name.c_str()));
    EXPECT_EQ("Jobs(12)", formatted("Jobs(%d)", 12));
    EXPECT_EQ("", formatted("%s", ""));
}

// bracketed appends through this pointer without a null check, so it must point at a live string
// whenever that writer can be called.
std::string* seen = nullptr;

void bracketed(std::FILE*, const char* text) { *seen += "[" + std::string(text) + "]"; }

TEST(Reporter, AnErrorFailsTheRunAWarningDoesNot) {
    Reporter reporter;
    ::testing::internal::CaptureStderr();
    reporter.warning("%s: %d", "notice", 1);
    EXPECT_FALSE(reporter.failed());
    EXPECT_EQ(kExitSuccess, reporter.exit_status());
    reporter.error("cannot open %s", "a.txt");
    // Both lines have the same form; the failed state is what tells the error from the warning.
    EXPECT_EQ("velm: notice: 1\nvelm: cannot open a.txt\n", ::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(reporter.failed());
    EXPECT_EQ(kExitFailure, reporter.exit_status());
}

TEST(Reporter, JapaneseTextsGoThroughTheWriterItWasGiven) {
    std::string converted;
    seen = &converted;
    Reporter converting(bracketed);
    converting.japanese("\x8f\x6f");
    EXPECT_EQ("[\x8f\x6f]", converted);
    EXPECT_FALSE(converting.failed());
    seen = nullptr;
}

}  // namespace
}  // namespace velm

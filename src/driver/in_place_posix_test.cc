#include "driver/in_place.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/filter_settings.h"
#include "common/messages.h"
#include "driver/line_loop.h"
#include "driver/output_stream.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::TempDir;
using test::names_in;

class RewriteInPlace : public ::testing::Test {
protected:
    void SetUp() override { filters_.chain.append('z'); }
    void TearDown() override { set_before_replace_seam(nullptr); }

    /// Rewrites the file with a fresh reporter and returns what it wrote to
    /// standard error; failed_ tells whether it reported a failure. The files
    /// written and kept so far are the group's own, unless given.
    std::string rewrite(const std::string& name, const std::string& suffix,
                        std::vector<platform::FileIdentity>* group = nullptr)
    {
        FilterContext context(filters_);
        Reporter reporter;
        std::vector<platform::FileIdentity> rewritten;
        ::testing::internal::CaptureStderr();
        rewrite_in_place(name, name, suffix, group != nullptr ? *group : rewritten, context,
                         RunContext{options_, reporter});
        failed_ = reporter.failed();
        return ::testing::internal::GetCapturedStderr();
    }

    FilterSettings filters_;
    RunOptions options_;
    bool failed_ = false;
};

// The file another program appends to while velm writes its new text: the
// original, with what was added, stays, and the rewrite is reported failed.
TEST_F(RewriteInPlace, AFileAppendedToMeanwhileIsNotReplaced) {
    static std::string appended_to;
    for (const char* suffix : {"", ".bak"}) {
        TempDir dir;
        dir.write("log.txt", "one  \ntwo  \n");
        appended_to = dir.file("log.txt");
        set_before_replace_seam([](const std::string& name) {
            EXPECT_EQ(appended_to, name);
            const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(6, ::write(fd, "three\n", 6));
            ::close(fd);
        });
        EXPECT_EQ("velm: cannot rewrite " + appended_to + ": it changed while being rewritten\n",
                  rewrite(appended_to, suffix))
            << suffix;
        EXPECT_TRUE(failed_) << suffix;
        EXPECT_EQ("one  \ntwo  \nthree\n", dir.read("log.txt")) << suffix;
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, names_in(dir.path())) << suffix;
    }
}

// The seam itself changes nothing: without a writer the file is rewritten.
TEST_F(RewriteInPlace, AFileLeftAloneIsReplaced) {
    TempDir dir;
    dir.write("log.txt", "one  \n");
    set_before_replace_seam([](const std::string&) {});
    EXPECT_EQ("", rewrite(dir.file("log.txt"), ".bak"));
    EXPECT_FALSE(failed_);
    EXPECT_EQ("one\r\n", dir.read("log.txt"));
    EXPECT_EQ("one  \n", dir.read("log.txt.bak"));
}

// A backup this group made is never filtered, also under a name that does
// not end in the suffix as typed (as a search that ignores case finds it).
TEST_F(RewriteInPlace, ABackupMadeInTheGroupIsNeverFilteredWhateverItsName) {
    TempDir dir;
    dir.write("a.txt", "a  \n");
    std::vector<platform::FileIdentity> group;
    EXPECT_EQ("", rewrite(dir.file("a.txt"), ".bak", &group));
    EXPECT_EQ("", rewrite(dir.file("a.txt.bak"), ".BAK", &group));
    EXPECT_EQ("a  \n", dir.read("a.txt.bak"));
    EXPECT_FALSE(dir.exists("a.txt.bak.BAK"));
    // Another group filters it like any file.
    EXPECT_EQ("", rewrite(dir.file("a.txt.bak"), ".BAK"));
    EXPECT_EQ("a\r\n", dir.read("a.txt.bak"));
    EXPECT_EQ("a  \n", dir.read("a.txt.bak.BAK"));
}

/// Runs work in a thread of its own; when it has not returned within a few
/// seconds, the FIFO is opened for writing to set it free, and the test fails.
void expect_returns_promptly(const std::string& fifo, const std::function<void()>& work, const char* what)
{
    std::future<void> done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << what << " still waits on the FIFO after 5 seconds";
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        done.wait();
        if (fd >= 0)
            ::close(fd);
    }
}

// A FIFO put where the search had found a regular file: nothing waits for a
// writer, and the file is reported as what it now is.
TEST_F(RewriteInPlace, AFifoInPlaceOfTheFileFoundBlocksNothing) {
    TempDir dir;
    const std::string fifo = dir.file("f.txt");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
    std::string err;
    expect_returns_promptly(fifo, [&] { err = rewrite(fifo, ".bak"); }, "-i");
    EXPECT_EQ("velm: cannot rewrite " + fifo + ": not a regular file\n", err);
    EXPECT_TRUE(failed_);

    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    Reporter reporter;
    OutputStream output(null, "null", true, reporter);
    FilterContext context(filters_);
    InputResult result;
    expect_returns_promptly(
        fifo,
        [&] {
            ::testing::internal::CaptureStderr();
            result = filter_input(fifo, output, context, RunContext{options_, reporter});
            err = ::testing::internal::GetCapturedStderr();
        },
        "the line loop");
    EXPECT_EQ(test::kInputOpenFailed + "velm: cannot open input: " + fifo + ": not a regular file\n", err);
    EXPECT_FALSE(result.opened);
    EXPECT_TRUE(reporter.failed());
    EXPECT_EQ(std::vector<std::string>{"f.txt"}, names_in(dir.path()));
}

}  // namespace
}  // namespace velm

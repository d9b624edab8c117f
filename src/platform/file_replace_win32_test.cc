#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace platform {
namespace {

using test::TempDir;
using test::names_in;

/// Another program that opened the file before the rewrite's last check, as
/// a logger does (sharing it for reading, writing and removal, so that the
/// replace goes through), and appends to it once the new file has its name.
struct LateAppender : Environment {
    std::string file;
    std::string bytes;
    HANDLE handle = INVALID_HANDLE_VALUE;

    void rewrite_step(RewriteStep step, const std::string&) override
    {
        if (step == RewriteStep::before_rename)
            handle = ::CreateFileW(test::native_path(file).wstring().c_str(), FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (step == RewriteStep::after_rename && handle != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ASSERT_TRUE(::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
            ASSERT_EQ(bytes.size(), written);
        }
    }
    ~LateAppender() override
    {
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
    }
};

// What another program appends after the replace goes to the original, which
// the new text lacks: it is kept beside the file, with a backup too.
TEST(WindowsFileReplace, WhatIsAppendedAfterTheReplaceIsKeptBeside) {
    for (const char* suffix : {"", ".bak"}) {
        TempDir dir;
        dir.write("f.txt", "old line   \n");
        Original original;
        Replacement r;
        RewriteRefusal refusal = RewriteRefusal::none;
        int error = 0;
        ASSERT_TRUE(open_original(nullptr, dir.file("f.txt"), original, refusal, error)) << error_text(error);
        ASSERT_TRUE(begin_replacement(original, r, error)) << error_text(error);
        ASSERT_TRUE(write_bytes(r.file, "old line\r\n", 10, error)) << error_text(error);
        LateAppender appender;
        appender.file = dir.file("f.txt");
        appender.bytes = "appended line\n";
        const CommitResult result = commit_replacement(r, original, suffix, appender, error);
        ASSERT_NE(INVALID_HANDLE_VALUE, appender.handle) << suffix;
        ::CloseHandle(appender.handle);
        appender.handle = INVALID_HANDLE_VALUE;
        close_original(original);
        ASSERT_EQ(CommitResult::committed, result) << suffix << ": " << error_text(error);

        EXPECT_EQ(AddedMeanwhile::Kind::appended, r.added.kind) << suffix;
        EXPECT_EQ(14u, r.added.bytes) << suffix;
        EXPECT_EQ(0, r.added.error) << suffix;
        EXPECT_EQ(".velm-added", r.added.suffix) << suffix;
        EXPECT_EQ("old line\r\n", dir.read("f.txt")) << suffix;
        EXPECT_EQ("appended line\n", dir.read("f.txt.velm-added")) << suffix;
        std::vector<std::string> names = {"f.txt"};
        if (*suffix != '\0') {
            EXPECT_EQ("old line   \nappended line\n", dir.read("f.txt.bak")) << suffix;
            names.push_back("f.txt.bak");
        }
        names.push_back("f.txt.velm-added");
        EXPECT_EQ(names, names_in(dir.path())) << suffix;
    }
}

}  // namespace
}  // namespace platform
}  // namespace velm

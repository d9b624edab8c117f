#include "driver/run/in_place.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "common/filter_settings.h"
#include "common/messages.h"
#include "driver/run/line_loop.h"
#include "platform/directory_services.h"
#include "driver/loop/output_stream.h"
#include "support/error_environment.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::TempDir;
using test::names_in;

class RewriteInPlace : public ::testing::Test {
protected:
    void SetUp() override { filters_.chain.append('z'); }

    /// Rewrites the file with a fresh reporter and returns what it wrote to
    /// standard error; failed_ tells whether it reported a failure. The files
    /// written and kept so far are the group's own, unless given.
    std::string rewrite(const std::string& name, const std::string& suffix,
                        platform::FileIdentitySet* group = nullptr,
                        platform::FileIdentitySet* backups = nullptr)
    {
        FilterContext context(filters_);
        Reporter reporter;
        platform::FileIdentitySet rewritten;
        ::testing::internal::CaptureStderr();
        // The name is read against the directory the test runs in, as a
        // path given from there.
        int error = 0;
        const std::unique_ptr<platform::Directory> here =
            platform::system_directory_services().open_directory(nullptr, "", error);
        EXPECT_NE(nullptr, here) << platform::error_text(error);
        if (here != nullptr)
            rewrite_in_place(*here, name, path_.empty() ? name : path_, suffix, group != nullptr ? *group : rewritten,
                             context, RunContext{options_, reporter, *environment_}, backups);
        failed_ = reporter.failed();
        return ::testing::internal::GetCapturedStderr();
    }

    FilterSettings filters_;
    RunOptions options_;
    platform::Environment* environment_ = &platform::system_environment();
    std::string path_;  ///< the file's path in messages, when not its name
    bool failed_ = false;
};

/// Appends bytes to the file through a handle of its own.
void append_through(int fd, const std::string& bytes)
{
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
}

// Six ways another program changes a file after -i has read it and while it
// writes the new text: each is found before anything is renamed, with and without a
// backup; the file keeps what the other program left, and no name of the
// rewrite's own stays.
TEST_F(RewriteInPlace, AFileChangedInAnyOfSixWaysWhileItIsRewrittenIsNotReplaced) {
    struct Row {
        const char* what;
        void (*change)(const TempDir& dir);
        const char* left;  // f.txt afterwards ("<missing>": no such name)
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {"appended",
         [](const TempDir& d) {
             const int fd = ::open(d.file("f.txt").c_str(), O_WRONLY | O_APPEND);
             ASSERT_GE(fd, 0);
             append_through(fd, "more\n");
             ::close(fd);
         },
         "old line   \nmore\n", {"f.txt"}},
        {"cut shorter", [](const TempDir& d) { ASSERT_EQ(0, ::truncate(d.file("f.txt").c_str(), 4)); }, "old ",
         {"f.txt"}},
        {"written again at the same size",
         [](const TempDir& d) {
             const int fd = ::open(d.file("f.txt").c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(4, ::pwrite(fd, "NEW ", 4, 0));
             ::close(fd);
         },
         "NEW line   \n", {"f.txt"}},
        {"its name given to another file",
         [](const TempDir& d) {
             d.write("other", "another  \n");
             ASSERT_EQ(0, ::rename(d.file("other").c_str(), d.file("f.txt").c_str()));
         },
         "another  \n", {"f.txt"}},
        {"its name removed", [](const TempDir& d) { ASSERT_EQ(0, ::unlink(d.file("f.txt").c_str())); }, "<missing>",
         {}},
        {"its name made a link to outside",
         [](const TempDir& d) {
             d.write("elsewhere", "far  \n");
             ASSERT_EQ(0, ::unlink(d.file("f.txt").c_str()));
             ASSERT_EQ(0, ::symlink(d.file("elsewhere").c_str(), d.file("f.txt").c_str()));
         },
         "far  \n", {"elsewhere", "f.txt"}},
    };
    for (const char* suffix : {"", ".bak"}) {
        for (const Row& row : rows) {
            TempDir dir;
            dir.write("f.txt", "old line   \n");
            path_ = "f.txt";
            test::ErrorEnvironment other;
            other.at_step = [&](platform::RewriteStep step, const std::string&) {
                if (step == platform::RewriteStep::before_check)
                    row.change(dir);
            };
            environment_ = &other;
            const std::string what = std::string(row.what) + " with -i" + suffix;
            EXPECT_EQ("velm: cannot rewrite f.txt: it changed while being rewritten\n", rewrite(dir.file("f.txt"), suffix))
                << what;
            EXPECT_TRUE(failed_) << what;
            EXPECT_EQ(row.left, dir.read("f.txt")) << what;
            if (dir.exists("elsewhere")) {
                EXPECT_EQ("far  \n", dir.read("elsewhere")) << what;
            }
            EXPECT_EQ(row.names, names_in(dir.path())) << what;
        }
    }
}

// The file another program appends to while velm writes its new text: the
// original, with what was added, stays, and the rewrite is reported failed.
TEST_F(RewriteInPlace, AFileAppendedToMeanwhileIsNotReplaced) {
    for (const char* suffix : {"", ".bak"}) {
        TempDir dir;
        dir.write("log.txt", "one  \ntwo  \n");
        const std::string file = dir.file("log.txt");
        test::ErrorEnvironment appender;
        appender.at_step = [&](platform::RewriteStep step, const std::string& name) {
            if (step != platform::RewriteStep::before_check)
                return;
            EXPECT_EQ(file, name);
            const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(fd, 0);
            append_through(fd, "three\n");
            ::close(fd);
        };
        environment_ = &appender;
        EXPECT_EQ("velm: cannot rewrite " + file + ": it changed while being rewritten\n", rewrite(file, suffix))
            << suffix;
        EXPECT_TRUE(failed_) << suffix;
        EXPECT_EQ("one  \ntwo  \nthree\n", dir.read("log.txt")) << suffix;
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, names_in(dir.path())) << suffix;
    }
}

// Another program writes to the file after velm's last check, through a
// handle it opened before the rename (as `echo >> f.txt` or a logger does):
// the new text lacks that, so what the original holds beyond what was read
// is kept beside it under a name of its own, and the run says so. Before,
// the appended line was lost and the run ended well.
TEST_F(RewriteInPlace, WhatIsWrittenAfterTheCheckIsKeptBesideTheFile) {
    using Step = platform::RewriteStep;
    struct Row {
        const char* what;
        const char* suffix;
        Step step;          // when the other program writes
        bool appends;       // through O_APPEND; otherwise it cuts the file first
        const char* bytes;  // what it writes
        const char* left;   // the file afterwards
        const char* kept;   // the name the bytes are kept under, or ""
        const char* said;   // the message after "velm: " and the file's name
    };
    const Row rows[] = {
        {"appended before the rename", "", Step::before_rename, true, "appended line\n", "old line\r\n",
         "f.txt.velm-added", " grew while it was rewritten; the 14 bytes added are kept in f.txt.velm-added"},
        {"appended after the rename", "", Step::after_rename, true, "appended line\n", "old line\r\n",
         "f.txt.velm-added", " grew while it was rewritten; the 14 bytes added are kept in f.txt.velm-added"},
        {"appended to the backup-to-be after the rename", ".bak", Step::after_rename, true, "appended line\n",
         "old line\r\n", "f.txt.velm-added",
         " grew while it was rewritten; the 14 bytes added are kept in f.txt.velm-added"},
        // With a backup, the original's size is asked again after its second
        // name is made: the file is not replaced at all.
        {"appended before the backup is made", ".bak", Step::before_rename, true, "appended line\n",
         "old line   \nappended line\n", "", ": it changed while being rewritten"},
        {"cut and written anew after the rename", "", Step::after_rename, false, "fresh\n", "old line\r\n",
         "f.txt.velm-added",
         " was cut or written anew while it was rewritten; the 6 bytes it holds now are kept in f.txt.velm-added"},
        {"emptied after the rename", "", Step::after_rename, false, "", "old line\r\n", "",
         " was emptied while it was rewritten; its new text holds what it held before"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        dir.write("f.txt", "old line   \n");
        path_ = "f.txt";
        const std::string file = dir.file("f.txt");
        int writer = -1;
        test::ErrorEnvironment other;
        other.at_step = [&](Step step, const std::string&) {
            if (step == Step::before_check)
                writer = ::open(file.c_str(), row.appends ? O_WRONLY | O_APPEND : O_WRONLY);
            if (step != row.step)
                return;
            ASSERT_GE(writer, 0);
            if (!row.appends) {
                ASSERT_EQ(0, ::ftruncate(writer, 0));
            }
            append_through(writer, row.bytes);
        };
        environment_ = &other;
        const std::string err = rewrite(file, row.suffix);
        if (writer >= 0)
            ::close(writer);
        const std::string message = std::string(row.kept[0] == '\0' && row.said[0] == ':' ? "velm: cannot rewrite f.txt"
                                                                                           : "velm: f.txt") +
                                    row.said + "\n";
        EXPECT_EQ(message, err) << row.what;
        EXPECT_TRUE(failed_) << row.what;
        EXPECT_EQ(row.left, dir.read("f.txt")) << row.what;
        std::vector<std::string> names = {"f.txt"};
        if (*row.kept != '\0') {
            EXPECT_EQ(row.bytes, dir.read(row.kept)) << row.what;
            names.push_back(row.kept);
        }
        if (*row.suffix != '\0' && *row.kept != '\0') {
            EXPECT_EQ(std::string("old line   \n") + row.bytes, dir.read("f.txt.bak")) << row.what;
            names.push_back("f.txt.bak");
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, names_in(dir.path())) << row.what;
    }
}

// The name that keeps the added bytes is never one that a file has: the
// next number is taken, and the file of that name stays as it was. The file
// kept is never filtered by the run either, by a later group neither.
TEST_F(RewriteInPlace, AddedBytesNeverReplaceAFile) {
    TempDir dir;
    dir.write("f.txt", "old line   \n");
    dir.write("f.txt.velm-added", "earlier  \n");
    const std::string file = dir.file("f.txt");
    int writer = -1;
    test::ErrorEnvironment other;
    other.at_step = [&](platform::RewriteStep step, const std::string&) {
        if (step == platform::RewriteStep::before_check)
            writer = ::open(file.c_str(), O_WRONLY | O_APPEND);
        if (step == platform::RewriteStep::after_rename)
            append_through(writer, "late  \n");
    };
    environment_ = &other;
    platform::FileIdentitySet group, later_group, backups;
    EXPECT_EQ("velm: " + file + " grew while it was rewritten; the 7 bytes added are kept in " + file +
                  ".velm-added.1\n",
              rewrite(file, "", &group, &backups));
    ::close(writer);
    EXPECT_EQ("earlier  \n", dir.read("f.txt.velm-added"));
    EXPECT_EQ("late  \n", dir.read("f.txt.velm-added.1"));
    EXPECT_EQ((std::vector<std::string>{"f.txt", "f.txt.velm-added", "f.txt.velm-added.1"}), names_in(dir.path()));
    other.at_step = nullptr;
    for (platform::FileIdentitySet* in : {&group, &later_group})
        EXPECT_EQ("", rewrite(dir.file("f.txt.velm-added.1"), "", in, &backups));
    EXPECT_EQ("late  \n", dir.read("f.txt.velm-added.1"));
}

// Two runs that rewrite the same file with a backup at once. When the other
// has just kept the same original as the backup, the rename of this one's
// second name to the backup's does nothing (both names are one file) and
// says it worked; that name is removed. When the other has taken the file's
// name from it, the rewrite says the file changed. Before, a second name of
// the backup stayed, and the other case said "No such file or directory".
TEST_F(RewriteInPlace, AnotherRunOfTheSameFileLeavesNoNameAndIsReportedAsAChange) {
    struct Row {
        const char* what;
        void (*other_run)(const TempDir& dir);
        const char* err;  // %s: the file
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {"kept the same backup",
         [](const TempDir& d) { ASSERT_EQ(0, ::link(d.file("f.txt").c_str(), d.file("f.txt.bak").c_str())); }, "",
         {"f.txt", "f.txt.bak"}},
        {"took the file's name", [](const TempDir& d) { ASSERT_EQ(0, ::unlink(d.file("f.txt").c_str())); },
         "velm: cannot rewrite %s: it changed while being rewritten\n", {}},
    };
    for (const Row& row : rows) {
        TempDir dir;
        dir.write("f.txt", "a  \n");
        test::ErrorEnvironment other;
        other.at_step = [&](platform::RewriteStep step, const std::string&) {
            if (step == platform::RewriteStep::before_rename)
                row.other_run(dir);
        };
        environment_ = &other;
        const std::string file = dir.file("f.txt");
        std::string err = row.err;
        if (const size_t at = err.find("%s"); at != std::string::npos)
            err.replace(at, 2, file);
        EXPECT_EQ(err, rewrite(file, ".bak")) << row.what;
        EXPECT_EQ(!err.empty(), failed_) << row.what;
        EXPECT_EQ(row.names, names_in(dir.path())) << row.what;
        if (err.empty()) {
            EXPECT_EQ("a\r\n", dir.read("f.txt")) << row.what;
            EXPECT_EQ("a  \n", dir.read("f.txt.bak")) << row.what;
        }
    }
}

// A backup this group made is never filtered, also under a name that does
// not end in the suffix as typed (as a search that ignores case finds it).
TEST_F(RewriteInPlace, ABackupMadeInTheGroupIsNeverFilteredWhateverItsName) {
    TempDir dir;
    dir.write("a.txt", "a  \n");
    platform::FileIdentitySet group;
    EXPECT_EQ("", rewrite(dir.file("a.txt"), ".bak", &group));
    EXPECT_EQ("", rewrite(dir.file("a.txt.bak"), ".BAK", &group));
    EXPECT_EQ("a  \n", dir.read("a.txt.bak"));
    EXPECT_FALSE(dir.exists("a.txt.bak.BAK"));
    // Another group filters it like any file.
    EXPECT_EQ("", rewrite(dir.file("a.txt.bak"), ".BAK"));
    EXPECT_EQ("a\r\n", dir.read("a.txt.bak"));
    EXPECT_EQ("a  \n", dir.read("a.txt.bak.BAK"));
}

// A dry run whose names cannot go to standard output says so once in its
// run, and so does the next run of the same process: the once is the run's.
TEST_F(RewriteInPlace, ADryRunsNamesThatCannotBeWrittenAreReportedOnceInEachRun) {
    TempDir dir;
    dir.write("a.txt", "a  \n");
    dir.write("b.txt", "b  \n");
    options_.dry_run = true;
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_LE(0, full);
    const int saved = ::dup(1);
    ASSERT_LE(0, saved);
    std::string errs[2];
    bool failed[2] = {false, false};
    ::fflush(stdout);
    int error = 0;
    const std::unique_ptr<platform::Directory> found =
        platform::system_directory_services().open_directory(nullptr, dir.path(), error);
    ASSERT_NE(nullptr, found) << platform::error_text(error);
    ASSERT_EQ(1, ::dup2(full, 1));
    for (int run = 0; run < 2; ++run) {
        Reporter reporter;
        FilterContext context(filters_);
        platform::FileIdentitySet rewritten;
        ::testing::internal::CaptureStderr();
        for (const char* name : {"a.txt", "b.txt"})
            rewrite_in_place(*found, name, name, "", rewritten, context, RunContext{options_, reporter});
        errs[run] = ::testing::internal::GetCapturedStderr();
        failed[run] = reporter.failed();
    }
    ::dup2(saved, 1);
    ::close(saved);
    ::close(full);
    const std::string once = std::string("velm: write error: stdout: ") + std::strerror(ENOSPC) + "\n";
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(once, errs[run]) << "run " << run;
        EXPECT_TRUE(failed[run]) << "run " << run;
    }
    EXPECT_EQ("a  \n", dir.read("a.txt"));
    EXPECT_EQ("b  \n", dir.read("b.txt"));
}

/// The one name in the directory besides the file given: what a rewrite
/// left behind; empty when there is none or more than one.
std::string left_beside(const TempDir& dir, const std::string& file)
{
    const size_t slash = file.rfind('/');
    std::vector<std::string> names =
        names_in(slash == std::string::npos ? dir.path() : dir.file(file.substr(0, slash)));
    names.erase(std::remove(names.begin(), names.end(), file.substr(slash + 1)), names.end());
    return names.size() == 1 ? names[0] : std::string();
}

// A name of the rewrite's own that cannot be removed stays in the user's
// directory: it is named, and the run fails; the file itself is as it was.
TEST_F(RewriteInPlace, ATemporaryNameThatCannotBeRemovedIsReported) {
    struct Row {
        const char* what;
        const char* text;
        const char* suffix;
        bool appended_meanwhile;
        int error;          // of the first removal
        const char* first;  // the message before the one for the name left: %s the file, %r the reason
    };
    const Row rows[] = {
        {"an unchanged file's new copy", "clean\r\n", "", false, EACCES, ""},
        {"an unchanged file's new copy, with a backup suffix", "clean\r\n", ".bak", false, EPERM, ""},
        {"the name reserved for the backup", "a  \n", ".bak", false, EACCES,
         "velm: cannot rewrite %s: %r\n"},
        {"the new file of a file that changed meanwhile", "a  \n", "", true, EROFS,
         "velm: cannot rewrite %s: it changed while being rewritten\n"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        dir.write("a.txt", row.text);
        const std::string file = dir.file("a.txt");
        test::ErrorEnvironment errors;
        if (row.appended_meanwhile)
            errors.at_step = [&](platform::RewriteStep step, const std::string&) {
                if (step != platform::RewriteStep::before_check)
                    return;
                const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
                ASSERT_GE(fd, 0);
                append_through(fd, "b");
                ::close(fd);
            };
        errors.failing_removal = 1;
        errors.removal_error = row.error;
        environment_ = &errors;
        const std::string err = rewrite(file, row.suffix);

        const std::string left = left_beside(dir, "a.txt");
        ASSERT_EQ(".velm-", left.substr(0, 6)) << row.what;
        std::string first = row.first;
        if (const size_t at = first.find("%s"); at != std::string::npos)
            first.replace(at, 2, file);
        if (const size_t at = first.find("%r"); at != std::string::npos)
            first.replace(at, 2, platform::error_text(row.error));
        EXPECT_EQ(first + "velm: cannot remove the temporary file " + dir.file(left) + ": " +
                      platform::error_text(row.error) + "\n",
                  err)
            << row.what;
        EXPECT_TRUE(failed_) << row.what;
        EXPECT_EQ(std::string(row.text) + (row.appended_meanwhile ? "b" : ""), dir.read("a.txt")) << row.what;
        EXPECT_EQ(dir.file(left), errors.removals.at(0)) << row.what;
    }
}

// As the search hands it a file, by its bare name in the directory it has
// entered: the name left is shown where the file is shown.
TEST_F(RewriteInPlace, ATemporaryNameLeftIsShownBesideTheFileAsTheSearchShowsIt) {
    TempDir dir;
    test::make_directory(dir.file("sub"));
    dir.write("sub/a.txt", "clean\r\n");
    test::ErrorEnvironment errors;
    errors.failing_removal = 1;
    errors.removal_error = EACCES;
    environment_ = &errors;
    path_ = "sub/a.txt";
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(dir.file("sub"));
    const std::string err = rewrite("a.txt", "");
    std::filesystem::current_path(before);
    const std::string left = left_beside(dir, "sub/a.txt");
    ASSERT_EQ(".velm-", left.substr(0, 6));
    EXPECT_EQ("velm: cannot remove the temporary file sub/" + left + ": " + platform::error_text(EACCES) + "\n", err);
}

// A name that is gone already when it is to be removed has left nothing.
TEST_F(RewriteInPlace, ATemporaryNameGoneAlreadyIsNoFailure) {
    TempDir dir;
    dir.write("a.txt", "clean\r\n");
    test::ErrorEnvironment errors;
    errors.failing_removal = 1;
    errors.removal_error = ENOENT;
    environment_ = &errors;
    EXPECT_EQ("", rewrite(dir.file("a.txt"), ""));
    EXPECT_FALSE(failed_);
    EXPECT_EQ(1u, errors.removals.size());
}

// An extended attribute that the new file cannot take: the original stays
// as it is, with its attribute and without a backup, and the new file goes.
TEST_F(RewriteInPlace, AnAttributeTheNewFileCannotTakeLeavesTheOriginal) {
    for (const char* suffix : {"", ".bak"}) {
        TempDir dir;
        dir.write("a.txt", "a  \n");
        const std::string file = dir.file("a.txt");
        if (::setxattr(file.c_str(), "user.velm", "kept", 4, 0) != 0)
            GTEST_SKIP() << "this file system takes no user. extended attributes: " << std::strerror(errno);
        test::ErrorEnvironment errors;
        errors.refused_attribute = "user.velm";
        errors.attribute_error = ENOTSUP;
        environment_ = &errors;
        EXPECT_EQ("velm: cannot rewrite " + file + ": cannot keep its extended attribute user.velm: " +
                      platform::error_text(ENOTSUP) + "\n",
                  rewrite(file, suffix))
            << suffix;
        EXPECT_TRUE(failed_) << suffix;
        EXPECT_EQ("a  \n", dir.read("a.txt")) << suffix;
        char value[8] = {};
        EXPECT_EQ(4, ::getxattr(file.c_str(), "user.velm", value, sizeof value)) << suffix;
        EXPECT_STREQ("kept", value) << suffix;
        EXPECT_EQ(std::vector<std::string>{"a.txt"}, names_in(dir.path())) << suffix;
        EXPECT_EQ(1u, errors.removals.size()) << suffix;
    }
}

// On a file system without hard links the backup is the original moved to
// its second name before the new file takes the first. When the new file
// cannot take it, the original is given its name back; when that fails too,
// it stays under the backup's name, and the run says so. A file that another
// program put in its place meanwhile is not replaced.
TEST_F(RewriteInPlace, AnOriginalThatCannotGetItsNameBackIsSaidToBeInTheBackup) {
    struct Row {
        const char* what;
        std::vector<int> failing_renames;  // 1: to the backup, 2: the new file's, 3: back
        bool theirs;                       // another program makes a file of the name before 3
        const char* kept;                  // the message's end
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {"the original comes back", {2}, false, "", {"a.txt"}},
        {"the original cannot come back", {2, 3}, false, "; the original is kept in %s.bak", {"a.txt.bak"}},
        {"another file took the name", {2}, true, "; the original is kept in %s.bak", {"a.txt", "a.txt.bak"}},
    };
    for (const Row& row : rows) {
        TempDir dir;
        dir.write("a.txt", "old  \n");
        const std::string file = dir.file("a.txt");
        test::ErrorEnvironment errors;
        errors.link_error = EPERM;
        errors.failing_renames = row.failing_renames;
        errors.rename_error = EIO;
        if (row.theirs)
            errors.before_rename = [&](int count) {
                if (count == 3)
                    dir.write("a.txt", "theirs\n");
            };
        environment_ = &errors;
        std::string kept = row.kept;
        if (const size_t at = kept.find("%s"); at != std::string::npos)
            kept.replace(at, 2, file);
        EXPECT_EQ("velm: cannot rewrite " + file + ": " + platform::error_text(EIO) + kept + "\n",
                  rewrite(file, ".bak"))
            << row.what;
        EXPECT_TRUE(failed_) << row.what;
        EXPECT_EQ(row.names, names_in(dir.path())) << row.what;
        EXPECT_EQ("old  \n", dir.read(row.names.back())) << row.what;
        if (row.theirs) {
            EXPECT_EQ("theirs\n", dir.read("a.txt")) << row.what;
        }
        ASSERT_EQ(3u, errors.renames.size()) << row.what;
        EXPECT_EQ(file + ">" + file + ".bak", errors.renames[0]) << row.what;
        EXPECT_EQ(file + ".bak>" + file, errors.renames[2]) << row.what;
    }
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


/// Every name below root with its bytes (a directory as "/", a link as
/// "-> target"), sorted: what a test compares to see that nothing changed.
std::vector<std::string> snapshot(const std::string& root)
{
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = e.path().string().substr(root.size());
        if (e.is_symlink())
            entries.push_back(name + " -> " + std::filesystem::read_symlink(e.path()).string());
        else if (e.is_directory())
            entries.push_back(name + "/");
        else
            entries.push_back(name + ": " + test::read_file(e.path().string()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Another program swaps directories and files of the tree for links to
// outside it while -s -i runs (an atomic exchange, so that no moment shows
// neither): whatever step of whichever file the swaps come at, nothing
// outside the tree is read into a rewrite, written or given a name.
TEST_F(RewriteInPlace, DirectoriesAndFilesSwappedForLinksToOutsideLeaveTheOutsideAsItWas) {
    // Deepest first, so that no swap goes through a link made by an earlier one.
    const std::vector<std::string> swapped = {"a/sub/two.txt", "a/sub", "a", "b/three.txt", "b", "top2.txt"};
    options_.include_subdirs = true;
    char start[4096];
    ASSERT_NE(nullptr, ::getcwd(start, sizeof start));
    int rounds = 0;
    for (const char* suffix : {"", ".bak"}) {
        // Round r makes every swap at the r-th step of the run; the last
        // round's steps all come before it, so it swaps nothing.
        for (int round = 1, steps = 1; round <= steps; ++round, ++rounds) {
            TempDir dir;
            for (const char* d : {"tree", "tree/a", "tree/a/sub", "tree/b", "out", "out/a", "out/a/sub", "out/b", "park"})
                test::make_directory(dir.file(d));
            for (const char* f : {"top.txt", "top2.txt", "a/one.txt", "a/sub/two.txt", "b/three.txt"}) {
                dir.write(std::string("tree/") + f, "inside  \n");
                dir.write(std::string("out/") + f, "outside  \n");
            }
            for (size_t i = 0; i < swapped.size(); ++i)
                ASSERT_EQ(0, ::symlink(dir.file("out/" + swapped[i]).c_str(), dir.file("park/" + std::to_string(i)).c_str()));
            const std::vector<std::string> outside = snapshot(dir.file("out"));

            int step_count = 0;
            test::ErrorEnvironment other;
            other.at_step = [&](platform::RewriteStep, const std::string&) {
                if (++step_count != round)
                    return;
                for (size_t i = 0; i < swapped.size(); ++i)
                    ASSERT_EQ(0, ::renameat2(AT_FDCWD, dir.file("tree/" + swapped[i]).c_str(), AT_FDCWD,
                                             dir.file("park/" + std::to_string(i)).c_str(), RENAME_EXCHANGE))
                        << swapped[i] << ": " << std::strerror(errno);
            };
            ASSERT_EQ(0, ::chdir(dir.file("tree").c_str()));
            Reporter reporter;
            platform::FileIdentitySet backups;
            ::testing::internal::CaptureStderr();
            run_group_in_place({"*.txt"}, suffix, filters_, RunContext{options_, reporter, other}, backups);
            const std::string err = ::testing::internal::GetCapturedStderr();
            ASSERT_EQ(0, ::chdir(start));
            steps = std::max(steps, step_count + 1);

            const std::string what = "swapped at step " + std::to_string(round) + " with -i" + suffix;
            EXPECT_EQ(outside, snapshot(dir.file("out"))) << what << "\n" << err;
            // The tree's own files were rewritten where the run reached them.
            EXPECT_EQ("inside\r\n", dir.read("tree/top.txt")) << what;
        }
    }
    EXPECT_GT(rounds, 20);
}

// A directory that a pattern names, swapped for a link to elsewhere while the
// group rewrites the files of an earlier pattern: its path no longer leads to
// the directory resolved when the run began, so nothing there is searched.
// A link named by the user and left as it was is followed, as it stood.
TEST_F(RewriteInPlace, APatternsDirectorySwappedForALinkMeanwhileIsNotSearched) {
    for (const bool swapped : {true, false}) {
        TempDir dir;
        test::make_directory(dir.file("a"));
        test::make_directory(dir.file("notes"));
        test::make_directory(dir.file("elsewhere"));
        dir.write("a/x.txt", "x  \n");
        dir.write("notes/o.txt", "notes  \n");
        dir.write("elsewhere/o.txt", "elsewhere  \n");
        ASSERT_EQ(0, ::symlink(dir.file("elsewhere").c_str(), dir.file("mine").c_str()));
        const std::vector<std::string> patterns = {dir.file("a/*.txt"), dir.file("notes/*.txt"),
                                                   dir.file("mine/*.txt")};
        PatternDirectories directories;
        directories.resolve(patterns);
        test::ErrorEnvironment environment;
        if (swapped)
            environment.at_step = [&dir](platform::RewriteStep step, const std::string& name) {
                if (step != platform::RewriteStep::before_rename || name != "x.txt")
                    return;
                // Held before the first file takes its new text.
                ASSERT_EQ(0, ::rename(dir.file("notes").c_str(), dir.file("notes.real").c_str()));
                ASSERT_EQ(0, ::symlink(dir.file("elsewhere").c_str(), dir.file("notes").c_str()));
                ASSERT_EQ(0, ::unlink(dir.file("mine").c_str()));
                ASSERT_EQ(0, ::symlink(dir.file("notes.real").c_str(), dir.file("mine").c_str()));
            };
        Reporter reporter;
        platform::FileIdentitySet backups;
        ::testing::internal::CaptureStderr();
        run_group_in_place(patterns, "", filters_, RunContext{options_, reporter, environment}, backups,
                           &directories);
        const std::string err = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ("x\r\n", dir.read("a/x.txt")) << swapped;
        if (swapped) {
            EXPECT_EQ("velm: cannot search " + dir.file("notes/") + ": it was replaced after velm began\n"
                      "velm: cannot search " + dir.file("mine/") + ": it was replaced after velm began\n",
                      err);
            EXPECT_TRUE(reporter.failed());
            EXPECT_EQ("notes  \n", dir.read("notes.real/o.txt"));
            EXPECT_EQ("elsewhere  \n", dir.read("elsewhere/o.txt"));
        } else {
            EXPECT_EQ("", err);
            EXPECT_FALSE(reporter.failed());
            EXPECT_EQ("notes\r\n", dir.read("notes/o.txt"));
            EXPECT_EQ("elsewhere\r\n", dir.read("elsewhere/o.txt"));
        }
    }
}

}  // namespace
}  // namespace velm

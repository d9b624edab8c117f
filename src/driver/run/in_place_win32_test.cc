#include "driver/run/in_place.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/filter_settings.h"
#include "common/messages.h"
#include "driver/run/line_loop.h"
#include "platform/directory_services.h"
#include "support/error_environment.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::TempDir;
using test::names_in;

/// Rewrites the file with the chain z and returns what the run wrote to
/// standard error; failed tells whether it reported a failure.
std::string rewrite(const std::string& file, const std::string& suffix, platform::Environment& environment,
                    bool& failed)
{
    FilterSettings filters;
    filters.chain.append('z');
    FilterContext context(filters);
    RunOptions options;
    Reporter reporter;
    platform::FileIdentitySet rewritten;
    ::testing::internal::CaptureStderr();
    // The file is found in its directory, opened as the search opens it.
    const size_t separator = file.find_last_of("\\/");
    int error = 0;
    const std::unique_ptr<platform::Directory> directory =
        platform::system_directory_services().open_directory(nullptr, file.substr(0, separator + 1), error);
    EXPECT_NE(nullptr, directory) << file << ": " << error;
    if (directory != nullptr)
        rewrite_in_place(*directory, file.substr(separator + 1), file, suffix, rewritten, context,
                         RunContext{options, reporter, environment}, nullptr);
    failed = reporter.failed();
    return ::testing::internal::GetCapturedStderr();
}

/// Moves a file as the system's replace does inside, without replacing.
void move(const std::string& from, const std::string& to)
{
    ASSERT_TRUE(::MoveFileExW(test::native_path(from).wstring().c_str(), test::native_path(to).wstring().c_str(), 0))
        << from << " " << ::GetLastError();
}

// The system's replace may fail half-way and say so: the new file keeps its
// own name, and the original has lost its name to nothing (no backup asked
// for) or to the backup's or one of the system's. velm then gives the new file
// the name after all; failing that, gives the original its name back; failing
// that too, removes no only copy and says where the text is. A file that
// another program put under the name meanwhile is never replaced.
TEST(WindowsRewriteInPlace, AReplaceTheSystemLeftHalfDoneIsFinishedUndoneOrSaidWhereTheTextIs) {
    enum class Left { as_it_was, gone, moved };
    struct Row {
        const char* what;
        DWORD error;
        const char* suffix;
        Left left;                // what the replace did to the original before it failed
        bool theirs;              // another program then makes a file of the name
        std::vector<int> failing; // velm's renames that fail: 1 the new file's, 2 the original's back
        const char* said;         // after the reason: %s the file, %n the new file; "-" no message
        std::vector<const char*> names;  // what the directory holds after, NAME=TEXT ("new", "old")
    };
    const DWORD gone_error = ERROR_UNABLE_TO_MOVE_REPLACEMENT;
    const DWORD moved_error = ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
    const Row rows[] = {
        {"gone, the new file takes the name", gone_error, "", Left::gone, false, {}, "-", {"a.txt=new"}},
        {"gone, the new file cannot take the name", gone_error, "", Left::gone, false, {1},
         "; its new text is kept in %n", {"%n=new"}},
        {"with a backup asked for, the names as they were", gone_error, ".bak", Left::as_it_was, false, {}, "",
         {"a.txt=old"}},
        {"in the backup, the new file takes the name", moved_error, ".bak", Left::moved, false, {}, "-",
         {"a.txt=new", "a.txt.bak=old"}},
        {"in the backup, the original comes back", moved_error, ".bak", Left::moved, false, {1}, "", {"a.txt=old"}},
        {"in the backup, neither", moved_error, ".bak", Left::moved, false, {1, 2},
         "; the original is kept in %s.bak", {"a.txt.bak=old"}},
        {"in the backup, another file took the name", moved_error, ".bak", Left::moved, true, {},
         "; the original is kept in %s.bak", {"a.txt=theirs", "a.txt.bak=old"}},
        {"under the system's name, the new file takes the name", moved_error, "", Left::moved, false, {}, "-",
         {"a.txt=new"}},
        {"under the system's name, neither", moved_error, "", Left::moved, false, {1, 2},
         "; the original is kept in %s~replaced", {"a.txt~replaced=old"}},
    };
    // What the rewrite makes of the text when nothing fails.
    std::string new_text;
    {
        TempDir dir;
        dir.write("a.txt", "old line  \n");
        bool failed = true;
        EXPECT_EQ("", rewrite(dir.file("a.txt"), "", platform::system_environment(), failed));
        EXPECT_FALSE(failed);
        new_text = dir.read("a.txt");
        ASSERT_NE("old line  \n", new_text);
    }
    for (const Row& row : rows) {
        TempDir dir;
        dir.write("a.txt", "old line  \n");
        const std::string file = dir.file("a.txt");
        test::ErrorEnvironment errors;
        errors.failing_renames = row.failing;
        errors.rename_error = ERROR_ACCESS_DENIED;
        std::string new_file;
        errors.replace = [&](const std::string& target, const std::string& replacement, const std::string& backup,
                             int& error) {
            EXPECT_EQ(*row.suffix == '\0', backup.empty()) << row.what;
            new_file = replacement.substr(replacement.find_last_of("\\/") + 1);
            if (row.left == Left::gone) {
                // Gone from under its name at once, whatever handle holds it.
                move(target, target + "~gone");
                EXPECT_TRUE(::DeleteFileW(test::native_path(target + "~gone").wstring().c_str())) << row.what;
            } else if (row.left == Left::moved) {
                move(target, backup.empty() ? target + "~replaced" : backup);
            }
            if (row.theirs)
                dir.write("a.txt", "theirs\n");
            error = static_cast<int>(row.error);
            return false;
        };
        bool failed = false;
        const std::string err = rewrite(file, row.suffix, errors, failed);

        auto fill = [&](std::string text) {
            for (size_t at; (at = text.find("%s")) != std::string::npos;)
                text.replace(at, 2, file);
            for (size_t at; (at = text.find("%n")) != std::string::npos;)
                text.replace(at, 2, dir.file(new_file));
            return text;
        };
        const std::string said = row.said;
        if (said == "-") {
            EXPECT_EQ("", err) << row.what;
            EXPECT_FALSE(failed) << row.what;
        } else {
            EXPECT_EQ("velm: cannot rewrite " + file + ": " + platform::error_text(static_cast<int>(row.error)) +
                          fill(said) + "\n",
                      err)
                << row.what;
            EXPECT_TRUE(failed) << row.what;
        }
        std::vector<std::string> names, texts;
        for (const char* entry : row.names) {
            const std::string name_text = entry;
            const size_t equals = name_text.find('=');
            std::string name = name_text.substr(0, equals);
            name = name == "%n" ? new_file : name;
            names.push_back(name);
            const std::string text = name_text.substr(equals + 1);
            texts.push_back(text == "new" ? new_text : text == "old" ? "old line  \n" : text + "\n");
        }
        EXPECT_EQ(names, names_in(dir.path())) << row.what;
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(texts[i], dir.read(names[i])) << row.what << ": " << names[i];
    }
}

}  // namespace
}  // namespace velm

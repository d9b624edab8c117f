#include "platform/directory_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/command_line_text.h"
#include "support/test_support.h"

namespace velm {
namespace platform {
namespace {

using test::hex;

TEST(SplitPath, DriveDirectoryNameAndExtension) {
    struct Row {
        std::string path, drive, directory, name, extension;
    };
    const std::string long_name(300, 'n');
    const Row rows[] = {
        {"*.txt", "", "", "*", ".txt"},
        {"C:*.txt", "C:", "", "*", ".txt"},
        {"c:\\a\\b\\x.c", "c:", "\\a\\b\\", "x", ".c"},
        {"C:/home/me/*.txt", "C:", "/home/me/", "*", ".txt"},
        {"a\\b/c", "", "a\\b/", "c", ""},
        {"a.b/c", "", "a.b/", "c", ""},
        {"a.tar.gz", "", "", "a.tar", ".gz"},
        {".profile", "", "", "", ".profile"},
        {"dir\\", "", "dir\\", "", ""},
        {"\\", "", "\\", "", ""},
        {"D:", "D:", "", "", ""},
        // A last component "." or ".." belongs to the directory.
        {".", "", ".", "", ""},
        {"..", "", "..", "", ""},
        {"a\\..", "", "a\\..", "", ""},
        {"a/.x", "", "a/", "", ".x"},
        // Spaces and TABs before the path are skipped where the system skips
        // them (Windows); on POSIX a name may begin with them. Those inside
        // always stay.
        kPatternSkipsLeadingBlanks ? Row{" \t C:a b\\c d.e f", "C:", "a b\\", "c d", ".e f"}
                                   : Row{" \t C:a b\\c d.e f", "", " \t C:a b\\", "c d", ".e f"},
        kPatternSkipsLeadingBlanks ? Row{" \t ", "", "", "", ""} : Row{" \t ", "", "", " \t ", ""},
        {"C:a b\\c d.e f", "C:", "a b\\", "c d", ".e f"},
        {"", "", "", "", ""},
        // No piece is cut.
        {long_name + "\\" + long_name + "." + long_name, "", long_name + "\\", long_name, "." + long_name},
        // A 0x5C behind a lead byte is the character's second byte; a slash
        // never is, so a name ending in a byte of the lead range ends there.
        {"\x95\x5C\\*.txt", "", "\x95\x5C\\", "*", ".txt"},
        {"\x95\x5C/*.txt", "", "\x95\x5C/", "*", ".txt"},
        {"\x95\x5C", "", "", "\x95\x5C", ""},
        {"a\\\x95\x5C\x95\x5C.txt", "", "a\\", "\x95\x5C\x95\x5C", ".txt"},
        {"\xe3\x81\x82/f.txt", "", "\xe3\x81\x82/", "f", ".txt"},
        {"\xe3\x81\x82\\f.txt", "", "", "\xe3\x81\x82\\f", ".txt"},
        {"\x81\\\x81\\\\x", "", "\x81\\\x81\\\\", "x", ""},
        {"x\x81", "", "", "x\x81", ""},
    };
    for (const Row& row : rows) {
        const PathPieces p = split_path(row.path);
        EXPECT_EQ(hex(row.drive), hex(p.drive)) << hex(row.path);
        EXPECT_EQ(hex(row.directory), hex(p.directory)) << hex(row.path);
        EXPECT_EQ(hex(row.name), hex(p.name)) << hex(row.path);
        EXPECT_EQ(hex(row.extension), hex(p.extension)) << hex(row.path);
    }
}

TEST(WithSlashSeparators, TurnsOnlySeparatingBackslashes) {
    const test::Case cases[] = {
        {"\\a\\b", "/a/b"},
        {"C:\\x/y\\", "C:/x/y/"},
        {"\x95\x5C\\f", "\x95\x5C/f"},
        {"\x95\x5C\x5C", "\x95\x5C/"},
        {"\xe3\x81\x82/\\", "\xe3\x81\x82//"},
        {"\x81", "\x81"},
        {"", ""},
    };
    for (const test::Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(with_slash_separators(c.input))) << hex(c.input);
}

TEST(WildcardMatches, StarQuestionMarkAndTheEmptyExtension) {
    struct Row {
        std::string wildcard, name;
        bool matches;
    };
    const Row rows[] = {
        {"*.txt", "a.txt", true},
        {"*.txt", ".txt", true},
        {"*.txt", "a.txt.bak", false},
        {"*.txt", "a.TXT", false},  // case counts
        {"A*", "abc", false},
        {"a*c", "abxbc", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"?", "a", true},
        {"?", "", false},
        {"??", "\x95\x5C", true},   // a double-byte character is two bytes
        {"?", "\x95\x5C", false},
        {"[ab].txt", "[ab].txt", true},  // no classes
        {"[ab].txt", "a.txt", false},
        // ".*" at the end also matches no extension at all.
        {"*.*", "abc", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".", true},
        {"a*.*", "abc", true},
        {"a*.*", "bc", false},
        {"abc.*", "abc", true},
        {"abc.*", "abcd", false},
        {"*.c*", "a.cpp", true},
        {"*.c*", "ac", false},
        {"\x95\x5C*", "\x95\x5C.txt", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.matches, wildcard_matches(row.wildcard, row.name)) << hex(row.wildcard) << " / " << hex(row.name);
}

TEST(WildcardMatchesAnyCase, SingleByteLettersFoldSecondBytesNever) {
    struct Row {
        std::string wildcard, name;
        bool matches;
    };
    const Row rows[] = {
        {"*.TXT", "a.txt", true},
        {"A*", "abc", true},
        {"abc.*", "ABC", true},
        {"a?C", "Abc", true},
        {"*.txt", "a.txt.bak", false},
        // ア is 83 41 and the character 83 61 is another: the second bytes
        // are letters' codes, but never letters.
        {"*\x83" "A*", "x\x83" "a.txt", false},
        {"*\x83" "a*", "x\x83" "a.txt", true},
        {"*A*", "\x83" "a.txt", false},
        {"*a*", "\x83" "a.txt", true},   // byte for byte it is there
        {"\x83" "a", "\x83" "A", false},
        // After a double-byte character, letters fold again.
        {"\x83" "aB.txt", "\x83" "ab.TXT", true},
        // Bytes 0x80-0xFF are no letters.
        {"\xC1", "\xE1", false},
        {"*.*", "ABC", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.matches, wildcard_matches_any_case(row.wildcard, row.name))
            << hex(row.wildcard) << " / " << hex(row.name);
}

TEST(NameBeforeAnyCase, LettersFoldedThenByteForByte) {
    std::vector<std::string> names = {"b.txt", "C.txt", "a.txt", "B.txt", "\x83" "a", "\x83" "A", "_x"};
    std::sort(names.begin(), names.end(), name_before_any_case);
    const std::vector<std::string> expected = {"_x", "a.txt", "B.txt", "b.txt", "C.txt", "\x83" "A", "\x83" "a"};
    EXPECT_EQ(expected, names);
}

}  // namespace
}  // namespace platform
}  // namespace velm

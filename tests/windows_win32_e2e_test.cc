// End-to-end tests of velm.exe on what only Windows has: drive letters and
// each drive's current directory, both separators, names that ignore case but
// never fold a Shift-JIS second byte, hidden and system attributes, device
// names, names and arguments that have no Shift-JIS form, and standard
// streams that are binary through pipes.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/test_support.h"
#include "support/test_support_win32.h"

namespace velm {
namespace test {
namespace {

/// 表 (0x95 0x5C): its second byte is a backslash.
const std::string kHyou = "\x95\x5c";

/// Writes a file whose name is made with the wide functions: written under a
/// plain name, then renamed through the long-path form, in which the system
/// takes the name as it stands (a device name included).
void write_raw_name(const TempDir& dir, const std::wstring& name, const std::string& bytes)
{
    dir.write("raw.tmp", bytes);
    const std::wstring base = L"\\\\?\\" + wide(dir.path()) + L"\\";
    ASSERT_TRUE(::MoveFileExW((base + L"raw.tmp").c_str(), (base + name).c_str(), 0));
}

/// The letter of a drive that does not exist, or 0.
char missing_drive()
{
    const DWORD drives = ::GetLogicalDrives();
    for (char letter = 'Y'; letter >= 'D'; --letter) {
        if ((drives & (1u << (letter - 'A'))) == 0)
            return letter;
    }
    return 0;
}

TEST(WindowsSearch, DrivesAndTheirCurrentDirectories) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    std::string windows_path = dir.path();  // C:\users\...\Temp\velm-test-...
    ASSERT_EQ(':', windows_path[1]);
    const std::string drive = windows_path.substr(0, 2);

    // The drive alone is its current directory, the directory the run began
    // in; the full path works with either separator.
    std::string slashed = windows_path;
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    RunResult r = run_velm({drive + "*.txt", windows_path + "\\*.txt", slashed + "/*.txt"}, "", dir.path());
    EXPECT_EQ("A\r\nA\r\nA\r\n", r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);

    // A drive that does not exist finds nothing, and the next pattern is
    // searched where the run began.
    const char missing = missing_drive();
    ASSERT_NE(0, missing);
    r = run_velm({"-v", std::string(1, missing) + ":\\*.txt", "*.txt"}, "", dir.path());
    EXPECT_EQ("Verbose Mode\noutput file :stdout\nSearch File[*.txt]\n"
              "output file :stdout\nSearch File[*.txt]\ninput file:a.txt\n",
              r.err);
    EXPECT_EQ("A\r\n", r.out);
}

TEST(WindowsSearch, AnotherDriveIsSearchedAndTheRunComesBack) {
    // Under Wine, Z: is the root of the Unix file system: a directory made
    // there is on another drive than the temporary directory on C:.
    if ((::GetLogicalDrives() & (1u << ('Z' - 'A'))) == 0)
        GTEST_SKIP() << "no drive Z: here";
    const std::wstring other = L"Z:\\tmp\\velm-drive-" + std::to_wstring(::GetCurrentProcessId());
    if (!::CreateDirectoryW(other.c_str(), nullptr))
        GTEST_SKIP() << "cannot make a directory on Z:";
    std::string other_sjis(other.begin(), other.end());
    const std::string b = other_sjis + "\\b.txt";
    {
        TempDir dir;
        dir.write("a.txt", "A\n");
        std::ofstream(native_path(b), std::ios::binary) << "B\n";
        // Z:'s current directory is its root: "Z:tmp\..." is relative to it.
        const std::string relative = "Z:" + other_sjis.substr(3) + "\\*.txt";
        const RunResult r = run_velm({"a.txt", other_sjis + "\\*.txt", "a.txt", relative, "a.txt"}, "", dir.path());
        EXPECT_EQ("A\r\nB\r\nA\r\nB\r\nA\r\n", r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(0, r.status);
    }
    ::DeleteFileW(wide(b).c_str());
    ::RemoveDirectoryW(other.c_str());
}

TEST(WindowsSearch, JapaneseDirectoryWhoseSecondByteIsABackslash) {
    TempDir dir;
    make_directory(dir.file(kHyou));
    make_directory(dir.file(kHyou + "/" + kHyou));
    dir.write(kHyou + "/a.txt", "A\n");
    dir.write(kHyou + "/" + kHyou + "/b.txt", "B\n");
    // 表\*.txt, 表/*.txt and 表\表\*.txt: the 0x5C of 表 never separates.
    RunResult r = run_velm({kHyou + "\\*.txt", kHyou + "/*.txt", kHyou + "\\" + kHyou + "\\*.txt"}, "", dir.path());
    EXPECT_EQ("A\r\nA\r\nB\r\n", r.out);
    EXPECT_EQ("", r.err);

    r = run_velm({"-v", "-s", kHyou + "\\*.txt"}, "", dir.path());
    EXPECT_EQ("A\r\nB\r\n", r.out);
    EXPECT_EQ("Verbose Mode\nInclude Sub Directory\noutput file :stdout\nSearch File[*.txt]\ninput file:a.txt\n"
              "Search Sub Directory[" + kHyou + "]\nSearch File[*.txt]\ninput file:b.txt\n",
              r.err);
}

TEST(WindowsSearch, CaseIsIgnoredForLettersButNeverForSecondBytes) {
    TempDir dir;
    dir.write("b.txt", "b\n");
    dir.write("C.TXT", "C\n");
    dir.write("a.Txt", "a\n");
    // ヂ is 0x83 0x61, ア is 0x83 0x41: the same second byte in the other case.
    dir.write("x\x83\x61.dat", "dji\n");
    // Letters folded for the order too: a, b, C, not C, a, b.
    RunResult r = run_velm({"-v", "*.txt"}, "", dir.path());
    EXPECT_EQ("a\r\nb\r\nC\r\n", r.out);
    EXPECT_EQ("Verbose Mode\noutput file :stdout\nSearch File[*.txt]\ninput file:a.Txt\ninput file:b.txt\n"
              "input file:C.TXT\n",
              r.err);

    r = run_velm({"*\x83" "A*", "*A.DAT"}, "", dir.path());
    EXPECT_EQ("", r.out);
    r = run_velm({"*\x83" "a*", "X*.DAT"}, "", dir.path());
    EXPECT_EQ("dji\r\ndji\r\n", r.out);
}

TEST(WindowsSearch, HiddenAndSystemAttributesOnlyWithH) {
    TempDir dir;
    dir.write("plain.txt", "plain\n");
    dir.write("hidden.txt", "hidden\n");
    dir.write("system.txt", "system\n");
    dir.write("ro.txt", "read-only\n");
    make_directory(dir.file("hid"));
    dir.write("hid/in.txt", "in hidden dir\n");
    make_directory(dir.file("sys"));
    dir.write("sys/in.txt", "in system dir\n");
    add_attributes(dir.file("hidden.txt"), FILE_ATTRIBUTE_HIDDEN);
    add_attributes(dir.file("system.txt"), FILE_ATTRIBUTE_SYSTEM);
    add_attributes(dir.file("ro.txt"), FILE_ATTRIBUTE_READONLY);
    add_attributes(dir.file("hid"), FILE_ATTRIBUTE_HIDDEN);
    add_attributes(dir.file("sys"), FILE_ATTRIBUTE_SYSTEM);

    RunResult r = run_velm({"-s", "*.txt"}, "", dir.path());
    EXPECT_EQ("plain\r\nread-only\r\n", r.out);
    r = run_velm({"-s", "-h", "*.txt"}, "", dir.path());
    EXPECT_EQ("hidden\r\nplain\r\nread-only\r\nsystem\r\nin hidden dir\r\nin system dir\r\n", r.out);
    EXPECT_EQ(0, r.status);

    // A file named as it is is that file, whatever its attributes; a hidden
    // directory is still searched only with -h.
    r = run_velm({"HIDDEN.TXT", "system.txt", "-s", "in.txt"}, "", dir.path());
    expect_run(r, {"hidden\r\nsystem\r\n", "velm: no input file found: in.txt\n", 2});

    // A directory named is said to be one, in quotes that its command
    // interpreter reads.
    r = run_velm({"hid", "sys\\"}, "", dir.path());
    expect_run(r, {"",
                   "velm: hid is a directory; to clean the files in it: velm -s \"hid/*\"\n"
                   "velm: sys\\ is a directory; to clean the files in it: velm -s \"sys\\*\"\n",
                   2});
}

TEST(WindowsSearch, DeviceNamesAreNeverInputs) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    // Files that stand on disk under names the system reads as devices.
    for (const wchar_t* name : {L"con.txt", L"NUL", L"aux.c.txt", L"COM1.txt", L"lpt9"})
        write_raw_name(dir, name, "device name\n");
    const RunResult r = run_velm({"-v", "*"}, "", dir.path());
    EXPECT_EQ("A\r\n", r.out);
    EXPECT_EQ("Verbose Mode\noutput file :stdout\nSearch File[*]\ninput file:a.txt\n", r.err);
    EXPECT_EQ(0, r.status);
}

TEST(WindowsSearch, NamesWithoutShiftJisFormArePassedOver) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    write_raw_name(dir, L"caf\u00e9.txt", "cafe\n");
    RunResult r = run_velm({"*.txt"}, "", dir.path());
    EXPECT_EQ("A\r\n", r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    r = run_velm({"-v", "*.txt"}, "", dir.path());
    EXPECT_EQ("Verbose Mode\noutput file :stdout\nSearch File[*.txt]\n"
              "velm: passed over a name that cannot be written in Shift-JIS in " + dir.path() + "\n"
              "input file:a.txt\n",
              r.err);
    // A directory of such a name is not searched; the line says it once.
    make_directory(dir.file("sub"));
    ::MoveFileExW(wide(dir.file("sub")).c_str(), (wide(dir.path()) + L"\\d\u00e9j\u00e0").c_str(), 0);
    r = run_velm({"-v", "-s", "*.txt"}, "", dir.path());
    EXPECT_EQ("Verbose Mode\nInclude Sub Directory\noutput file :stdout\nSearch File[*.txt]\n"
              "velm: passed over a name that cannot be written in Shift-JIS in " + dir.path() + "\n"
              "input file:a.txt\n",
              r.err);
    EXPECT_EQ("A\r\n", r.out);
}

TEST(WindowsArguments, AnArgumentWithoutShiftJisFormIsRefused) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    const RunResult r = run_velm_wide(L"a.txt caf\u00e9.txt", dir.path());
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("velm " VELM_VERSION " -- line filter for Shift-JIS text\n", r.banner);
    EXPECT_EQ("velm: argument 2 cannot be written in Shift-JIS\n", r.err);
    // --quiet is seen among the arguments all the same; after "--" it is a name.
    const RunResult quiet = run_velm_wide(L"--quiet a.txt caf\u00e9.txt", dir.path());
    EXPECT_EQ("", quiet.banner);
    EXPECT_EQ("velm: argument 3 cannot be written in Shift-JIS\n", quiet.err);
    const RunResult named = run_velm_wide(L"a.txt -- --quiet caf\u00e9.txt", dir.path());
    EXPECT_EQ(r.banner, named.banner);
    EXPECT_EQ("velm: argument 4 cannot be written in Shift-JIS\n", named.err);

    // Japanese arguments arrive as their Shift-JIS bytes: the pattern and the
    // -x strings.
    dir.write(kHyou + ".txt", "a\x83\x41\n");
    const RunResult j = run_velm_wide(L"-x \u30a2 \u30a4 \u8868.txt", dir.path());
    EXPECT_EQ(hex("a\x83\x43\r\n"), hex(j.out));
    EXPECT_EQ(0, j.status);
}

// The texts are Japanese when the user's interface language is, English
// otherwise; the usage line names the program velm, without directory or
// .exe. (CI runs this test under both languages.)
TEST(WindowsMessages, TextsFollowTheInterfaceLanguageAndTheUsageSaysVelm) {
    const bool japanese = PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE;
    const RunResult r = run_velm({"-q"});
    EXPECT_EQ(1, r.status);
    const std::string expected = "velm: unknown option letter 'q' in -q\n"
                                 "usage:velm [Option] [filename..]\n" +
                                 std::string(japanese ? " option: -e     ESC \x83V\x81[\x83P\x83\x93\x83X\x8d\xed\x8f\x9c\n"
                                                      : " option: -e     cut ESC sequences\n");
    EXPECT_EQ(hex(expected), hex(r.err.substr(0, expected.size()))) << (japanese ? "Japanese" : "English");
}

TEST(WindowsArguments, NoWildcardIsExpandedBeforeVelm) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    dir.write("b.txt", "B\n");
    // With expansion the pattern would be two arguments and -s would find
    // nothing below; here velm's own search sees it.
    make_directory(dir.file("sub"));
    dir.write("sub/c.txt", "C\n");
    const RunResult r = run_velm_wide(L"-v -s *.txt", dir.path());
    EXPECT_EQ("A\r\nB\r\nC\r\n", r.out);
    EXPECT_EQ("Verbose Mode\nInclude Sub Directory\noutput file :stdout\nSearch File[*.txt]\ninput file:a.txt\n"
              "input file:b.txt\nSearch Sub Directory[sub]\nSearch File[*.txt]\ninput file:c.txt\n",
              r.err);
}

// Windows keeps its "/" options, and a pattern there begins after the blanks
// in front of it, as its command interpreter reads one.
TEST(WindowsArguments, SlashBeginsOptionsAndBlanksBeforeAPatternAreSkipped) {
    TempDir dir;
    dir.write("a.txt", "a  \n");
    struct Row {
        std::vector<std::string> args;
        std::string out;
        std::string err;  ///< up to the usage text, if any
        int status;
    };
    const Row rows[] = {
        {{"/"}, "", "velm: unknown option letter '\\x00' in /\n", 1},
        {{"/ed4zq", "a.txt"}, "a  \r\n", "velm: /ed4zq: letters after the number are ignored: zq\n", 0},
        {{"/d0"}, "", "velm: -d0: tab width must be 1 to 32767\n", 1},
        {{"-e", "a.txt", "-z", "/w60", "-s"}, "",
         "velm: options after the last file argument have no effect: -z /w60 -s; put them before the file "
         "arguments\n",
         1},
        // Only "--" begins a long option; "-" is standard input here too.
        {{"--foo"}, "", "velm: unknown option: --foo\n", 1},
        {{"//z", "a.txt"}, "", "velm: unknown option letter '/' in //z\n", 1},
        {{"/z", "-"}, "", "", 0},
        {{"/z", "--", "a.txt"}, "a\r\n", "", 0},
        {{"/z", " \t a.txt"}, "a\r\n", "", 0},
    };
    for (const Row& row : rows) {
        const RunResult r = run_velm(row.args, "", dir.path());
        EXPECT_EQ(row.status, r.status) << describe_args(row.args);
        EXPECT_EQ(row.out, r.out) << describe_args(row.args);
        EXPECT_EQ(row.err, r.err.substr(0, row.err.size())) << describe_args(row.args);
    }
}

TEST(WindowsSearch, TheOutputAndRedirectedStandardOutputAreNeverInputs) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    dir.write("all.txt", "old\n");
    RunResult r = run_velm({"-oall.txt", "*.txt"}, "", dir.path());
    EXPECT_EQ("A\r\n", dir.read("all.txt"));
    EXPECT_EQ(0, r.status);

    Invocation how;
    how.args = {"*.txt"};
    how.cwd = dir.path();
    how.stdout_path = dir.file("all.txt");
    r = run_velm(how);
    EXPECT_EQ("A\r\n", dir.read("all.txt"));
    EXPECT_EQ("", r.err);
}

/// The names in the directory, sorted, as Shift-JIS.
std::vector<std::string> names_in(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(native_path(dir.path()))) {
        std::string name;
        EXPECT_TRUE(platform::to_sjis(entry.path().filename().wstring(), name));
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

unsigned long attributes_of(const std::string& path) { return ::GetFileAttributesW(wide(path).c_str()); }

TEST(WindowsInPlace, RewritesKeepAttributesAndBackupsAndRefuseReadOnly) {
    TempDir dir;
    dir.write("a.txt", "a \n");
    dir.write("hidden.txt", "h \n");
    dir.write("ro.txt", "ro \n");
    dir.write("same.txt", "same\r\n");
    dir.write(kHyou + ".txt", "\x95\x5c \n");
    add_attributes(dir.file("hidden.txt"), FILE_ATTRIBUTE_HIDDEN);
    add_attributes(dir.file("ro.txt"), FILE_ATTRIBUTE_READONLY);

    RunResult r = run_velm({"-v", "-h", "-i", "-z", "*.txt"}, "", dir.path());
    EXPECT_EQ("velm: not rewritten, read-only: ro.txt\n", r.err.substr(r.err.find("velm:")).substr(0, 39));
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("a\r\n", dir.read("a.txt"));
    EXPECT_EQ("h\r\n", dir.read("hidden.txt"));
    EXPECT_EQ("ro \n", dir.read("ro.txt"));
    EXPECT_EQ("same\r\n", dir.read("same.txt"));
    EXPECT_EQ(hex("\x95\x5c\r\n"), hex(dir.read(kHyou + ".txt")));
    EXPECT_NE(0u, attributes_of(dir.file("hidden.txt")) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_NE(0u, attributes_of(dir.file("ro.txt")) & FILE_ATTRIBUTE_READONLY);
    EXPECT_NE(std::string::npos, r.err.find("rewritten:a.txt\n"));
    EXPECT_NE(std::string::npos, r.err.find("unchanged:same.txt\n"));

    // With a suffix the original is kept beside, replacing an older backup;
    // no new file is left behind.
    dir.write("a.txt.bak", "older backup\n");
    r = run_velm({"-i.bak", "-x", "a", "b", "a.txt"}, "", dir.path());
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("b\r\n", dir.read("a.txt"));
    EXPECT_EQ("a\r\n", dir.read("a.txt.bak"));
    const std::vector<std::string> expected = {"a.txt", "a.txt.bak", "hidden.txt", "ro.txt", "same.txt",
                                               kHyou + ".txt"};
    EXPECT_EQ(expected, names_in(dir));
}

TEST(WindowsInPlace, BackupsAreNeverInputsAndADryRunWritesNothing) {
    TempDir dir;
    dir.write("a.txt", "a  \n");
    dir.write("a.txt.bak", "older\n");
    dir.write("clean.txt", "clean\r\n");

    RunResult r = run_velm({"--dry-run", "-i.bak", "-z", "*"}, "", dir.path());
    expect_run(r, {"would rewrite: a.txt\n", "", 0});
    EXPECT_EQ("a  \n", dir.read("a.txt"));
    EXPECT_EQ("older\n", dir.read("a.txt.bak"));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "a.txt.bak", "clean.txt"}), names_in(dir));

    r = run_velm({"-i.bak", "-z", "*"}, "", dir.path());
    expect_run(r, {"", "", 0});
    EXPECT_EQ("a\r\n", dir.read("a.txt"));
    EXPECT_EQ("a  \n", dir.read("a.txt.bak"));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "a.txt.bak", "clean.txt"}), names_in(dir));

    // --lf keeps a file with LF line ends as it is.
    dir.write("unix.txt", "u\nv  \n");
    r = run_velm({"-i", "--lf", "-z", "unix.txt"}, "", dir.path());
    expect_run(r, {"", "", 0});
    EXPECT_EQ("u\nv\n", dir.read("unix.txt"));
}

TEST(WindowsInPlace, AProgramAndUtf16TextArePassedOverWithTheirReasons) {
    // The header of a program and a UTF-16 file as Notepad writes it, with a
    // Ctrl-Z: -i used to drop the Ctrl-Z bytes and turn each LF into CR LF.
    TempDir dir;
    const std::string program("MZ\x90\0\x03\0\0\0 \n\x1a\r\n", 14);
    const std::string utf16("\xff\xfe" "a\0\x1a\0 \0\n\0", 10);
    dir.write("tool.exe", program);
    dir.write("u16.txt", utf16);
    dir.write("z.txt", "z  \n");
    const std::string refusals = "velm: passed over, not Shift-JIS text (binary: a NUL byte at byte 4): tool.exe\n"
                                 "velm: passed over, not Shift-JIS text (UTF-16: a byte order mark): u16.txt\n";
    expect_run(run_velm({"--dry-run", "-i.bak", "-z", "*"}, "", dir.path()), {"would rewrite: z.txt\n", refusals, 0});
    expect_run(run_velm({"-i.bak", "-z", "*"}, "", dir.path()), {"", refusals, 0});
    EXPECT_TRUE(program == dir.read("tool.exe"));
    EXPECT_TRUE(utf16 == dir.read("u16.txt"));
    EXPECT_EQ("z\r\n", dir.read("z.txt"));
    EXPECT_EQ((std::vector<std::string>{"tool.exe", "u16.txt", "z.txt", "z.txt.bak"}), names_in(dir));
}

TEST(WindowsInPlace, AReparsePointFileIsALinkAndIsPassedOver) {
    TempDir dir;
    dir.write("target.txt", "t  \n");
    std::wstring link, target;
    ASSERT_TRUE(platform::to_wide_path(dir.file("link.txt"), link));
    ASSERT_TRUE(platform::to_wide_path(dir.file("target.txt"), target));
    const DWORD allow_unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    ::CreateSymbolicLinkW(link.c_str(), target.c_str(), allow_unprivileged);
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "this system makes no file symbolic link here (Wine does not)";
    RunResult r = run_velm({"-i.bak", "-z", "link.txt"}, "", dir.path());
    expect_run(r, {"", "velm: passed over, a symbolic link: link.txt\n", 0});
    EXPECT_EQ("t  \n", dir.read("target.txt"));
    EXPECT_FALSE(dir.exists("target.txt.bak"));
    EXPECT_FALSE(dir.exists("link.txt.bak"));
}

TEST(WindowsArgumentRun, AGroupThatNamesItsOutputFileAsAnInputIsRefused) {
    TempDir dir;
    make_directory(dir.file("sub"));
    dir.write("a.txt", "A\n");
    dir.write("out.txt", "old\n");
    ASSERT_TRUE(::CreateHardLinkW(wide(dir.file("hard.txt")).c_str(), wide(dir.file("out.txt")).c_str(), nullptr));
    const std::string refused = "velm: the output file is also named as an input: out.txt\n";
    // The same file by its identity, whatever the spelling: letter case, a
    // drive, either separator, a way through another directory, a hard link.
    const std::vector<std::string> spellings = {
        "out.txt", "OUT.TXT", ".\\out.txt", "./out.txt", dir.path() + "\\out.txt", dir.path().substr(0, 2) + "out.txt",
        "sub\\..\\out.txt", " out.txt", "hard.txt",
    };
    for (const std::string& spelling : spellings) {
        dir.write("out.txt", "old\n");
        const RunResult r = run_velm({"-oout.txt", "a.txt", spelling}, "", dir.path());
        EXPECT_EQ(refused, r.err) << spelling;
        EXPECT_EQ("old\n", dir.read("out.txt")) << spelling;
        EXPECT_EQ(2, r.status) << spelling;
    }
    // A name that finds nothing is reported; a drive that does not exist
    // finds nothing either.
    const std::string missing = std::string(1, missing_drive()) + ":a.txt";
    const RunResult r = run_velm({"nothing.txt", missing, "a.txt", "NUL"}, "", dir.path());
    EXPECT_EQ("velm: no input file found: nothing.txt\nvelm: no input file found: " + missing +
                  "\nvelm: no input file found: NUL\n",
              r.err);
    EXPECT_EQ("A\r\n", r.out);
    EXPECT_EQ(2, r.status);
}

TEST(WindowsStreams, StandardStreamsAreBinaryThroughPipes) {
    // CR LF stays one line end, a Ctrl-Z inside the input is removed by velm
    // and does not end it, high bytes pass unchanged.
    const std::string input = "a\r\nb\x1a" "c\n\x82\xa0\xff\x80\r\n\x1a\x1a" "end";
    const RunResult piped = run_velm_piped({}, input, "");
    EXPECT_EQ(hex("a\r\nbc\r\n\x82\xa0\xff\x80\r\nend"), hex(piped.out));
    EXPECT_EQ(0, piped.status);

    // Whatever the line loop does with a NUL, the pipes give the bytes that
    // a file and an output file give.
    TempDir dir;
    const std::string with_nul = std::string("x\0y\r\n\0\r\nz\x1a\n", 12);
    dir.write("in.txt", with_nul);
    const RunResult file = run_velm({"-oout.txt", "in.txt"}, "", dir.path());
    EXPECT_EQ(0, file.status);
    EXPECT_EQ(hex(dir.read("out.txt")), hex(run_velm_piped({}, with_nul, "").out));
}

TEST(WindowsStreams, AMissingStandardStreamFailsAndIsReported) {
    TempDir dir;
    dir.write("a.txt", "A\n");
    Invocation how;
    how.cwd = dir.path();
    how.args = {"-oout.txt", "a.txt", "-z", "a.txt"};
    how.close_stdout = true;
    const RunResult r = run_velm(how);
    EXPECT_EQ("A\r\n", dir.read("out.txt"));
    EXPECT_EQ("velm: write error: stdout: Access denied\n", r.err);
    EXPECT_EQ(2, r.status);
}

// A reader on the other end of a pipe sees each line as soon as it is
// filtered, while velm still waits for more input.
TEST(WindowsStreams, OutputIsFlushedBeforeAReadFromAPipeWaits) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE in_read, in_write, out_read, out_write;
    ASSERT_TRUE(::CreatePipe(&in_read, &in_write, &sa, 0));
    ASSERT_TRUE(::CreatePipe(&out_read, &out_write, &sa, 0));
    ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    TempDir dir;
    const HANDLE err = ::CreateFileW(wide(dir.file("stderr")).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                                     CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, err);
    std::wstring line = L"\"" + wide(velm_binary()) + L"\" -e";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_read;
    si.hStdOutput = out_write;
    si.hStdError = err;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(::CreateProcessW(wide(velm_binary()).c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &si, &pi));
    ::CloseHandle(pi.hThread);
    ::CloseHandle(in_read);
    ::CloseHandle(out_write);
    ::CloseHandle(err);

    // Each line comes back before the next is written; the input stays open.
    for (const char* text : {"one\x1b[1m\n", "two\n"}) {
        DWORD put = 0;
        ASSERT_TRUE(::WriteFile(in_write, text, static_cast<DWORD>(std::strlen(text)), &put, nullptr));
        std::string got;
        const std::string expected = std::string(text, std::strlen(text) - 1).substr(0, 3) + "\r\n";
        for (int waited = 0; got.size() < expected.size() && waited < 200; ++waited) {
            DWORD ready = 0;
            if (::PeekNamedPipe(out_read, nullptr, 0, nullptr, &ready, nullptr) && ready > 0) {
                char block[64];
                DWORD n = 0;
                if (::ReadFile(out_read, block, std::min<DWORD>(ready, sizeof block), &n, nullptr))
                    got.append(block, n);
            } else {
                ::Sleep(50);
            }
        }
        EXPECT_EQ(hex(expected), hex(got));
    }
    ::CloseHandle(in_write);
    ::WaitForSingleObject(pi.hProcess, 20000);
    DWORD status = 1;
    ::GetExitCodeProcess(pi.hProcess, &status);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(out_read);
    EXPECT_EQ(0u, status);
}

TEST(WindowsStreams, AClosedPipeReaderIsAWriteError) {
    std::string big;
    for (int i = 0; i < 100000; ++i)
        big += "line " + std::to_string(i) + "\n";
    const RunResult r = run_velm_piped({}, big, "", 10);
    EXPECT_EQ(2, r.status);
    const std::string prefix = "velm: write error: stdout: ";
    ASSERT_GT(r.err.size(), prefix.size()) << r.err;
    EXPECT_EQ(prefix, r.err.substr(0, prefix.size()));
    EXPECT_EQ(1u, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
}

// --diff into a pipe: the diff as diff -u writes it, the Shift-JIS bytes of
// the lines as they are and no colour; the file keeps its bytes.
TEST(WindowsDiff, ShowsWhatInPlaceWouldChangeAndWritesNothing) {
    TempDir dir;
    const std::string text = "\x93\xfa\x96{ \r\nkeep\r\nlast\n";
    dir.write("a.txt", text);
    expect_run(run_velm({"-z", "-i", "--diff", "a.txt"}, "", dir.path()),
               {"--- a.txt\n+++ a.txt (velm)\n@@ -1,3 +1,3 @@\n-\x93\xfa\x96{ \n+\x93\xfa\x96{\n keep\n"
                "-last\n\\ line end LF\n+last\n\\ line end CR LF\n",
                "", 0});
    EXPECT_EQ(text, dir.read("a.txt"));
}

}  // namespace
}  // namespace test
}  // namespace velm

// End-to-end tests of -i, rewriting files in place: trees rewritten with and
// without backups, what is kept of each file, and every failure leaving the
// original byte for byte with no new file left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"
#include "support/unprivileged_run_posix.h"

namespace velm {
namespace test {
namespace {

void make_directory(const TempDir& dir, const std::string& name, mode_t mode = 0755)
{
    ASSERT_EQ(0, ::mkdir(dir.file(name).c_str(), mode)) << name;
    ASSERT_EQ(0, ::chmod(dir.file(name).c_str(), mode)) << name;
}

void set_mode(const TempDir& dir, const std::string& name, mode_t mode)
{
    ASSERT_EQ(0, ::chmod(dir.file(name).c_str(), mode)) << name;
}

mode_t mode_of(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

/// Every name below root, with "/" after a directory and "@" after a
/// symbolic link, sorted: what a test compares to see that no file was left
/// behind and none went missing.
void list_tree(const std::string& root, const std::string& prefix, std::vector<std::string>& names)
{
    DIR* dir = ::opendir((root + "/" + prefix).c_str());
    if (dir == nullptr) {
        names.push_back(prefix + "<cannot list>");
        return;
    }
    std::vector<std::string> here;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            here.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : here) {
        const std::string relative = prefix + name;
        struct stat st = {};
        ::lstat((root + "/" + relative).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            names.push_back(relative + "/");
            list_tree(root, relative + "/", names);
        } else {
            names.push_back(relative + (S_ISLNK(st.st_mode) ? "@" : ""));
        }
    }
}

std::vector<std::string> tree(const TempDir& dir)
{
    std::vector<std::string> names;
    list_tree(dir.path(), "", names);
    std::sort(names.begin(), names.end());
    return names;
}

/// Gives a file a modification time far in the past, so a test can tell
/// whether it was written again.
void make_old(const TempDir& dir, const std::string& name)
{
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, dir.file(name).c_str(), times, AT_SYMLINK_NOFOLLOW)) << name;
}

long long mtime_of(const TempDir& dir, const std::string& name)
{
    struct stat st = {};
    EXPECT_EQ(0, ::stat(dir.file(name).c_str(), &st)) << name;
    return static_cast<long long>(st.st_mtim.tv_sec);
}

RunResult run_in(const TempDir& dir, const std::vector<std::string>& args)
{
    return run_velm(args, "", dir.path());
}

TEST(InPlace, TreeRewrittenWithSubDirectoriesKeepsModesAndUnchangedFiles) {
    TempDir dir;
    make_directory(dir, "sub");
    make_directory(dir, "sub/deep");
    dir.write("a.txt", "one \t\ntwo\n");
    dir.write("keep.txt", "kept\r\n");
    dir.write("other.dat", "not \t\n");
    dir.write("sub/b.txt", "\x82\xa0 \x81@ \r\n");
    dir.write("sub/deep/c.txt", "c  ");
    dir.write("set-id.txt", "s \n");
    set_mode(dir, "a.txt", 0640);
    set_mode(dir, "set-id.txt", 06750);
    set_mode(dir, "sub/b.txt", 0600);
    set_mode(dir, "sub/deep/c.txt", 0755);
    make_old(dir, "keep.txt");

    RunResult r = run_in(dir, {"-s", "-i", "-z", "*.txt"});
    expect_run(r, {"", "", 0});
    EXPECT_EQ("one\r\ntwo\r\n", dir.read("a.txt"));
    EXPECT_EQ("kept\r\n", dir.read("keep.txt"));
    EXPECT_EQ("not \t\n", dir.read("other.dat"));
    EXPECT_EQ("\x82\xa0 \x81@\r\n", dir.read("sub/b.txt"));
    EXPECT_EQ("c", dir.read("sub/deep/c.txt"));
    EXPECT_EQ(0640u, mode_of(dir.file("a.txt")));
    EXPECT_EQ(0600u, mode_of(dir.file("sub/b.txt")));
    EXPECT_EQ(0755u, mode_of(dir.file("sub/deep/c.txt")));
    EXPECT_EQ("s\r\n", dir.read("set-id.txt"));
    EXPECT_EQ(06750u, mode_of(dir.file("set-id.txt")));
    EXPECT_EQ(1000000000LL, mtime_of(dir, "keep.txt"));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "keep.txt", "other.dat", "set-id.txt", "sub/", "sub/b.txt",
                                        "sub/deep/", "sub/deep/c.txt"}),
              tree(dir));

    // Run again, every file is as the filters leave it: nothing is written.
    make_old(dir, "a.txt");
    r = run_in(dir, {"-v", "-s", "-i", "-z", "*.txt"});
    EXPECT_EQ("Verbose Mode\nInclude Sub Directory\nIn Place\nFilterMode #1 Right White Space Cut\n"
              "Search File[*.txt]\ninput file:a.txt\nunchanged:a.txt\ninput file:keep.txt\nunchanged:keep.txt\n"
              "input file:set-id.txt\nunchanged:set-id.txt\n"
              "Search Sub Directory[sub]\nSearch File[*.txt]\ninput file:b.txt\nunchanged:b.txt\n"
              "Search Sub Directory[deep]\nSearch File[*.txt]\ninput file:c.txt\nunchanged:c.txt\n",
              r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(1000000000LL, mtime_of(dir, "a.txt"));
}

TEST(InPlace, BackupSuffixKeepsEachRewrittenOriginal) {
    TempDir dir;
    make_directory(dir, "sub");
    dir.write("a.txt", "a\t\n");
    dir.write("a.txt~", "an older backup\n");
    dir.write("same.txt", "same\r\n");
    dir.write("sub/b.txt", "b\n");
    set_mode(dir, "sub/b.txt", 0604);
    make_old(dir, "sub/b.txt");

    RunResult r = run_in(dir, {"-v", "-s", "-i~", "-d4", "*.txt"});
    EXPECT_EQ("Verbose Mode\nInclude Sub Directory\nIn Place[~]\nFilterMode #1 Tab -> Space(4) Convert\n"
              "Search File[*.txt]\ninput file:a.txt\nrewritten:a.txt\ninput file:same.txt\nunchanged:same.txt\n"
              "Search Sub Directory[sub]\nSearch File[*.txt]\ninput file:b.txt\nrewritten:b.txt\n",
              r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("a   \r\n", dir.read("a.txt"));
    EXPECT_EQ("a\t\n", dir.read("a.txt~"));
    EXPECT_EQ("b\r\n", dir.read("sub/b.txt"));
    EXPECT_EQ("b\n", dir.read("sub/b.txt~"));
    // The backup is the original itself: its mode and time stamps as they were.
    EXPECT_EQ(0604u, mode_of(dir.file("sub/b.txt~")));
    EXPECT_EQ(1000000000LL, mtime_of(dir, "sub/b.txt~"));
    EXPECT_EQ(0604u, mode_of(dir.file("sub/b.txt")));
    // A file left as it was gets no backup.
    EXPECT_EQ((std::vector<std::string>{"a.txt", "a.txt~", "same.txt", "sub/", "sub/b.txt", "sub/b.txt~"}),
              tree(dir));
}

TEST(InPlace, EachOptionGroupRewritesWithItsOwnFiltersAndSuffix) {
    TempDir dir;
    make_directory(dir, "notes");
    dir.write("t.txt", "\x1b[1mbold\x1b[0m  \n");
    dir.write("notes/n.txt", "note \n");
    dir.write("notes/long.md", "aaaa bbbb cccc\n");
    dir.write("out.txt", "x\t\n");

    // The example of the manual: text files cleaned, then notes wrapped with backups.
    RunResult r = run_in(dir, {"-s", "-i", "-e", "-z", "*.txt", "-i.bak", "-w10", "notes/*.md"});
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("bold\r\n", dir.read("t.txt"));
    EXPECT_EQ("note\r\n", dir.read("notes/n.txt"));
    EXPECT_EQ("x\r\n", dir.read("out.txt"));
    EXPECT_EQ("aaaa bbbb \r\ncccc\r\n", dir.read("notes/long.md"));
    EXPECT_EQ("aaaa bbbb cccc\n", dir.read("notes/long.md.bak"));
    EXPECT_EQ((std::vector<std::string>{"notes/", "notes/long.md", "notes/long.md.bak", "notes/n.txt", "out.txt",
                                        "t.txt"}),
              tree(dir));

    // A new option group starts without -i: it writes to standard output.
    dir.write("u.txt", "u \n");
    dir.write("v.txt", "v \n");
    r = run_in(dir, {"-i", "-z", "u.txt", "-d", "v.txt"});
    expect_run(r, {"v \r\n", "", 0});
    EXPECT_EQ("u\r\n", dir.read("u.txt"));
    EXPECT_EQ("v \n", dir.read("v.txt"));
}

TEST(InPlace, NamesWithWildcardsBackslashesBlanksAndDots) {
    TempDir dir;
    const std::vector<std::string> names = {"a*b.txt", "q?.txt", "back\\slash.txt", "with blank.txt", "axxb.txt"};
    for (const std::string& name : names)
        dir.write(name, name + " \n");
    dir.write(".hidden.txt", "hidden \n");

    // Each file is rewritten from its own bytes, whatever its name holds.
    RunResult r = run_in(dir, {"-i", "-z", "*.txt"});
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    for (const std::string& name : names)
        EXPECT_EQ(name + "\r\n", dir.read(name)) << name;
    EXPECT_EQ("hidden \n", dir.read(".hidden.txt"));

    // A dot-file only with -h.
    r = run_in(dir, {"-h", "-i", "-z", "*.txt"});
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("hidden\r\n", dir.read(".hidden.txt"));
    std::vector<std::string> expected = names;
    expected.push_back(".hidden.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, tree(dir));
}

// Names that a shell or a line-based tool would take apart: a line feed in
// a file's and a directory's name, bytes that are no Shift-JIS (a lone lead
// byte, 0x80, 0xFF), leading dashes and names that read as options. -s -i
// rewrites each, its trace names each byte for byte, and after "--" they are
// file arguments, not options.
TEST(InPlace, NamesWithLineFeedsInvalidBytesAndLeadingDashes) {
    const std::vector<std::string> names = {"new\nline.txt", "bad\x80\xff.txt", "lead\x81.txt", "-dash.txt", "--",
                                            "-i",            "sub\ndir/-x.txt"};
    TempDir dir;
    make_directory(dir, "sub\ndir");
    for (const std::string& name : names)
        dir.write(name, hex(name) + "  \n");
    const RunResult r = run_in(dir, {"-v", "-s", "-i", "-z", "*"});
    EXPECT_EQ(0, r.status) << r.err;
    for (const std::string& name : names) {
        const size_t slash = name.find('/');
        const std::string shown = slash == std::string::npos ? name : name.substr(slash + 1);
        EXPECT_EQ(hex(name) + "\r\n", dir.read(name)) << hex(name);
        EXPECT_NE(std::string::npos, r.err.find("\nrewritten:" + shown + "\n")) << hex(name) << "\n" << r.err;
    }
    std::vector<std::string> all = {"sub\ndir/"};
    all.insert(all.end(), names.begin(), names.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, tree(dir));

    for (const std::string& name : names)
        dir.write(name, "again  \n");
    expect_run(run_in(dir, {"-i", "-z", "--", "-dash.txt", "--", "-i", "sub\ndir/-x.txt"}), {"", "", 0});
    for (const char* name : {"-dash.txt", "--", "-i", "sub\ndir/-x.txt"})
        EXPECT_EQ("again\r\n", dir.read(name)) << name;
    EXPECT_EQ("again  \n", dir.read("new\nline.txt"));
}

TEST(InPlace, SymbolicLinksAreNeverRewrittenThrough) {
    // Links to files inside the tree and outside it, and to a directory:
    // none is followed, each file link is named, and the status stays 0.
    TempDir dir;
    make_directory(dir, "work");
    make_directory(dir, "work/sub");
    make_directory(dir, "outside");
    dir.write("outside/victim.conf", "victim  \n");
    dir.write("outside/in-dir.txt", "far  \n");
    dir.write("work/a.txt", "a\n");
    ASSERT_EQ(0, ::symlink("a.txt", dir.file("work/b.txt").c_str()));
    ASSERT_EQ(0, ::symlink("../outside/victim.conf", dir.file("work/link.txt").c_str()));
    ASSERT_EQ(0, ::symlink("../../outside/victim.conf", dir.file("work/sub/notes.txt").c_str()));
    ASSERT_EQ(0, ::symlink("../outside", dir.file("work/dir-link").c_str()));
    make_old(dir, "outside/victim.conf");
    make_old(dir, "outside/in-dir.txt");

    RunResult r = run_in(dir, {"-s", "-i.bak", "-z", "-x", "a", "aa", "work/*.txt"});
    EXPECT_EQ("velm: passed over, a symbolic link: work/b.txt\n"
              "velm: passed over, a symbolic link: work/link.txt\n"
              "velm: passed over, a symbolic link: work/sub/notes.txt\n",
              r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("aa\r\n", dir.read("work/a.txt"));
    EXPECT_EQ("a\n", dir.read("work/a.txt.bak"));
    EXPECT_EQ("victim  \n", dir.read("outside/victim.conf"));
    EXPECT_EQ("far  \n", dir.read("outside/in-dir.txt"));
    EXPECT_EQ(1000000000, mtime_of(dir, "outside/victim.conf"));
    EXPECT_EQ(1000000000, mtime_of(dir, "outside/in-dir.txt"));
    EXPECT_EQ((std::vector<std::string>{"outside/", "outside/in-dir.txt", "outside/victim.conf", "work/",
                                        "work/a.txt", "work/a.txt.bak", "work/b.txt@", "work/dir-link@",
                                        "work/link.txt@", "work/sub/", "work/sub/notes.txt@"}),
              tree(dir));

    // Named directly, a link is passed over the same way; named twice in one
    // group, a file is still filtered once; a new group filters it again.
    r = run_in(dir, {"-i", "-x", "a", "aa", "work/a.txt", "work/b.txt", "work/a.txt", "-i", "-z", "work/a.txt"});
    EXPECT_EQ("velm: passed over, a symbolic link: work/b.txt\n", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("aaaa\r\n", dir.read("work/a.txt"));
    EXPECT_EQ("victim  \n", dir.read("outside/victim.conf"));
}

TEST(InPlace, LfKeepsAUnixTreeUnixAndCleanFilesUntouched) {
    TempDir dir;
    make_directory(dir, "sub");
    dir.write("clean.txt", "one\ntwo\n");
    dir.write("dirty.txt", "one  \ntwo\t \n");
    dir.write("dos.txt", "d  \r\ne\r\n");
    dir.write("bare.txt", "a\rb\n");
    dir.write("sub/clean.txt", "x\n\ny\n");
    dir.write("sub/deep.txt", "x \n");
    dir.write("tail.txt", "one\ntwo\n \t");  // its new text is the old one cut short
    make_old(dir, "clean.txt");
    make_old(dir, "sub/clean.txt");
    make_old(dir, "bare.txt");
    const std::vector<std::string> names = tree(dir);

    RunResult r = run_in(dir, {"-s", "-i", "--lf", "-z", "*.txt"});
    expect_run(r, {"", "", 0});
    EXPECT_EQ("one\ntwo\n", dir.read("clean.txt"));
    EXPECT_EQ("x\n\ny\n", dir.read("sub/clean.txt"));
    EXPECT_EQ(1000000000, mtime_of(dir, "clean.txt"));
    EXPECT_EQ(1000000000, mtime_of(dir, "sub/clean.txt"));
    EXPECT_EQ("one\ntwo\n", dir.read("dirty.txt"));
    EXPECT_EQ("d\ne\n", dir.read("dos.txt"));
    EXPECT_EQ("a\rb\n", dir.read("bare.txt"));
    EXPECT_EQ(1000000000, mtime_of(dir, "bare.txt"));
    EXPECT_EQ("x\n", dir.read("sub/deep.txt"));
    EXPECT_EQ("one\ntwo\n", dir.read("tail.txt"));
    EXPECT_EQ(names, tree(dir));

    // Run again, every file is clean: nothing is written, each is traced so.
    make_old(dir, "dirty.txt");
    r = run_in(dir, {"-v", "-s", "-i", "--lf", "-z", "*.txt"});
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.err.find("LF Line End\n")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("rewritten:")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("unchanged:dirty.txt\n")) << r.err;
    EXPECT_EQ(1000000000, mtime_of(dir, "dirty.txt"));
}

TEST(InPlace, KeptLineEndsRewriteOnlyTheDirtyFilesOfAMixedTree) {
    // Each file keeps the line ends of its first line: a clean file in LF or
    // in CR LF is left as it is, bytes and time, at every thread count; a
    // file whose later lines end otherwise than its first is made one kind.
    // The large ones, several MiB, are filtered by the threads.
    std::string big;
    for (int i = 0; big.size() < 6u * 1024 * 1024; ++i)
        big += "line " + std::to_string(i) + " of the tree\n";
    std::string big_crlf;
    for (size_t from = 0, lf; (lf = big.find('\n', from)) != std::string::npos; from = lf + 1)
        big_crlf += big.substr(from, lf - from) + "\r\n";
    std::string big_dirty;
    for (size_t from = 0, lf, n = 0; (lf = big.find('\n', from)) != std::string::npos; from = lf + 1, ++n)
        big_dirty += big.substr(from, lf - from) + (n % 2 == 0 ? "\n" : " \r\n");
    struct File {
        const char* name;
        std::string text;
        std::string after;  // empty: left as it is
    };
    const File files[] = {
        {"lf.txt", "one\ntwo\n", ""},
        {"crlf.txt", "one\r\ntwo\r\n", ""},
        {"none.txt", "one", ""},
        {"sub/lf.txt", "\nx\n", ""},
        {"dirty_lf.txt", "one \ntwo\n", "one\ntwo\n"},
        {"dirty_crlf.txt", "one\r\ntwo\t\r\n", "one\r\ntwo\r\n"},
        {"sub/mixed.txt", "one\ntwo\r\nthree\r\n", "one\ntwo\nthree\n"},
        {"mixed_crlf.txt", "one\r\ntwo\n", "one\r\ntwo\r\n"},
        {"big_lf.txt", big, ""},
        {"big_crlf.txt", big_crlf, ""},
        {"big_dirty.txt", big_dirty, big},
    };
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
        TempDir dir;
        make_directory(dir, "sub");
        for (const File& f : files) {
            dir.write(f.name, f.text);
            make_old(dir, f.name);
        }
        const std::vector<std::string> names = tree(dir);
        const RunResult r = run_in(dir, {jobs, "-v", "-s", "-i", "--line-ends=keep", "-z", "*.txt"});
        EXPECT_EQ(0, r.status) << jobs;
        EXPECT_NE(std::string::npos, r.err.find("Keep Line End\n")) << r.err;
        for (const File& f : files) {
            const std::string name = f.name;
            const std::string bare = name.substr(name.find('/') + 1);
            const bool clean = f.after.empty();
            EXPECT_TRUE(dir.read(f.name) == (clean ? f.text : f.after)) << jobs << " " << f.name;
            if (clean) {
                EXPECT_EQ(1000000000, mtime_of(dir, f.name)) << jobs << " " << f.name;
            }
            EXPECT_NE(std::string::npos, r.err.find((clean ? "unchanged:" : "rewritten:") + bare + "\n"))
                << jobs << " " << f.name << "\n" << r.err;
        }
        EXPECT_EQ(names, tree(dir)) << jobs;
    }
}

TEST(InPlace, BackupsAreNeverInputs) {
    TempDir dir;
    make_directory(dir, "sub");
    dir.write("a.txt", "a  \n");
    dir.write("a.txt.bak", "older\n");
    dir.write("sub/b.txt", "b  \n");
    dir.write("sub/lone.bak", "lone  \n");

    RunResult r = run_in(dir, {"-s", "-i.bak", "-z", "*"});
    expect_run(r, {"", "", 0});
    EXPECT_EQ("a\r\n", dir.read("a.txt"));
    EXPECT_EQ("a  \n", dir.read("a.txt.bak"));
    EXPECT_EQ("b\r\n", dir.read("sub/b.txt"));
    EXPECT_EQ("b  \n", dir.read("sub/b.txt.bak"));
    EXPECT_EQ("lone  \n", dir.read("sub/lone.bak"));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "a.txt.bak", "sub/", "sub/b.txt", "sub/b.txt.bak",
                                        "sub/lone.bak"}),
              tree(dir));

    // A second run keeps the backups of the first as they are, and says why.
    dir.write("a.txt", "again  \n");
    r = run_in(dir, {"-v", "-i.bak", "-z", "*"});
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.err.find("passed over, a backup:a.txt.bak\n")) << r.err;
    EXPECT_EQ("again\r\n", dir.read("a.txt"));
    EXPECT_EQ("again  \n", dir.read("a.txt.bak"));
    EXPECT_FALSE(dir.exists("a.txt.bak.bak"));
}

/// Every name below the directory with its bytes and modification time, to
/// see that a run wrote nothing.
std::vector<std::string> snapshot(const TempDir& dir)
{
    std::vector<std::string> state;
    for (const std::string& name : tree(dir)) {
        std::string line = name;
        if (name.back() != '/' && name.back() != '@')
            line += " " + dir.read(name) + " " + std::to_string(mtime_of(dir, name));
        state.push_back(line);
    }
    return state;
}

bool have_strace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

/// What runs a command under strace: the leak checker of a sanitizer build
/// does not work under a tracer, and is left out of the traced run.
const char kTraced[] = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace ";

TEST(InPlace, DryRunNamesWhatARealRunRewritesAndWritesNothing) {
    TempDir dir;
    make_directory(dir, "sub");
    dir.write("a.txt", "a  \n");
    dir.write("clean.txt", "clean\r\n");
    dir.write("ro.txt", "ro  \n");
    set_mode(dir, "ro.txt", 0444);
    dir.write("two.txt", "two  \n");
    ASSERT_EQ(0, ::link(dir.file("two.txt").c_str(), dir.file("second.dat").c_str()));
    ASSERT_EQ(0, ::symlink("a.txt", dir.file("link.txt").c_str()));
    dir.write("sub/b.txt", "b  \n");
    dir.write("sub/b.txt~", "old  \n");
    for (const char* name : {"a.txt", "clean.txt", "ro.txt", "two.txt", "sub/b.txt", "sub/b.txt~"})
        make_old(dir, name);
    const std::vector<std::string> before = snapshot(dir);
    const std::string refusals = "velm: passed over, a symbolic link: link.txt\n"
                                 "velm: not rewritten, read-only: ro.txt\n"
                                 "velm: not rewritten, has other links: two.txt\n";

    // --dry-run anywhere, after the last file argument too.
    RunResult dry = run_in(dir, {"-s", "-i~", "-z", "*.txt*", "--dry-run"});
    expect_run(dry, {"would rewrite: a.txt\nwould rewrite: sub/b.txt\n", refusals, 2});
    EXPECT_EQ(before, snapshot(dir));

    if (have_strace()) {
        // No new file is made, not even for a moment.
        const std::string log = dir.file("../trace-" + std::to_string(::getpid()));
        const std::string command = "cd '" + dir.path() + "' && " + kTraced + "-o '" + log +
                                    "' -e trace=%file,%desc '" + velm_binary() +
                                    "' --dry-run -s -i~ -z '*.txt*' >/dev/null 2>&1";
        EXPECT_EQ(2, WEXITSTATUS(std::system(command.c_str())));
        const std::string trace = "\n" + read_file(log);
        ::unlink(log.c_str());
        EXPECT_NE(std::string::npos, trace.find("\"a.txt\"")) << "the trace holds no open of a.txt";
        for (const char* made : {".velm-", "O_CREAT", "\nlink(", "\nlinkat(", "\nrename", "\nunlink", "\nfchmod"})
            EXPECT_EQ(std::string::npos, trace.find(made)) << made;
        EXPECT_EQ(before, snapshot(dir));
    }

    // The real run rewrites exactly those, with the same messages and status.
    RunResult real = run_in(dir, {"-s", "-i~", "-z", "*.txt*"});
    expect_run(real, {"", refusals, 2});
    EXPECT_EQ("a\r\n", dir.read("a.txt"));
    EXPECT_EQ("b\r\n", dir.read("sub/b.txt"));
    EXPECT_EQ("a  \n", dir.read("a.txt~"));
    EXPECT_EQ("b  \n", dir.read("sub/b.txt~"));
    EXPECT_EQ("ro  \n", dir.read("ro.txt"));
    EXPECT_EQ("two  \n", dir.read("two.txt"));
    EXPECT_EQ(1000000000, mtime_of(dir, "clean.txt"));

    // After it, a dry run has nothing left to name.
    dry = run_in(dir, {"--dry-run", "-s", "-i~", "-z", "*.txt"});
    expect_run(dry, {"", refusals, 2});
}

TEST(InPlace, DryRunWithoutInPlaceIsRefusedAndRunsNothing) {
    TempDir dir;
    dir.write("a.txt", "a  \n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--dry-run", "-z", "a.txt"}, {"-z", "-oout.txt", "a.txt", "--dry-run"},
          {"-e", "a.txt", "--dry-run", "-z", "-oout.txt", "a.txt"}}) {
        expect_run(run_in(dir, args), {"", "velm: --dry-run needs -i\n", 1}, describe_args(args));
        EXPECT_FALSE(dir.exists("out.txt")) << describe_args(args);
    }
    // A string or a name spelt like it is no option.
    expect_run(run_in(dir, {"-x", "--dry-run", "b", "-i", "a.txt"}), {"", "", 0});
    EXPECT_EQ("a  \r\n", dir.read("a.txt"));
}

/// The system calls strace can stop a rewrite at: the calls of the run of
/// velm (a shell command run in dir, which holds f.txt) from the open of
/// f.txt on, each with its count so far among the calls of its name. The
/// memory calls a sanitizer build adds in numbers change no name and are
/// left out.
std::vector<std::pair<std::string, int>> rewrite_steps(const TempDir& dir, const std::string& velm)
{
    const std::string log = dir.file("../calls-" + std::to_string(::getpid()));
    EXPECT_EQ(0, std::system(("cd '" + dir.path() + "' && " + kTraced + "-f -o '" + log + "' " + velm).c_str()));
    const std::string calls = read_file(log);
    ::unlink(log.c_str());
    static const std::set<std::string> rewrite_calls = {
        "openat", "open", "close", "read", "write", "fstat", "newfstatat", "fchown", "fchmod", "fsync",
        "unlink", "unlinkat", "link", "linkat", "rename", "renameat", "renameat2", "fcntl",
        "rt_sigprocmask", "faccessat", "faccessat2", "fchdir", "clone", "clone3"};
    std::vector<std::pair<std::string, int>> steps;
    std::map<std::string, int> seen;
    bool opened = false;
    size_t at = 0;
    while (at < calls.size()) {
        const size_t end = calls.find('\n', at);
        std::string line = calls.substr(at, end - at);
        at = end == std::string::npos ? calls.size() : end + 1;
        // -f puts the thread's id first.
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            line.erase(0, line.find_first_not_of(' ', line.find(' ')));
        const size_t paren = line.find('(');
        if (paren == std::string::npos || line.compare(0, 3, "+++") == 0 || line.compare(0, 1, "<") == 0)
            continue;
        const std::string call = line.substr(0, paren);
        const int count = ++seen[call];
        opened = opened || ((call == "openat" || call == "open") && line.find("\"f.txt\"") != std::string::npos);
        if (opened && rewrite_calls.count(call) != 0)
            steps.emplace_back(call, count);
    }
    return steps;
}

/// A run of velm, in a directory of its own holding f.txt, that strace sends
/// a signal at one step.
struct SignalledRun {
    std::string what;
    std::string signal_name;
    std::unique_ptr<TempDir> dir;
    std::string command;  ///< the shell command of the run, to run it again
    std::future<int> status;
};

/// Starts one run per step and signal (several at a time) and returns them
/// all ended: the first signals_at_every_step signals at every step, the
/// others at the steps that name files.
std::vector<SignalledRun> signal_at_steps(const std::string& old_text, const std::string& velm, const std::string& suffix,
                                          const std::vector<std::pair<std::string, int>>& steps,
                                          const std::vector<std::string>& signals, size_t signals_at_every_step)
{
    std::vector<SignalledRun> runs;
    for (size_t i = 0; i < signals.size(); ++i) {
        const std::string& signal_name = signals[i];
        for (const auto& step : steps) {
            const bool names_a_file = step.first == "linkat" || step.first == "rename" ||
                                      step.first == "unlink" || step.first == "openat";
            if (i >= signals_at_every_step && !names_a_file)
                continue;
            SignalledRun run;
            run.what = signal_name + " at " + step.first + " #" + std::to_string(step.second) + " with -i" + suffix;
            run.signal_name = signal_name;
            run.dir.reset(new TempDir);
            run.dir->write("f.txt", old_text);
            runs.push_back(std::move(run));
            // No core file of SIGQUIT among the names.
            const std::string command = "ulimit -c 0; cd '" + runs.back().dir->path() + "' && " + kTraced +
                                        "-f -o /dev/null -e inject=" + step.first + ":signal=" + signal_name +
                                        ":when=" + std::to_string(step.second) + " " + velm;
            runs.back().command = command;
            runs.back().status = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
            if (runs.size() % 6 == 0)
                runs[runs.size() - 6].status.wait();
        }
    }
    for (SignalledRun& run : runs)
        run.status.wait();
    return runs;
}

// A signal at any step of a rewrite, with and without a backup: the run
// leaves the file whole (old or new), a backup only of the old text, and no
// name of its own. strace stops the program at each system call after the
// file is opened in turn and sends the signal there: TERM, INT, HUP and QUIT
// at every one, the others at those that name files.
TEST(InPlace, ASignalAtAnyStepLeavesNoNameBehind) {
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed (.ci/run installs it)";
    const std::string old_text = "a  \n";
    const std::string new_text = "a\r\n";
    for (const char* suffix : {"", ".bak"}) {
        TempDir dir;
        dir.write("f.txt", old_text);
        const std::string velm = "'" + velm_binary() + "' -i" + suffix + " -z f.txt >/dev/null 2>&1";
        const std::vector<std::pair<std::string, int>> steps = rewrite_steps(dir, velm);
        ASSERT_EQ(new_text, dir.read("f.txt"));
        ASSERT_GT(steps.size(), 10u);
        for (const SignalledRun& run :
             signal_at_steps(old_text, velm, suffix, steps,
                             {"SIGTERM", "SIGINT", "SIGHUP", "SIGQUIT", "SIGUSR1", "SIGALRM", "SIGXCPU"}, 4)) {
            const TempDir& dir = *run.dir;
            const std::string text = dir.read("f.txt");
            EXPECT_TRUE(text == old_text || text == new_text) << run.what << ": " << hex(text);
            std::vector<std::string> allowed = {"f.txt"};
            if (*suffix != '\0')
                allowed.push_back(std::string("f.txt") + suffix);
            for (const std::string& name : tree(dir))
                EXPECT_NE(allowed.end(), std::find(allowed.begin(), allowed.end(), name)) << run.what << ": " << name;
            if (*suffix != '\0' && dir.exists(std::string("f.txt") + suffix)) {
                EXPECT_EQ(old_text, dir.read(std::string("f.txt") + suffix)) << run.what;
            }
        }
    }
}

// SIGKILL cannot be caught, so its names cannot be removed: at any step of a
// rewrite it leaves the file whole under its name (old or new), a backup only
// of the old text, and beside them at most one .velm- name, the new text or
// a second name of the old. With a backup, from the moment the name for the
// old text's second name is reserved (an empty file) to the moment that name
// becomes the backup's, the new file stands beside it too: two names, the
// new text and the empty reservation or the old text.
TEST(InPlace, SigkillAtAnyStepLeavesTheFileWholeAndOneTemporaryNameTwoWithABackup) {
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed (.ci/run installs it)";
    const std::string old_text = "a  \n";
    const std::string new_text = "a\r\n";
    for (const char* suffix : {"", ".bak"}) {
        TempDir dir;
        dir.write("f.txt", old_text);
        const std::string velm = "'" + velm_binary() + "' -i" + suffix + " -z f.txt >/dev/null 2>&1";
        const std::vector<std::pair<std::string, int>> steps = rewrite_steps(dir, velm);
        ASSERT_GT(steps.size(), 10u);
        int left = 0;
        for (const SignalledRun& run : signal_at_steps(old_text, velm, suffix, steps, {"SIGKILL"}, 1)) {
            const TempDir& dir = *run.dir;
            const std::string text = dir.read("f.txt");
            EXPECT_TRUE(text == old_text || text == new_text) << run.what << ": " << hex(text);
            std::multiset<std::string> temporary;
            for (const std::string& name : tree(dir)) {
                if (name.compare(0, 6, ".velm-") == 0)
                    temporary.insert(dir.read(name));
                else
                    EXPECT_TRUE(name == "f.txt" || name == std::string("f.txt") + suffix) << run.what << ": " << name;
            }
            left += static_cast<int>(temporary.size());
            for (const std::string& held : temporary)
                EXPECT_TRUE(held.empty() || held == old_text || held == new_text) << run.what << ": " << hex(held);
            if (*suffix == '\0' || temporary.size() < 2) {
                EXPECT_LE(temporary.size(), 1u) << run.what;
            } else {
                EXPECT_EQ(2u, temporary.size()) << run.what;
                EXPECT_EQ(1u, temporary.count(new_text)) << run.what;
                EXPECT_EQ(text, old_text) << run.what;
            }
            if (*suffix != '\0' && dir.exists(std::string("f.txt") + suffix)) {
                EXPECT_EQ(old_text, dir.read(std::string("f.txt") + suffix)) << run.what;
            }
        }
        // Some steps come while a temporary name stands: the test sees them.
        EXPECT_GT(left, 0) << suffix;
    }
}

// The same signals at --jobs=15, on a file large enough for the threads to
// take over: at a write early, halfway and late, while the threads start and
// at the rename, the run ends by the signal with the file whole and no name
// of its own left.
TEST(InPlace, ASignalWhileThreadsRewriteALargeFileLeavesNoNameBehind) {
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed (.ci/run installs it)";
    std::string old_text;
    for (int i = 0; old_text.size() < (8u << 20); ++i)
        old_text += "line " + std::to_string(i) + " of text with spaces   \n";
    std::string new_text;
    for (size_t at = 0; at < old_text.size();) {
        const size_t end = old_text.find('\n', at);
        new_text += old_text.substr(at, old_text.find_last_not_of(' ', end - 1) + 1 - at) + "\r\n";
        at = end + 1;
    }
    std::replace(new_text.begin(), new_text.end(), 'e', 'E');
    // Enough work in every line that the threads are worth their start.
    const std::string velm = "'" + velm_binary() + "' --jobs=15 -i -z -x e E f.txt >/dev/null 2>&1";
    TempDir dir;
    dir.write("f.txt", old_text);
    const std::vector<std::pair<std::string, int>> all = rewrite_steps(dir, velm);
    ASSERT_EQ(new_text, dir.read("f.txt"));
    std::vector<std::pair<std::string, int>> writes, threads, renames;
    for (const auto& step : all) {
        if (step.first == "write")
            writes.push_back(step);
        if (step.first == "clone" || step.first == "clone3")
            threads.push_back(step);
        if (step.first == "rename" || step.first == "renameat" || step.first == "renameat2")
            renames.push_back(step);
    }
    ASSERT_GT(writes.size(), 20u);
    ASSERT_EQ(1u, renames.size());
    std::vector<std::pair<std::string, int>> steps = {writes[1], writes[writes.size() / 2], writes[writes.size() - 2],
                                                      renames[0]};
    // Whether the threads take over is measured as the run goes, so a loaded
    // machine may keep a run in one thread: the start of a thread is a step
    // where the traced run had one, and a run that never comes to its step
    // ends well with the new text.
    if (!threads.empty())
        steps.push_back(threads[threads.size() / 2]);
    const std::map<std::string, int> numbers = {
        {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
    for (SignalledRun& run : signal_at_steps(old_text, velm, "", steps, {"SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"}, 4)) {
        // The shell says a signal ended its command by the status 128 + N.
        int wstatus = run.status.get();
        // Whether and how many threads start is the loop's own measure of
        // its speed, which a machine loaded by the other runs changes: a run
        // that ended without ever coming to its step is run again, alone.
        for (int again = 0; again < 8 && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0; ++again) {
            run.dir->write("f.txt", old_text);
            wstatus = std::system(run.command.c_str());
        }
        const bool signalled = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 128 + numbers.at(run.signal_name);
        const bool ended_well = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
        EXPECT_TRUE(signalled || ended_well) << run.what << ": " << wstatus;
        if (ended_well) {
            EXPECT_EQ(new_text.size(), run.dir->read("f.txt").size()) << run.what;
        }
        const std::string text = run.dir->read("f.txt");
        EXPECT_TRUE(text == old_text || text == new_text) << run.what << ": " << text.size() << " bytes";
        EXPECT_EQ(std::vector<std::string>{"f.txt"}, tree(*run.dir)) << run.what;
    }
}

// Under nohup a hangup must not end an in-place run: a signal that was
// ignored when the run began stays ignored, though the rewrite handles it
// otherwise. strace sends SIGHUP while the new file is written (at its
// fsync); started as it comes, the same run ends there, and leaves the
// original as it was.
TEST(InPlace, AHangupUnderNohupDoesNotEndTheRewrite) {
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed (.ci/run installs it)";
    for (const bool under_nohup : {false, true}) {
        const std::string what = under_nohup ? "under nohup" : "SIGHUP as it comes";
        TempDir dir;
        TempDir io;
        dir.write("f.txt", "a  \n");
        const std::string command = "cd '" + dir.path() + "' && " + (under_nohup ? "nohup " : "") + "env " +
                                    kTraced + "-o /dev/null -e inject=fsync:signal=SIGHUP '" + velm_binary() +
                                    "' -i -z f.txt </dev/null >'" + io.file("out") + "' 2>'" + io.file("err") + "'";
        const int wstatus = std::system(command.c_str());
        const int status = WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus) : WEXITSTATUS(wstatus);
        const RunResult r = result_of(status, io.read("out"), io.read("err"));
        if (under_nohup) {
            expect_run(r, {"", "", 0}, what);
            EXPECT_EQ("a\r\n", dir.read("f.txt")) << what;
        } else {
            EXPECT_EQ(128 + SIGHUP, r.status) << what;
            EXPECT_EQ("a  \n", dir.read("f.txt")) << what;
        }
        EXPECT_EQ(std::vector<std::string>{"f.txt"}, tree(dir)) << what;
    }
}

// The reproduction of a lost line, through the built binary: a writer that
// opened the file before the rename writes to it after, while velm is held
// just after its rename (strace delays the call's return). The line is kept
// beside the file and said; before, it was lost with status 0. Only strace
// can hold the program there.
TEST(InPlace, ALineAppendedDuringTheRenameIsKeptBesideTheFile) {
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed (.ci/run installs it)";
    for (const char* suffix : {"", ".bak"}) {
        TempDir dir;
        TempDir io;
        dir.write("f.txt", "old line   \n");
        struct stat before;
        ASSERT_EQ(0, ::stat(dir.file("f.txt").c_str(), &before));
        const int writer = ::open(dir.file("f.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        const std::string command = "cd '" + dir.path() + "' && " + kTraced +
                                    "-o /dev/null -e trace=rename,renameat,renameat2 -e "
                                    "inject=rename,renameat,renameat2:delay_exit=500000 '" +
                                    velm_binary() + "' -i" + suffix + " -z f.txt >'" + io.file("out") + "' 2>'" +
                                    io.file("err") + "'";
        std::future<int> run = std::async(std::launch::async, [&] { return std::system(command.c_str()); });
        // The new file has the name once the name leads to another file.
        bool renamed = false;
        while (!renamed && run.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            struct stat now;
            renamed = ::stat(dir.file("f.txt").c_str(), &now) == 0 && now.st_ino != before.st_ino;
        }
        EXPECT_TRUE(renamed) << suffix;
        EXPECT_EQ(14, ::write(writer, "appended line\n", 14));
        ::close(writer);
        const int wstatus = run.get();
        expect_run(result_of(WEXITSTATUS(wstatus), io.read("out"), io.read("err")),
                   {"", "velm: f.txt grew while it was rewritten; the 14 bytes added are kept in f.txt.velm-added\n", 2},
                   suffix);
        EXPECT_EQ("old line\r\n", dir.read("f.txt")) << suffix;
        EXPECT_EQ("appended line\n", dir.read("f.txt.velm-added")) << suffix;
        std::vector<std::string> names = {"f.txt", "f.txt.velm-added"};
        if (*suffix != '\0')
            names.insert(names.begin() + 1, "f.txt.bak");
        EXPECT_EQ(names, tree(dir)) << suffix;
    }
}

// Three -i runs without backups over the same files at once, round after
// round: whichever rename comes last, each file holds the new text whole,
// no other name is left, and the only thing a run may say is that a file
// changed while it rewrote it (another run took its name meanwhile).
TEST(InPlace, ThreeRunsAtOnceLeaveEveryFileWholeAndNoNameBehind) {
    std::string old_text, new_text;
    for (int i = 0; i < 300; ++i) {
        old_text += "line " + std::to_string(i) + "  \n";
        new_text += "line " + std::to_string(i) + "\r\n";
    }
    for (int round = 0; round < 4; ++round) {
        TempDir dir;
        std::vector<std::string> names;
        for (int i = 0; i < 60; ++i) {
            names.push_back("f" + std::to_string(100 + i) + ".txt");
            dir.write(names.back(), old_text);
        }
        std::vector<std::future<RunResult>> runs;
        for (int r = 0; r < 3; ++r)
            runs.push_back(std::async(std::launch::async, [&dir] { return run_in(dir, {"-i", "-z", "*.txt"}); }));
        for (std::future<RunResult>& run : runs) {
            const RunResult r = run.get();
            size_t at = 0;
            while (at < r.err.size()) {
                const size_t end = r.err.find('\n', at);
                const std::string line = r.err.substr(at, end - at);
                at = end == std::string::npos ? r.err.size() : end + 1;
                const std::string start = "velm: cannot rewrite ", end_said = ": it changed while being rewritten";
                const bool said_changed = line.size() > start.size() + end_said.size() &&
                                          line.compare(0, start.size(), start) == 0 &&
                                          line.compare(line.size() - end_said.size(), end_said.size(), end_said) == 0;
                EXPECT_TRUE(said_changed) << "round " << round << ": " << line;
            }
            EXPECT_EQ(r.err.empty() ? 0 : 2, r.status) << "round " << round << ": " << r.err;
        }
        for (const std::string& name : names)
            EXPECT_EQ(new_text, dir.read(name)) << "round " << round << ": " << name;
        EXPECT_EQ(names, tree(dir)) << "round " << round;
    }
}

// Chains drawn from a seed, each rewriting copies of one multi-MiB file in
// place at one, four and fifteen threads: every copy comes out byte for byte
// alike, with the same messages and status. Whether the threads take over is
// measured as each run goes; the comparison holds either way.
TEST(InPlace, ChainsDrawnFromASeedRewriteAlikeAtEveryThreadCount) {
    std::mt19937 random(20270104);
    // Text as -i takes it: no NUL nor other control codes than these.
    const char special[] = {'\x1a', '\x1b', '\b', '\t', ' ', ' ', '\r', '\xb1', '\xdf'};
    std::string input;
    while (input.size() < 6000000) {
        std::string line;
        for (size_t n = random() % 120; n > 0; --n)
            line += random() % 6 == 0 ? special[random() % sizeof special] : static_cast<char>('c' + random() % 20);
        input += line + (random() % 5 == 0 ? "\n" : "\r\n");
    }
    const std::vector<std::string> steps = {"-e", "-b", "-c", "-l", "-m", "-d4", "-t8", "-j", "-z", "-a",
                                            "-w60", "-C70", "-R70", "-k", "-W40", "-x", "-D"};
    TempDir dir;
    dir.write("dict.txt", "cd XY\nef \\x82\\xa0\ngh\n");
    for (int round = 0; round < 6; ++round) {
        std::vector<std::string> chain;
        for (size_t n = 1 + random() % 4; n > 0; --n) {
            const std::string& step = steps[random() % steps.size()];
            chain.push_back(step);
            if (step == "-x")
                chain.insert(chain.end(), {"dc", "\\x1b["});
            if (step == "-D")
                chain.push_back(dir.file("dict.txt"));
        }
        std::string what;
        for (const std::string& step : chain)
            what += step + " ";
        std::vector<RunResult> results;
        std::vector<std::string> texts;
        for (const std::string jobs : {"1", "4", "15"}) {
            // The same name in a directory of each, so that the messages match.
            const TempDir copy;
            copy.write("f.txt", input);
            Invocation how;
            how.cwd = copy.path();
            how.args = {"--jobs=" + jobs, "-i"};
            how.args.insert(how.args.end(), chain.begin(), chain.end());
            how.args.push_back("f.txt");
            results.push_back(run_velm(how));
            texts.push_back(copy.read("f.txt"));
        }
        for (size_t i = 1; i < results.size(); ++i) {
            EXPECT_TRUE(texts[0] == texts[i]) << what << "thread count #" << i;
            EXPECT_EQ(results[0].err, results[i].err) << what;
            EXPECT_EQ(results[0].status, results[i].status) << what;
        }
        // Every chain drawn changes the file, and -i takes it for text.
        EXPECT_TRUE(texts[0] != input) << what << results[0].err;
        EXPECT_EQ("", results[0].err) << what;
    }
}

TEST(InPlace, ReadOnlyAndMultiplyLinkedFilesAreNotRewritten) {
    TempDir dir;
    dir.write("a.txt", "a \n");
    dir.write("ro.txt", "ro \n");
    set_mode(dir, "ro.txt", 0444);
    dir.write("two.txt", "two \n");
    ASSERT_EQ(0, ::link(dir.file("two.txt").c_str(), dir.file("second.dat").c_str()));
    dir.write("z.txt", "z \n");

    RunResult r = run_in(dir, {"-i", "-z", "*.txt"});
    EXPECT_EQ("velm: not rewritten, read-only: ro.txt\nvelm: not rewritten, has other links: two.txt\n", r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("a\r\n", dir.read("a.txt"));
    EXPECT_EQ("ro \n", dir.read("ro.txt"));
    EXPECT_EQ(0444u, mode_of(dir.file("ro.txt")));
    EXPECT_EQ("two \n", dir.read("two.txt"));
    EXPECT_EQ("two \n", dir.read("second.dat"));
    EXPECT_EQ("z\r\n", dir.read("z.txt"));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "ro.txt", "second.dat", "two.txt", "z.txt"}), tree(dir));

    // Found in sub-directories, each is named by its path: two files of one
    // name are two messages a user can tell apart.
    TempDir deep;
    make_directory(deep, "a");
    make_directory(deep, "b");
    for (const char* name : {"a/notes.txt", "b/notes.txt"}) {
        deep.write(name, "n \n");
        set_mode(deep, name, 0444);
    }
    r = run_in(deep, {"-s", "-i", "-z", "*.txt"});
    EXPECT_EQ("velm: not rewritten, read-only: a/notes.txt\nvelm: not rewritten, read-only: b/notes.txt\n", r.err);
    EXPECT_EQ(2, r.status);
}

TEST(InPlace, NameThatFindsNothingIsReportedAndTheGroupGoesOn) {
    TempDir dir;
    dir.write("a.txt", "a \n");
    RunResult r = run_in(dir, {"-i", "-z", "missing.txt", "*.none", "a.txt"});
    EXPECT_EQ("velm: no input file found: missing.txt\n", r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("a\r\n", dir.read("a.txt"));
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, tree(dir));
}

TEST(InPlace, WriteThatFailsLeavesTheOriginal) {
    // The files the run may write are limited to 64 KiB: the new file of
    // big.txt passes it (every LF becomes CR LF), that of small.txt does not.
    // Regression: with SIGXFSZ as a shell leaves it, the signal ended the
    // run at the limit, said nothing and left the new file behind.
    for (const bool signal_ignored : {false, true}) {
        TempDir dir;
        std::string big;
        while (big.size() < 60000)
            big += "line\n";
        dir.write("big.txt", big);
        dir.write("small.txt", "small\n");
        Invocation how;
        how.args = {"-i", "big.txt", "small.txt"};
        how.cwd = dir.path();
        how.in_child = [signal_ignored] {
            const struct rlimit limit = {65536, 65536};
            return std::signal(SIGXFSZ, signal_ignored ? SIG_IGN : SIG_DFL) != SIG_ERR &&
                   ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        };
        RunResult r = run_velm(how);
        const std::string what = signal_ignored ? "SIGXFSZ ignored" : "SIGXFSZ as it comes";
        EXPECT_EQ(std::string("velm: cannot rewrite big.txt: ") + std::strerror(EFBIG) + "\n", r.err) << what;
        EXPECT_EQ(2, r.status) << what;
        EXPECT_EQ(big, dir.read("big.txt")) << what;
        EXPECT_EQ("small\r\n", dir.read("small.txt")) << what;
        EXPECT_EQ((std::vector<std::string>{"big.txt", "small.txt"}), tree(dir)) << what;
    }
}

// Regression: a backup that one group made was rewritten by a later group,
// and with it the original text was lost; a file named twice was named
// twice by a dry run; --dry-run between two file arguments dropped the
// ones before it.
TEST(InPlace, BackupsOfTheRunAreNeverInputsOfLaterGroups) {
    TempDir dir;
    dir.write("a.txt", "a  \n");
    RunResult r = run_in(dir, {"-v", "-i.orig", "-z", "a.txt", "-i", "-x", "a", "b", "*"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(std::string::npos, r.err.find("rewritten:a.txt.orig")) << r.err;
    EXPECT_EQ("a  \n", dir.read("a.txt.orig"));
    EXPECT_EQ("b\r\n", dir.read("a.txt"));

    TempDir dry;
    dry.write("a.txt", "a  \n");
    dry.write("b.txt", "b  \n");
    expect_run(run_in(dry, {"-i", "-z", "a.txt", "--dry-run", "b.txt", "a.txt"}),
               {"would rewrite: a.txt\nwould rewrite: b.txt\n", "", 0});
    expect_run(run_in(dry, {"-i", "-z", "a.txt", "b.txt", "-e", "-oall.txt", "a.txt", "--dry-run", "b.txt"}),
               {"would rewrite: a.txt\nwould rewrite: b.txt\n", "", 0});
    EXPECT_EQ("a  \r\nb  \r\n", dry.read("all.txt"));
    EXPECT_EQ("a  \n", dry.read("a.txt"));
}

TEST(InPlace, LineAtTheCeilingLeavesTheOriginal) {
    // A line of 1000 bytes, each of them replaced by 68,000: past the
    // 64 MiB a line may grow to.
    TempDir dir;
    const std::string big = std::string(1000, 'a') + "\n";
    dir.write("big.txt", big);
    dir.write("c.txt", "a\n");
    RunResult r = run_in(dir, {"-i.bak", "-x", "a", std::string(68000, 'b'), "big.txt", "c.txt"});
    EXPECT_EQ("velm: line too long, cut at 67108864 bytes: big.txt\n"
              "velm: cannot rewrite big.txt: its text could not be filtered whole\n",
              r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(big, dir.read("big.txt"));
    EXPECT_TRUE(dir.read("c.txt") == std::string(68000, 'b') + "\r\n");
    EXPECT_EQ((std::vector<std::string>{"big.txt", "c.txt", "c.txt.bak"}), tree(dir));
}

TEST(InPlace, DirectoryThatMayNotBeWrittenLeavesItsFiles) {
    TempDir dir;
    make_directory(dir, "locked");
    dir.write("locked/a.txt", "a \n");
    dir.write("free.txt", "f \n");
    set_mode(dir, "locked", 0555);
    // Root writes any directory: the run becomes an unprivileged user then,
    // who must be able to write the other files' directory.
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));
    const UnprivilegedRuns unprivileged;
    if (!unprivileged.cannot_run().empty())
        GTEST_SKIP() << unprivileged.cannot_run();
    Invocation how;
    how.args = {"-s", "-i", "-z", "*.txt"};
    how.cwd = dir.path();
    unprivileged.prepare(how);
    const std::string refusal =
        std::string("velm: cannot rewrite locked/a.txt: cannot create a file in locked: ") + std::strerror(EACCES) + "\n";
    // A dry run gives the same refusal and status, and writes nothing.
    Invocation dry = how;
    dry.args.push_back("--dry-run");
    RunResult r = run_velm(dry);
    expect_run(r, {"would rewrite: free.txt\n", refusal, 2});
    EXPECT_EQ("f \n", dir.read("free.txt"));
    r = run_velm(how);
    // The file by its path, and the directory in which no file could be made.
    EXPECT_EQ(refusal, r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("a \n", dir.read("locked/a.txt"));
    EXPECT_EQ("f\r\n", dir.read("free.txt"));
    EXPECT_EQ((std::vector<std::string>{"free.txt", "locked/", "locked/a.txt"}), tree(dir));
}

TEST(InPlace, RenameThatFailsLeavesTheOriginal) {
    // The backup's name is taken by a directory, so the original cannot be
    // kept under it: nothing changes but the other file.
    TempDir dir;
    dir.write("a.txt", "a \n");
    make_directory(dir, "a.txt.bak");
    dir.write("b.txt", "b \n");
    RunResult r = run_in(dir, {"-i.bak", "-z", "*.txt"});
    EXPECT_EQ(std::string("velm: cannot rewrite a.txt: ") + std::strerror(EISDIR) + "\n", r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("a \n", dir.read("a.txt"));
    EXPECT_EQ("b\r\n", dir.read("b.txt"));
    EXPECT_EQ("b \n", dir.read("b.txt.bak"));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "a.txt.bak/", "b.txt", "b.txt.bak"}), tree(dir));
}

/// Starts velm on a rewrite that takes a while (each string change doubles
/// the a's of big.txt, the last ones tens of MiB) in the directory, with
/// the signal ignored when ignored is set, and sends it the signal as soon
/// as its new file stands beside big.txt. Returns the wait status; seen
/// tells whether the new file was seen.
int signal_during_rewrite(const TempDir& dir, int signal_number, bool ignored, int doublings, bool& seen)
{
    std::vector<std::string> args = {velm_binary(), "-i"};
    for (int i = 0; i < doublings; ++i)
        args.insert(args.end(), {"-x", "a", "aa"});
    args.push_back("big.txt");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 ||
            ::chdir(dir.path().c_str()) != 0)
            ::_exit(125);
        // As a shell leaves it: the default, or ignored (nohup, trap '').
        ::signal(signal_number, ignored ? SIG_IGN : SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(126);
    }
    seen = false;
    for (int waited = 0; !seen && waited < 20000; ++waited) {
        for (const std::string& name : tree(dir))
            seen = seen || name.compare(0, 6, ".velm-") == 0;
        if (!seen)
            ::usleep(1000);
    }
    ::kill(pid, signal_number);
    int wstatus = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &wstatus, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == pid ? wstatus : -1;
}

// Every signal that ends a run ends it as it would have, and the new file
// goes first; the file stays as it was. Regression: USR1, ALRM (timeout -s
// ALRM), XCPU and the others beside INT, TERM, HUP and QUIT ended the run
// with the new file left beside the original.
TEST(InPlace, InterruptedRunRemovesTheNewFile) {
    struct Row {
        const char* name;
        int number;
    };
    const Row rows[] = {
        {"SIGTERM", SIGTERM}, {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM},
        {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF}, {"SIGXCPU", SIGXCPU}, {"SIGXFSZ", SIGXFSZ},
        {"SIGPIPE", SIGPIPE}, {"SIGIO", SIGIO},         {"SIGPWR", SIGPWR},   {"SIGRTMIN", SIGRTMIN},
    };
    for (const Row& row : rows) {
        TempDir dir;
        dir.write("big.txt", "a\r\nbb\r\n");
        bool seen = false;
        const int wstatus = signal_during_rewrite(dir, row.number, false, 27, seen);
        EXPECT_TRUE(seen) << row.name;
        EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == row.number) << row.name << ": " << wstatus;
        EXPECT_EQ("a\r\nbb\r\n", dir.read("big.txt")) << row.name;
        EXPECT_EQ(std::vector<std::string>{"big.txt"}, tree(dir)) << row.name;
    }
}

// A signal that was ignored when the run started stays ignored (nohup, a
// shell's trap ''): the run goes on and rewrites the file.
TEST(InPlace, ASignalIgnoredAtTheStartStaysIgnored) {
    for (const int signal_number : {SIGUSR1, SIGALRM, SIGXFSZ}) {
        TempDir dir;
        dir.write("big.txt", "a\r\nbb\r\n");
        bool seen = false;
        const int wstatus = signal_during_rewrite(dir, signal_number, true, 20, seen);
        EXPECT_TRUE(seen) << signal_number;
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << signal_number << ": " << wstatus;
        EXPECT_EQ(std::string(1 << 20, 'a') + "\r\nbb\r\n", dir.read("big.txt")) << signal_number;
        EXPECT_EQ(std::vector<std::string>{"big.txt"}, tree(dir)) << signal_number;
    }
}

TEST(InPlace, RefusedWithAnOutputOrWithoutFileArguments) {
    TempDir dir;
    dir.write("a.txt", "a \n");
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    const Row rows[] = {
        {{"-i", "-oout.txt", "a.txt"}, "velm: -i and -o cannot be used together\n"},
        {{"-oout.txt", "-i", "a.txt"}, "velm: -i and -o cannot be used together\n"},
        {{"-zo", "out.txt", "-i.bak", "a.txt"}, "velm: -i and -o cannot be used together\n"},
        {{"-i", "-z"}, "velm: -i needs file arguments\n"},
        {{"-i", ""}, "velm: -i needs file arguments\n"},
        {{"-i.bak", "-z", "", "a.txt"}, "velm: -i needs file arguments\n"},
    };
    for (const Row& row : rows) {
        RunResult r = run_velm(row.args, "b \n", dir.path());
        expect_run(r, {"", row.err, 1}, row.args[0]);
        EXPECT_EQ("a \n", dir.read("a.txt"));
        EXPECT_EQ(std::vector<std::string>{"a.txt"}, tree(dir)) << row.args[0];
    }

    // A refused command line rewrites nothing, not even the files before
    // the refusal.
    RunResult r = run_in(dir, {"-i", "-z", "a.txt", "-i", "-oout.txt", "a.txt"});
    EXPECT_EQ("velm: -i and -o cannot be used together\n", r.err);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("a \n", dir.read("a.txt"));
}

/// A file of a tree that -i looks at: its bytes, why it is passed over
/// (empty: it is text, and rewritten), and what it holds afterwards.
struct TreeFile {
    std::string name;
    std::string bytes;
    std::string reason;
    std::string after;
};

/// The run's encoding as the messages name it, and the arguments that ask
/// for it: what a table of these tests runs under.
struct RunEncoding {
    std::string name;
    std::vector<std::string> args;
};

/// The message of a file that -i passes over for what it holds.
std::string passed_over(const RunEncoding& encoding, const TreeFile& f)
{
    return "velm: passed over, not " + encoding.name + " text (" + f.reason + "): " + f.name + "\n";
}

// Regression: over a mixed tree, -i rewrote whatever it found: a program, a
// gzip file and a UTF-16 file lost their Ctrl-Z bytes and got other line
// ends, EUC-JP and UTF-8 text was cleaned as Shift-JIS, all with status 0.
TEST(InPlace, OnlyTextInTheRunsEncodingIsRewritten) {
    const RunEncoding encoding = {"Shift-JIS", {}};
    const std::string program = read_file(velm_binary());
    ASSERT_GT(program.size(), 1000u);
    // A Shift-JIS text that holds every control code text may hold: a TAB,
    // an FF page break, escape sequences, an overstrike and a last Ctrl-Z.
    const std::string sjis = "\x93\xfa\x96\x7b\t\x8c\xea  \r\n\f\x1b[1m\x82\xa0\x1b[0m\r\n_\bA \n\x1a";
    const std::string sjis_after = "\x93\xfa\x96\x7b\t\x8c\xea\n\f\x1b[1m\x82\xa0\x1b[0m\n_\bA\n";
    // Three control codes that no text holds, in less than 300 bytes.
    const std::string controls = "\x01\x02 \r\n\x03 \r\n\x1a" + std::string(100, 'a') + "\r\n";
    const std::vector<TreeFile> files = {
        {"a.out", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3e\0 \r\n\x1a", 24),
         "binary: a NUL byte at byte 8", ""},
        {"controls.dat", controls,
         "binary: 3 of its first " + std::to_string(controls.size()) + " bytes are control codes", ""},
        {"euc.txt", "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce  \r\n\xa5\xc6\xa5\xad\xa5\xb9\xa5\xc8\t\n",
         "it looks like EUC-JP", ""},
        // Half-width katakana alone, in runs that pair up as EUC-JP would.
        {"kana.txt", "\xb1\xb2\xb3\xb4 \xb5\xb6\xb7\xb8  \r\n\xa1\xa4\xa5\xc0\xde\xdf\r\n", "",
         "\xb1\xb2\xb3\xb4 \xb5\xb6\xb7\xb8\n\xa1\xa4\xa5\xc0\xde\xdf\n"},
        {"notes.gz", std::string("\x1f\x8b\x08\x08\x3c\x9e\x5a\x65\x00\x03notes\0\x8d\x1a \r\n\x9c", 23),
         "binary: a NUL byte at byte 9", ""},
        {"prog", program, "binary: a NUL byte at byte " + std::to_string(program.find('\0') + 1), ""},
        {"sjis.txt", sjis, "", sjis_after},
        {"sub/u16.txt", std::string("\xff\xfe" "a\0 \0\r\0\n\0\x1a\0", 12), "UTF-16: a byte order mark", ""},
        {"sub/u8.txt", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae  \r\n\x1a", "it looks like UTF-8", ""},
    };
    TempDir dir;
    make_directory(dir, "sub");
    std::string refusals;
    std::string would_rewrite;
    for (const TreeFile& f : files) {
        dir.write(f.name, f.bytes);
        make_old(dir, f.name);
        if (f.reason.empty())
            would_rewrite += "would rewrite: " + f.name + "\n";
        else
            refusals += passed_over(encoding, f);
    }
    const std::vector<std::string> before = snapshot(dir);
    std::vector<std::string> args = encoding.args;
    args.insert(args.end(), {"-s", "-i", "--lf", "-z", "*"});

    // A dry run names the same files with the same reasons, and writes nothing.
    std::vector<std::string> dry = args;
    dry.insert(dry.begin(), "--dry-run");
    expect_run(run_in(dir, dry), {would_rewrite, refusals, 0}, "--dry-run");
    EXPECT_EQ(before, snapshot(dir));

    expect_run(run_in(dir, args), {"", refusals, 0});
    for (const TreeFile& f : files) {
        if (f.reason.empty()) {
            EXPECT_EQ(hex(f.after), hex(dir.read(f.name))) << f.name;
            EXPECT_NE(1000000000, mtime_of(dir, f.name)) << f.name;
        } else {
            EXPECT_TRUE(f.bytes == dir.read(f.name)) << f.name;
            EXPECT_EQ(1000000000, mtime_of(dir, f.name)) << f.name;
        }
    }
    EXPECT_EQ(tree(dir).size(), before.size());

    // With -v, the input is traced before what is said of it; a backup
    // suffix keeps no backup of a file passed over.
    TempDir one;
    one.write("a.out", files[0].bytes);
    std::vector<std::string> verbose = encoding.args;
    verbose.insert(verbose.end(), {"-v", "-i.bak", "-z", "a.out"});
    expect_run(run_in(one, verbose),
               {"", "Verbose Mode\nIn Place[.bak]\nFilterMode #1 Right White Space Cut\nSearch File[a.out]\n"
                    "input file:a.out\n" + passed_over(encoding, files[0]),
                0});
    EXPECT_EQ(std::vector<std::string>{"a.out"}, tree(one));
}

}  // namespace
}  // namespace test
}  // namespace velm

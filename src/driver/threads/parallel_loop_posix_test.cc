#include "driver/threads/parallel_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <functional>
#include <unistd.h>
#include <vector>

#include "common/filter_settings.h"
#include "common/text_guess.h"
#include "common/messages.h"
#include "driver/run/line_loop.h"
#include "driver/loop/loop_policy.h"
#include "driver/loop/output_stream.h"
#include "driver/loop/piece_reader.h"
#include "driver/run/run_context.h"
#include "filters/filter_context.h"
#include "replace/dictionary.h"
#include "replace/string_change.h"
#include "support/filter_run_posix.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::filter_with;
using test::Filtered;
using test::hex;
using test::settings;

/// Small chunks, a small cap and a start at the first byte, so that a few
/// hundred KiB make hundreds of chunks and many results pass the cap; the sizes
/// and the read are put back at the end of the scope.
class SmallChunks {
public:
    explicit SmallChunks(size_t chunk = 509, size_t cap = 3000, size_t start = 1)
    {
        platform::LoopSizes sizes;
        sizes.start = start;
        sizes.chunk = chunk;
        sizes.result_cap = cap;
        sizes.probe = 0;
        sizes.least_filtered_percent = 0;
        sizes.least_gain = 0;
        test::loop_environment().sizes = sizes;
    }
    ~SmallChunks()
    {
        test::reset_loop_environment();
        test::loop_environment().read = nullptr;
    }
    SmallChunks(const SmallChunks&) = delete;
    SmallChunks& operator=(const SmallChunks&) = delete;
};

void expect_same_result(const InputResult& sequential, const InputResult& parallel, const std::string& what)
{
    EXPECT_TRUE(parallel.opened) << what;
    EXPECT_EQ(sequential.bytes_in, parallel.bytes_in) << what;
    EXPECT_EQ(sequential.bytes_out, parallel.bytes_out) << what;
    EXPECT_EQ(sequential.changed, parallel.changed) << what;
    EXPECT_EQ(sequential.pieces, parallel.pieces) << what;
    EXPECT_EQ(sequential.cut, parallel.cut) << what;
    EXPECT_EQ(sequential.read_error, parallel.read_error) << what;
    EXPECT_EQ(sequential.write_failed, parallel.write_failed) << what;
}

/// Random lines of every length from empty to a few chunks, with NULs,
/// Ctrl-Z, bare CR and LF, tabs, escapes, full-width spaces and the string
/// change's source.
std::string random_input(std::mt19937& random, size_t size)
{
    const char special[] = {'\0', '\x1a', '\x1b', '\b', '\t', '\x07', '\x81', '\x40', ' ', '\r', 'a', 'b'};
    std::string input;
    while (input.size() < size) {
        size_t n = random() % 80;
        if (random() % 20 == 0)
            n = 400 + random() % 2000;  // across one chunk boundary or more
        std::string line;
        for (size_t i = 0; i < n; ++i)
            line += random() % 6 == 0 ? special[random() % sizeof special] : static_cast<char>('c' + random() % 20);
        const unsigned end = random() % 16;
        input += line + (end == 0 ? "\n" : end == 1 ? "\r" : end == 2 ? "" : "\r\n");
    }
    return input;
}

TEST(ParallelLoop, GivesTheSequentialBytesOnRandomInputsAndChains) {
    // Hundreds of chunks, lines longer than a chunk, results past the cap
    // (d and w make lines longer), NULs and Ctrl-Z: every thread count must
    // give the bytes of the sequential loop, with nothing reported.
    SmallChunks small;
    std::mt19937 random(20261220);
    test::TempDir dir;
    dir.write("in", random_input(random, 200000));
    std::vector<std::string> chains = {"", "e", "ebcjdz", "d", "xe", "cjw", "mlC", "zaR", "t"};
    const std::string letters = "ebcjdtzawCRlmx";
    while (chains.size() < 16) {
        std::string chain;
        for (size_t n = 1 + random() % 5; n > 0; --n)
            chain += letters[random() % letters.size()];
        chains.push_back(chain);
    }
    ASSERT_TRUE(set_string_change(settings, "ab", "\\x1b[xyz"));
    // The bytes and messages of the input at 2 and 7 threads against one
    // thread's; each run at 2 and 7 threads is handed to more for more checks.
    const auto compare_threads = [&](const char* name, const std::string& chain, auto&& more) {
        const Filtered sequential = filter_with(dir, name, 1);
        ASSERT_EQ("", sequential.err) << chain;
        for (uint16_t jobs : {2, 7}) {
            const Filtered parallel = filter_with(dir, name, jobs);
            ASSERT_EQ(sequential.out.size(), parallel.out.size()) << "chain " << chain << " jobs " << jobs;
            EXPECT_TRUE(sequential.out == parallel.out) << "chain " << chain << " jobs " << jobs;
            EXPECT_EQ("", parallel.err) << chain;
            more(sequential, parallel, jobs);
        }
    };
    const uint64_t chunks_before = test::loop_environment().chunks_written.load();
    for (const std::string& chain : chains) {
        settings.chain.letters = chain;
        settings.tab_width = 8;
        settings.line_length = 30;
        compare_threads("in", chain, [&](const Filtered& sequential, const Filtered& parallel, uint16_t jobs) {
            EXPECT_FALSE(parallel.failed);
            expect_same_result(sequential.result, parallel.result, chain + " jobs " + std::to_string(jobs));
        });
    }
    EXPECT_GT(test::loop_environment().chunks_written.load() - chunks_before, 16u * 2 * 100);

    // Lines of tabs among them, which d at a tab width of 4096 makes up to
    // 160 KiB long: such results pass the cap, and the writer filters those
    // lines itself, straight to the output, each only in its turn.
    std::string tabs;
    while (tabs.size() < 100000)
        tabs += random_input(random, 2000) + std::string(1 + random() % 40, '\t') + "\n";
    dir.write("tabs", tabs);
    for (const char* chain : {"d", "bd", "de"}) {
        settings.chain.letters = chain;
        settings.tab_width = 4096;
        compare_threads("tabs", chain, [](const Filtered&, const Filtered&, uint16_t) {});
    }
}

TEST(ParallelLoop, TellsWhatHappenedToTheInputAsTheSequentialLoop) {
    // Lines that no filter changes in one input, the same with one changed
    // line near its end in another: the threads must tell "unchanged" and
    // "changed", and count the bytes, as one thread does.
    SmallChunks small;
    test::TempDir dir;
    std::string clean;
    for (int i = 0; clean.size() < 100000; ++i)
        clean += "line " + std::to_string(i) + (i % 9 == 0 ? "\t tab\r\n" : "\r\n");
    dir.write("clean", clean);
    dir.write("changed", clean + "\x1b[mlast\r\n" + clean.substr(0, 5000));
    for (const char* chain : {"e", "ebcjz"}) {
        settings.chain.letters = chain;
        for (const char* name : {"clean", "changed"}) {
            const Filtered sequential = filter_with(dir, name, 1);
            EXPECT_EQ(std::string(name) == "changed", sequential.result.changed) << name;
            EXPECT_EQ(dir.read(name).size(), sequential.result.bytes_in) << name;
            for (uint16_t jobs : {2, 7})
                expect_same_result(sequential.result, filter_with(dir, name, jobs).result,
                                   std::string(name) + " " + chain + " jobs " + std::to_string(jobs));
        }
    }
}

TEST(ParallelLoop, APipeStartsSequentiallyAndHandsOverOnceEnoughInputIsWaiting) {
    // Standard input from a pipe that holds the whole input already: the
    // first 100 KB go through the sequential loop, the rest through the
    // threads, and the bytes are those of one loop.
    SmallChunks small(4093, 20000, 100000);
    std::mt19937 random(5);
    const std::string input = random_input(random, 900000);
    test::TempDir dir;
    dir.write("in", input);
    settings.chain.letters = "ebjd";
    const Filtered expected = filter_with(dir, "in", 1);

    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    if (::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20) < (1 << 20)) {
        ::close(fds[0]);
        ::close(fds[1]);
        GTEST_SKIP() << "no pipe of 1 MiB here";
    }
    ASSERT_EQ(static_cast<ssize_t>(input.size()), ::write(fds[1], input.data(), input.size()));
    ::close(fds[1]);
    const int saved_stdin = ::dup(0);
    ASSERT_EQ(0, ::dup2(fds[0], 0));
    const uint64_t chunks_before = test::loop_environment().chunks_written.load();
    const Filtered got = filter_with(dir, "", 4);
    ASSERT_EQ(0, ::dup2(saved_stdin, 0));
    ::close(saved_stdin);
    ::close(fds[0]);
    EXPECT_TRUE(expected.out == got.out);
    EXPECT_EQ("", got.err);
    EXPECT_GT(test::loop_environment().chunks_written.load() - chunks_before, 10u);
}

TEST(ParallelLoop, APipeThatTheThreadsTookOverGetsEverythingFilteredWhileItsWriterPauses) {
    // Standard input from a pipe whose writer sends 800 KB of lines at once,
    // so that the threads take it over, and then pauses with the pipe open,
    // as a log that tail -f follows does. Every line's result passes the cap
    // and is filtered by the writer in its turn. All that was filtered must come
    // out while velm waits for more input: nothing may stay in its buffer.
    // The output is read with a time-out of the test's own.
    SmallChunks small(4093, 3000, 1);
    settings.chain.letters = "d";
    settings.tab_width = 8;
    std::string input;
    std::string expected;
    for (int i = 0; input.size() < 800000; ++i) {
        const size_t tabs = 400 + i % 7;
        input += std::string(tabs, '\t') + "\n";
        expected += std::string(8 * tabs, ' ') + "\r\n";
    }
    int in[2];
    int out[2];
    ASSERT_EQ(0, ::pipe(in));
    ASSERT_EQ(0, ::pipe(out));
    if (::fcntl(in[1], F_SETPIPE_SZ, 1 << 20) < (1 << 20)) {
        for (int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        GTEST_SKIP() << "no pipe of 1 MiB here";
    }
    ASSERT_EQ(static_cast<ssize_t>(input.size()), ::write(in[1], input.data(), input.size()));
    const int saved_stdin = ::dup(0);
    ASSERT_EQ(0, ::dup2(in[0], 0));
    ::close(in[0]);
    const uint64_t chunks_before = test::loop_environment().chunks_written.load();
    Reporter reporter;
    std::thread run([&] {
        RunOptions options;
        options.jobs = 4;
        OutputStream output(out[1], "out", true, reporter);
        FilterContext context(settings);
        filter_input("", output, context, RunContext{options, reporter, test::loop_environment(), &test::loop_threads()});
    });
    std::string got;
    {
        const test::Watchdog watchdog(60, "the paused pipe's run");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char buffer[65536];
        while (got.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
            pollfd ready = {out[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<size_t>(n));
        }
        const uint64_t chunks = test::loop_environment().chunks_written.load() - chunks_before;
        // The end of the input lets the run end, whatever came.
        ::close(in[1]);
        run.join();
        EXPECT_GT(chunks, 10u) << "the threads did not take the pipe over";
    }
    ASSERT_EQ(0, ::dup2(saved_stdin, 0));
    ::close(saved_stdin);
    ::close(out[0]);
    EXPECT_EQ(expected.size(), got.size()) << "filtered output stayed unsent while the input paused";
    EXPECT_TRUE(expected == got);
    EXPECT_FALSE(reporter.failed());
}

TEST(ParallelLoop, ALargeFileTakesThreadsOnlyWhereEnoughOfItNeedsFilters) {
    // After a first look at 64 KiB of a 2 MB file: e finds no ESC in it, so
    // the file stays in one thread; z has work on every line and takes the
    // threads; e on a file whose second half is full of escapes looks again
    // and takes them there. The bytes are those of one thread every time.
    platform::LoopSizes sizes;
    sizes.start = 100000;
    sizes.probe = 64 * 1024;
    sizes.chunk = 8192;
    sizes.least_gain = 0;
    test::loop_environment().sizes = sizes;
    std::string plain;
    for (int i = 0; plain.size() < 2000000; ++i)
        plain += "line " + std::to_string(i) + "  \r\n";
    std::string escapes;
    for (int i = 0; escapes.size() < 1000000; ++i)
        escapes += "\x1b[1mbold " + std::to_string(i) + "\r\n";
    test::TempDir dir;
    dir.write("plain", plain);
    dir.write("mixed", plain.substr(0, 1000000) + escapes);
    struct Row {
        const char* file;
        const char* chain;
        bool threads;
    };
    for (const Row& row : {Row{"plain", "e", false}, Row{"plain", "z", true}, Row{"mixed", "e", true}}) {
        settings.chain.letters = row.chain;
        const Filtered one = filter_with(dir, row.file, 1);
        const uint64_t before = test::loop_environment().chunks_written.load();
        const Filtered many = filter_with(dir, row.file, 4);
        EXPECT_EQ(row.threads, test::loop_environment().chunks_written.load() != before) << row.file << " " << row.chain;
        EXPECT_TRUE(one.out == many.out) << row.file << " " << row.chain;
        EXPECT_EQ("", many.err);
    }
    test::reset_loop_environment();
}

TEST(ParallelLoop, ThreadsWhoseDictionaryTablesPassHalfTheBudgetAreFewer) {
    // Each thread keeps tables as large as the dictionary: with 100,000
    // entries some 3 MB. A budget whose half holds two threads' tables gives
    // two threads where fifteen were asked for (every thread took its own,
    // and a dictionary of a million entries held 45 MB more per thread); with
    // a budget that holds them all, all fifteen run. The bytes are those of
    // one thread every time.
    std::vector<ReplacementPair> entries;
    for (int i = 0; i < 100000; ++i)
        entries.push_back({"w" + std::to_string(i * 7) + "q", "W" + std::to_string(i) + "Q"});
    settings.dictionary = std::make_shared<const Dictionary>(std::move(entries));
    settings.chain.letters = "D";
    std::string input;
    for (int i = 0; input.size() < 2000000; ++i)
        input += "w" + std::to_string(i % 100000 * 7) + "q and w" + std::to_string(i % 977 * 7) + "q\n";
    test::TempDir dir;
    dir.write("in", input);
    platform::LoopSizes sizes;
    sizes.start = 100000;
    sizes.probe = 64 * 1024;
    sizes.chunk = 8192;
    sizes.least_gain = 0;
    test::loop_environment().sizes = sizes;
    FilterContext measured(settings);
    LineBuffer line;
    line.assign(reinterpret_cast<const unsigned char*>("w7q\n"), 4);
    apply_dictionary(line, measured);
    const size_t each = dictionary_storage_size(measured);
    ASSERT_GT(each, 100000u * 4);
    const Filtered one = filter_with(dir, "in", 1);
    struct Row {
        size_t budget;
        size_t threads;
    };
    for (const Row& row : {Row{2 * (2 * each + each / 2), 2}, Row{2 * 15 * each + (64u << 20), 15}}) {
        sizes.budget = row.budget;
        test::loop_environment().sizes = sizes;
        const uint64_t before = test::loop_environment().chunks_written.load();
        const Filtered many = filter_with(dir, "in", 15);
        EXPECT_NE(before, test::loop_environment().chunks_written.load()) << "the threads did not run";
        EXPECT_EQ(row.threads, test::loop_environment().threads_of_last_input.load()) << row.budget;
        EXPECT_TRUE(one.out == many.out) << row.budget;
        EXPECT_EQ(one.err, many.err);
    }
    settings.dictionary.reset();
    test::reset_loop_environment();
}

TEST(ParallelLoop, ThreadsWaitForRoomInsteadOfGivingUpResultsThatExpand) {
    // A dictionary that makes each of ten letters thirty: a chunk of 8 KiB
    // comes out some 200 KB long, more than all that may wait (128 KiB at
    // four threads). A thread that finds too much waiting waits, holding its
    // result, until the writer wrote some; the chunk the writer writes next
    // goes on up to the cap. No result is given up to the writer to finish
    // alone, which left the writer filtering nearly every chunk, and the
    // bytes and reports are those of one thread.
    SmallChunks small(8192, policy::kResultCap);
    std::vector<ReplacementPair> entries;
    for (char c : std::string("etaoinsrhl"))
        entries.push_back({std::string(1, c), std::string(30, c)});
    settings.dictionary = std::make_shared<const Dictionary>(std::move(entries));
    settings.chain.letters = "D";
    std::string input;
    for (int i = 0; input.size() < 800000; ++i)
        input += "the line " + std::to_string(i) + " is here\n";
    test::TempDir dir;
    dir.write("in", input);
    const Filtered one = filter_with(dir, "in", 1);
    ASSERT_GT(one.out.size(), 15 * input.size());
    for (uint16_t jobs : {2, 4, 8}) {
        const uint64_t chunks_before = test::loop_environment().chunks_written.load();
        const uint64_t given_up_before = test::loop_environment().chunk_results_given_up.load();
        const Filtered many = filter_with(dir, "in", jobs);
        EXPECT_GT(test::loop_environment().chunks_written.load() - chunks_before, 90u) << jobs;
        EXPECT_EQ(given_up_before, test::loop_environment().chunk_results_given_up.load()) << jobs;
        EXPECT_TRUE(one.out == many.out) << jobs;
        EXPECT_EQ(one.err, many.err) << jobs;
        expect_same_result(one.result, many.result, "jobs " + std::to_string(jobs));
    }
    settings.dictionary.reset();
}

TEST(ParallelLoop, ReportsPiecesAndTheCeilingOnceAndInTheirPlaceAsTheSequentialLoop) {
    // A line longer than a piece of tabs that d makes longer than the
    // ceiling, a second such line, short lines around them: the pieces
    // message before the ceiling message, each once, whatever the threads;
    // also to an output that fails at once, where nothing is read after the
    // failure, so neither is reported.
    SmallChunks small(1 << 20, 8 << 20, 1);
    const std::string piece_line = std::string(kLinePieceSize + 1000, 'p') + "\r\n";
    const std::string tab_line = std::string(kLinePieceSize / 2 + 10, '\t') + "\n";
    std::string input;
    for (int i = 0; i < 6000; ++i)
        input += "short line " + std::to_string(i) + "\n";
    input += piece_line + tab_line + "between\n" + tab_line + piece_line + "last";
    test::TempDir dir;
    dir.write("in", input);
    settings.chain.letters = "d";
    const std::string name = dir.file("in");
    const std::string pieces = "velm: line longer than 16777216 bytes, filtered in pieces: " + name + "\n";
    const std::string cut = "velm: line too long, cut at 67108864 bytes: " + name + "\n";

    const Filtered sequential = filter_with(dir, "in", 1);
    EXPECT_EQ(pieces + cut, sequential.err);
    const Filtered parallel = filter_with(dir, "in", 4);
    EXPECT_EQ(sequential.err, parallel.err);
    EXPECT_TRUE(sequential.out == parallel.out);
    EXPECT_TRUE(parallel.failed);

    const std::string full = "velm: write error: out: " + std::string(std::strerror(ENOSPC)) + "\n";
    const Filtered sequential_full = filter_with(dir, "in", 1, true);
    EXPECT_EQ(full, sequential_full.err);
    EXPECT_EQ(sequential_full.err, filter_with(dir, "in", 4, true).err);
}

/// The input with every LF that no CR comes before written as CR LF: what
/// a chain that changes none of its bytes makes of it.
std::string with_crlf(const std::string& input)
{
    std::string out;
    out.reserve(input.size() + input.size() / 8);
    size_t from = 0;
    for (size_t lf = input.find('\n'); lf != std::string::npos; lf = input.find('\n', lf + 1)) {
        out.append(input, from, lf - from);
        out += lf == 0 || input[lf - 1] != '\r' ? "\r\n" : "\n";
        from = lf + 1;
    }
    out.append(input, from, std::string::npos);
    return out;
}

TEST(ParallelLoop, KeptLineEndsAreTheFirstLinesAtEveryThreadCount) {
    // The threads filter each input in the form its first line chose, the
    // one the writer writes: the same bytes and results as that form given
    // outright, a clean input left unchanged in either form. A first line
    // longer than the first block is read whole before the threads start.
    SmallChunks small;
    std::mt19937 random(20270104);
    std::string clean;
    for (int i = 0; clean.size() < 100000; ++i)
        clean += "clean line " + std::to_string(i) + "\n";
    const std::string long_first(3 * kTextGuessBlock, 'f');
    struct Row {
        const char* what;
        std::string input;
        LineEndMode as;  // the form the first line chooses
        bool changed;
    };
    const Row rows[] = {
        {"clean LF lines", clean, LineEndMode::kLf, false},
        {"clean CR LF lines", with_crlf(clean), LineEndMode::kCrLf, false},
        {"a long clean first line in LF", long_first + "\n" + clean, LineEndMode::kLf, false},
        {"a long first line in CR LF", long_first + "\r\n" + clean, LineEndMode::kCrLf, true},
        {"LF first, then random lines", "first\n" + random_input(random, 150000), LineEndMode::kLf, true},
        {"CR LF first, then random lines", "first\r\n" + random_input(random, 150000), LineEndMode::kCrLf, true},
    };
    test::TempDir dir;
    for (const Row& row : rows) {
        dir.write("in", row.input);
        settings.chain.letters = "ez";
        settings.line_ends = row.as;
        const Filtered as = filter_with(dir, "in", 1);
        EXPECT_EQ(row.changed, as.result.changed) << row.what;
        settings.line_ends = LineEndMode::kKeep;
        for (uint16_t jobs : {1, 2, 7}) {
            const std::string what = std::string(row.what) + " jobs " + std::to_string(jobs);
            const uint64_t chunks_before = test::loop_environment().chunks_written.load();
            const Filtered kept = filter_with(dir, "in", jobs);
            if (jobs > 1) {
                EXPECT_GT(test::loop_environment().chunks_written.load(), chunks_before) << what << ": no threads";
            }
            ASSERT_EQ(as.out.size(), kept.out.size()) << what;
            EXPECT_TRUE(as.out == kept.out) << what;
            EXPECT_EQ("", kept.err) << what;
            expect_same_result(as.result, kept.result, what);
        }
    }
    settings.line_ends = LineEndMode::kCrLf;
}

TEST(ParallelLoop, LongLinesComeOutAsFromOneThreadAtEveryThreadCount) {
    // Lines longer than a piece, read by the threads from the first byte in
    // chunks of the real size, so that the chunk reader cuts the lines
    // without an LF in its reach and a chunk's own reader cuts those with
    // one: kanji after one byte (a cut at the piece size would part one, and
    // k would make a kana of its second byte), a CR at the cut with no LF for
    // a piece and a chunk, no LF at all, and a mix of short lines and one
    // longer than a piece with second bytes in the lead range. Every
    // thread count gives the bytes, the message and the results of one
    // thread, and those are the input with its line ends made CR LF.
    SmallChunks sizes(policy::kChunkSize, policy::kResultCap, 1);
    settings.chain.letters = "kz";
    const size_t piece = kLinePieceSize;
    // A run of the character two, doubled up to bytes or a little more.
    const auto repeat = [](const char* two, size_t bytes) {
        std::string run(two);
        while (run.size() < bytes)
            run += run;
        return run.substr(0, bytes + (bytes & 1));
    };
    std::string shorts;
    for (int i = 0; i < 300; ++i)
        shorts += "short " + std::to_string(i) + "\n";
    // Each input is made when its turn comes, so that one at a time is held.
    struct Row {
        const char* what;
        std::function<std::string()> input;
    };
    const Row rows[] = {
        {"kanji after one byte", [&] { return "x" + repeat("\x8a\xbf", piece + (1 << 20)) + "\n"; }},
        {"a CR at the cut",
         [&] { return std::string(piece - 1, 'a') + "\r" + std::string(1 << 20, 'b') + "\ntail\n"; }},
        {"no LF at all", [&] { return "y" + repeat("\x88\x9f", piece + 300000); }},
        {"a mix",
         [&] {
             return shorts + "z" + repeat("\x88\x9f", piece + 100000) + "\nmid\r\n" + std::string(1000, 'e') +
                    "\r\nend";
         }},
    };
    test::TempDir dir;
    const std::string pieces = "velm: line longer than 16777216 bytes, filtered in pieces: " + dir.file("in") + "\n";
    for (const Row& row : rows) {
        std::string expected = row.input();
        dir.write("in", expected);
        expected = with_crlf(expected);
        InputResult one_result;
        {
            const Filtered one = filter_with(dir, "in", 1);
            ASSERT_EQ(expected.size(), one.out.size()) << row.what;
            EXPECT_TRUE(expected == one.out) << row.what;
            EXPECT_EQ(pieces, one.err) << row.what;
            EXPECT_TRUE(one.failed) << row.what;
            one_result = one.result;
        }
        for (uint16_t jobs : {2, 4, 15}) {
            const uint64_t chunks_before = test::loop_environment().chunks_written.load();
            const Filtered many = filter_with(dir, "in", jobs);
            const std::string what = std::string(row.what) + " jobs " + std::to_string(jobs);
            EXPECT_GT(test::loop_environment().chunks_written.load(), chunks_before) << what << ": the threads did not run";
            ASSERT_EQ(expected.size(), many.out.size()) << what;
            EXPECT_TRUE(expected == many.out) << what;
            EXPECT_EQ(pieces, many.err) << what;
            EXPECT_TRUE(many.failed) << what;
            expect_same_result(one_result, many.result, what);
        }
    }
}

/// A read of an input that goes on and on: lines of tabs, up to a bound that
/// ends even a loop that reads on, so that the test cannot hang.
std::atomic<uint64_t> endless_bytes{0};
constexpr uint64_t kEndlessBound = 512u << 20;
long endless_read(platform::FileHandle, void* buffer, size_t n, int&)
{
    if (endless_bytes.fetch_add(n) >= kEndlessBound)
        return 0;
    auto* p = static_cast<unsigned char*>(buffer);
    for (size_t i = 0; i < n; ++i)
        p[i] = i % 16 == 15 ? '\n' : '\t';
    return static_cast<long>(n);
}

TEST(ParallelLoop, WhatOneRunsEnvironmentSetsReachesNoOtherRun) {
    // Two runs, each in an environment of its own: the one whose first
    // chunk throws gives its input to the writer, the other runs with all
    // its threads and never sees that fault, nor counts what the first did.
    test::TempDir dir;
    std::string input;
    for (int i = 0; input.size() < 200000; ++i)
        input += std::string(1 + i % 5, '\t') + "line " + std::to_string(i) + "\n";
    dir.write("in", input);
    settings.chain.letters = "d";
    test::ErrorEnvironment faulty;
    test::ErrorEnvironment clean;
    for (test::ErrorEnvironment* environment : {&faulty, &clean}) {
        environment->sizes.start = 1;
        environment->sizes.probe = 0;
        environment->sizes.least_filtered_percent = 0;
        environment->sizes.least_gain = 0;
        environment->sizes.chunk = 509;
    }
    faulty.fault_chunk = 1;
    const Filtered sequential = filter_with(dir, "in", 1);
    const Filtered first = filter_with(dir, "in", 4, false, &clean);
    EXPECT_EQ(1u, faulty.fault_chunk.load()) << "another run's chunk met this run's fault";
    const Filtered second = filter_with(dir, "in", 4, false, &faulty);
    EXPECT_TRUE(sequential.out == first.out);
    EXPECT_TRUE(sequential.out == second.out);
    EXPECT_EQ(sequential.err, second.err);
    EXPECT_EQ(0u, clean.inputs_taken_over.load());
    EXPECT_GT(clean.chunks_written.load(), 100u);
    EXPECT_EQ(0u, faulty.fault_chunk.load());
    EXPECT_EQ(1u, faulty.inputs_taken_over.load());
}

TEST(ParallelLoop, ReadsNoFurtherOnceTheOutputFailed) {
    // The threads take the input from its first byte and write to a full
    // device: once the first block failed, the rest is read no further.
    SmallChunks small(64 << 10, 1 << 20, 1);
    test::TempDir dir;
    dir.write("in", "x\n");
    settings.chain.letters = "d";
    endless_bytes = 0;
    test::loop_environment().read = endless_read;
    const Filtered full = filter_with(dir, "in", 4, true);
    EXPECT_LT(endless_bytes.load(), uint64_t(32) << 20) << "read on after the output failed";
    EXPECT_EQ("velm: write error: out: " + std::string(std::strerror(ENOSPC)) + "\n", full.err);
    EXPECT_TRUE(full.failed);
}

/// The read of the test that fails: after fail_after bytes it gives EIO.
size_t fail_after = 0;
size_t read_so_far = 0;
long failing_read(platform::FileHandle file, void* buffer, size_t n, int& error)
{
    if (read_so_far >= fail_after) {
        error = EIO;
        return -1;
    }
    if (n > fail_after - read_so_far)
        n = fail_after - read_so_far;
    const long got = platform::read_bytes(file, buffer, n, error);
    if (got > 0)
        read_so_far += static_cast<size_t>(got);
    return got;
}

TEST(ParallelLoop, AReadErrorEndsTheInputAfterItsLastWholeLineAndIsReportedOnce) {
    // The error falls inside a line, at a chunk boundary and after the end
    // of a line: what comes out is what the sequential loop gives for the
    // whole lines before the error, and the error is reported once at the
    // end.
    SmallChunks small;
    std::mt19937 random(11);
    const std::string input = random_input(random, 100000);
    test::TempDir dir;
    dir.write("in", input);
    settings.chain.letters = "ecw";
    settings.line_length = 20;
    const size_t first_lf = input.find('\n', 50000);
    for (size_t at : {size_t(1), size_t(509), size_t(50000), first_lf + 1, input.size() - 3}) {
        const std::string whole = input.substr(0, input.rfind('\n', at - 1) == std::string::npos
                                                      ? 0
                                                      : input.rfind('\n', at - 1) + 1);
        dir.write("whole", whole);
        const Filtered expected = filter_with(dir, "whole", 1);
        fail_after = at;
        read_so_far = 0;
        test::loop_environment().read = failing_read;
        const Filtered got = filter_with(dir, "in", 3);
        test::loop_environment().read = nullptr;
        EXPECT_TRUE(expected.out == got.out) << "error after " << at;
        EXPECT_EQ("velm: read error: " + dir.file("in") + ": " + std::strerror(EIO) + "\n", got.err)
            << "error after " << at;
        EXPECT_TRUE(got.failed);
    }
}

TEST(ParallelLoop, ALastLineWithoutLineEndAndAnEmptyInputComeOutAsSequentially) {
    SmallChunks small(7, 16);
    test::TempDir dir;
    settings.chain.letters = "d";
    for (const std::string& input : {std::string(""), std::string("\t"), std::string("a\r"), std::string("ab\ncd"),
                                    std::string(100, '\t'), std::string("x\r\n") + std::string(50, '\r'),
                                    std::string("\0\n\x1a\n", 4)}) {
        dir.write("in", input);
        const Filtered sequential = filter_with(dir, "in", 1);
        const Filtered parallel = filter_with(dir, "in", 5);
        EXPECT_EQ(hex(sequential.out), hex(parallel.out)) << hex(input);
        EXPECT_EQ(sequential.err, parallel.err) << hex(input);
    }
}

}  // namespace
}  // namespace velm

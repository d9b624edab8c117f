#include "driver/loop/piece_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/filter_settings.h"
#include "driver/loop/filter_table.h"
#include "driver/loop/line_pass.h"
#include "driver/loop/loop_policy.h"
#include "support/filter_letters.h"
#include "support/reference_models.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::ChunkedPipe;
using test::hex;
using test::run_filter;
using test::settings;

/// What next() gave: a piece or a run, with the reader's hits for it.
struct Given {
    std::string bytes;
    bool run;
    unsigned hits;
};

/// Reads input through a pipe fed in chunks of the given size, with the
/// finders watched (their bits in bits) and runs gathered or not.
std::vector<Given> read_given(const std::string& input, size_t chunk, const std::vector<TriggerFinder>& finders,
                              std::vector<unsigned>& bits, bool gather)
{
    ChunkedPipe pipe(input, chunk);
    PieceReader reader(pipe.read_end(), settings);
    bits.clear();
    for (TriggerFinder f : finders)
        bits.push_back(reader.watch(f));
    if (gather)
        reader.gather_quiet_runs();
    std::vector<Given> given;
    const unsigned char* p;
    size_t n;
    while (reader.next(p, n))
        given.push_back({std::string(reinterpret_cast<const char*>(p), n), reader.last_was_run(), reader.last_piece_hits()});
    EXPECT_EQ(0, reader.error());
    return given;
}

bool finds_in(TriggerFinder f, const std::string& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    return f(p, p + s.size(), settings) != p + s.size();
}

TEST(PieceReader, GivesQuietRunsOfWholeLinesAndTheHitsOfTheOthers) {
    // Random lines, some longer than the reader's block, some with a bare LF
    // or CR, a NUL, a Ctrl-Z or a byte that a watched trigger finds, read in
    // several chunk sizes: every single line must be the next line of the
    // input with the right hits, and every run whole quiet lines ending in
    // CR LF or in neither CR nor LF.
    std::mt19937 random(1023);
    const TriggerFinder esc = trigger_for_letter('e', settings);
    const TriggerFinder pair = trigger_for_letter('j', settings);
    const TriggerFinder ctrl_z = [](const unsigned char* f, const unsigned char* s, const FilterSettings&) {
        const void* hit = std::memchr(f, 0x1a, static_cast<size_t>(s - f));
        return hit != nullptr ? static_cast<const unsigned char*>(hit) : s;
    };
    std::string input;
    while (input.size() < 1200000) {
        const unsigned kind = random() % 1000;
        size_t n = random() % 120;
        if (kind < 3)
            n = 100000 + random() % 300000;  // longer than a block, or than two
        else if (kind < 60)
            n = 900 + random() % 2400;
        std::string line(n, 'x');
        for (char& c : line)
            c = static_cast<char>('a' + random() % 26);
        if (kind >= 900 && n > 0)
            line[random() % n] = "\x1b\x81\x00\x1a\r"[kind % 5];
        if (kind >= 800 && kind < 850 && n > 1)
            line.replace(random() % (n - 1), 2, "\x81\x40");
        const unsigned end = random() % 20;
        input += line + (end == 0 ? "\n" : end == 1 ? "\r" : end == 2 ? "" : "\r\n");
    }
    const std::vector<std::string> pieces = reference::pieces(input, kLinePieceSize);
    const std::vector<TriggerFinder> finders = {esc, pair, ctrl_z};
    for (bool gather : {false, true}) {
        for (size_t chunk : {size_t(4093), size_t(1 << 20)}) {
            std::vector<unsigned> bits;
            const std::vector<Given> given = read_given(input, chunk, finders, bits, gather);
            ASSERT_EQ(3u, bits.size());
            size_t next = 0;
            int runs = 0;
            for (const Given& g : given) {
                ASSERT_LT(next, pieces.size());
                if (!g.run) {
                    ASSERT_EQ(hex(pieces[next]), hex(g.bytes)) << "piece " << next;
                    EXPECT_EQ(finds_in(esc, g.bytes), (g.hits & bits[0]) != 0) << "piece " << next;
                    EXPECT_EQ(finds_in(pair, g.bytes), (g.hits & bits[1]) != 0) << "piece " << next;
                    EXPECT_EQ(finds_in(ctrl_z, g.bytes), (g.hits & bits[2]) != 0) << "piece " << next;
                    ++next;
                    continue;
                }
                ASSERT_TRUE(gather);
                ++runs;
                EXPECT_EQ(0u, g.hits);
                size_t covered = 0;
                while (covered < g.bytes.size()) {
                    ASSERT_LT(next, pieces.size());
                    const std::string& piece = pieces[next];
                    ASSERT_EQ(hex(piece), hex(g.bytes.substr(covered, piece.size()))) << "piece " << next;
                    for (TriggerFinder f : {esc, pair, ctrl_z})
                        EXPECT_FALSE(finds_in(f, piece)) << "piece " << next << " in a run: " << hex(piece);
                    EXPECT_EQ(hex(piece), hex(run_filter(normalize_line_end, piece))) << "piece " << next;
                    covered += piece.size();
                    ++next;
                }
            }
            EXPECT_EQ(pieces.size(), next);
            if (gather) {
                EXPECT_GT(runs, 50);
            }
            EXPECT_TRUE(std::any_of(given.begin(), given.end(),
                                    [](const Given& g) { return g.bytes.size() > 300000; }));
        }
    }
}

std::vector<std::string> pieces_of(const std::string& input, size_t chunk, std::vector<bool>* plain = nullptr)
{
    ChunkedPipe pipe(input, chunk);
    std::vector<std::string> pieces;
    PieceReader reader(pipe.read_end(), settings);
    const unsigned ctrl_z = reader.watch(byte_trigger<CTRL_Z>);
    const unsigned char* p;
    size_t n;
    while (reader.next(p, n)) {
        pieces.emplace_back(reinterpret_cast<const char*>(p), n);
        if (plain != nullptr)
            plain->push_back((reader.last_piece_hits() & ctrl_z) == 0);
    }
    EXPECT_EQ(0, reader.error());
    return pieces;
}

TEST(PieceReader, GivesWholeLinesWhateverTheirLength) {
    // Lines far longer than the old 1023-byte reads and than the reader's
    // 128 KiB block, a line end right behind a block's worth of bytes, a
    // NUL inside a line, a bare CR inside one: all come whole.
    const std::vector<std::string> expected = {
        "one\n",
        std::string(2500, 'x') + "\r\n",
        std::string(1022, 'y') + "\r\n",
        std::string(128 * 1024, 'b') + "\n",
        std::string(128 * 1024 - 1, 'c') + "\n",
        std::string(700000, 'd') + "\r\n",
        std::string("a\0b\n", 4),
        "cr\rinside\n",
        "last",
    };
    std::string input;
    for (const std::string& line : expected)
        input += line;
    for (size_t chunk : {size_t(7), size_t(1000), size_t(65536), size_t(1 << 20)})
        EXPECT_TRUE(expected == pieces_of(input, chunk)) << "chunk " << chunk;
    EXPECT_TRUE(pieces_of("", 10).empty());
}

TEST(PieceReader, CutsLinesLongerThanAPieceAndSaysWhichPiecesAreCut) {
    // Each row: a line and the pieces it comes in, the cut ones marked.
    struct Row {
        const char* what;
        std::string line;
        std::vector<std::pair<size_t, bool>> pieces;  // length, cut
    };
    const size_t n = kLinePieceSize;
    const auto line_of = [](size_t length, const std::string& end) { return std::string(length, 'q') + end; };
    const Row rows[] = {
        {"exactly a piece, its LF counted", line_of(n - 1, "\n"), {{n, false}}},
        {"one byte more: the LF alone follows", line_of(n, "\n"), {{n, true}, {1, false}}},
        {"a CR LF across the boundary stays with the piece", line_of(n - 1, "\r\n"), {{n + 1, false}}},
        {"a CR at the boundary with more behind it", line_of(n - 1, "\rz\n"), {{n, true}, {2, false}}},
        {"two pieces and the rest", line_of(2 * n + 5, "\r\n"), {{n, true}, {n, true}, {7, false}}},
        {"no line end at the end of the input", line_of(n + 3, ""), {{n, true}, {3, false}}},
        {"a last line of a piece exactly", line_of(n, ""), {{n, false}}},
    };
    for (const Row& row : rows) {
        // A line that ends in LF has another behind it.
        const bool ends_in_lf = row.line.back() == '\n';
        const std::string input = ends_in_lf ? row.line + "next\n" : row.line;
        ChunkedPipe pipe(input, 1 << 20);
        PieceReader reader(pipe.read_end(), settings);
        std::vector<std::pair<size_t, bool>> given;
        std::string joined;
        const unsigned char* p;
        size_t length;
        while (reader.next(p, length)) {
            given.emplace_back(length, reader.last_piece_cut());
            joined.append(reinterpret_cast<const char*>(p), length);
        }
        EXPECT_EQ(0, reader.error());
        std::vector<std::pair<size_t, bool>> expected = row.pieces;
        if (ends_in_lf)
            expected.emplace_back(5, false);
        EXPECT_EQ(expected, given) << row.what;
        EXPECT_TRUE(joined == input) << row.what;
    }
}

TEST(PieceReader, APieceAfterACutBeginsWithTheCharacterTheCutWouldPart) {
    // The piece size falls after the lead byte of 82 B1: the character goes
    // whole to the next piece, so its 0xB1 is no kana to the piece, k finds
    // nothing there and leaves the piece as it is.
    const size_t n = kLinePieceSize;
    const std::string input = std::string(n - 1, 'q') + "\x82\xb1" + std::string(50, 'q') + "\r\n";
    ChunkedPipe pipe(input, 1 << 20);
    PieceReader reader(pipe.read_end(), settings);
    const unsigned bit = reader.watch(trigger_for_letter('k', settings));
    std::vector<std::string> pieces;
    std::vector<unsigned> hits;
    const unsigned char* p;
    size_t length;
    while (reader.next(p, length)) {
        pieces.emplace_back(reinterpret_cast<const char*>(p), length);
        hits.push_back(reader.last_piece_hits() & bit);
    }
    ASSERT_EQ(2u, pieces.size());
    EXPECT_EQ(n - 1, pieces[0].size());
    EXPECT_EQ("\x82\xb1" + std::string(50, 'q') + "\r\n", pieces[1]);
    EXPECT_EQ(0u, hits[0]);
    EXPECT_EQ(0u, hits[1]);
    EXPECT_EQ(pieces[1], run_filter(filter_for_letter('k'), pieces[1]));
}

TEST(PieceReader, ReadsMoreThanOneBlock) {
    std::string input;
    std::vector<std::string> expected;
    for (int i = 0; i < 40000; ++i) {
        std::string line = std::to_string(i) + std::string(static_cast<size_t>(i % 37), '.') + "\n";
        input += line;
        expected.push_back(line);
    }
    EXPECT_EQ(expected, pieces_of(input, 65536 + 3));
}

TEST(PieceReader, TellsWhichLinesHoldNoCtrlZ) {
    // A NUL is a byte like any other; only Ctrl-Z makes a line not plain.
    std::string input;
    for (int i = 0; i < 30000; ++i) {
        std::string line = "line " + std::to_string(i);
        if (i % 7 == 0)
            line.insert(line.size() / 2, 1, '\0');
        if (i % 11 == 0)
            line += '\x1a';
        if (i % 5000 == 0)
            line += std::string(3000, i % 10000 == 0 ? '\x1a' : 'w');
        input += line + "\n";
    }
    for (size_t chunk : {size_t(333), size_t(70000)}) {
        std::vector<bool> plain;
        const std::vector<std::string> pieces = pieces_of(input, chunk, &plain);
        ASSERT_EQ(pieces.size(), plain.size());
        ASSERT_EQ(30000u, pieces.size());
        for (size_t i = 0; i < pieces.size(); ++i)
            EXPECT_EQ(pieces[i].find('\x1a') == std::string::npos, plain[i]) << "line " << i << " chunk " << chunk;
    }
}

}  // namespace
}  // namespace velm

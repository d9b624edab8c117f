/*
 * Checks the line end step, the Ctrl-Z removal, the lookup of filter letters and the cutting of an
 * input into pieces. The two line steps run over tables of input and expected bytes, compared in
 * hex. The reader tests share one helper that feeds a pipe from a child process and collects what
 * the reader gives until it ends.
 */
#include "driver/line_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

namespace velm {
namespace {

using test::Case;
using test::hex;
using test::run_filter;

TEST(NormalizeLineEnd, GivesEveryLineEndCrLf) {
    const Case cases[] = {
        {"ab\r", "ab\r\n"},
        {"ab\n", "ab\r\n"},
        {"\n", "\r\n"},
        {"\r", "\r\n"},
        {"ab\r\n", "ab\r\n"},
        {"ab", "ab"},
        {"", ""},
        {"a\rb\n", "a\rb\r\n"},   // only the end is looked at
        {"\n\n", "\n\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(normalize_line_end, c.input))) << hex(c.input);
}

TEST(RemoveCtrlZ, RemovesEveryCtrlZWhereverItStands) {
    // The literals are split because a hex escape takes every hex digit after it: "\x1aa" would be
    // one escape, not Ctrl-Z and an a.
    const Case cases[] = {
        {"\x1a" "a\x1a" "b\x1a", "ab"},
        {"\x1a", ""},
        {"a\r\x1a", "a\r"},
        {"plain\r\n", "plain\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(remove_ctrl_z, c.input))) << hex(c.input);
}

TEST(FilterForLetter, KnowsTheFifteenLettersAndNoOther) {
    const std::string letters = "ebclmjdtzawCRxD";
    // The counter is an int, as a char could never reach 256 to end the loop.
    for (int c = 0; c < 256; ++c) {
        const bool known = c != 0 && letters.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(known, filter_for_letter(static_cast<char>(c)) != nullptr) << c;
    }
}

// Returns copies of the pieces that a reader gives for input, written to the pipe at most chunk
// bytes at a time. With plain given, it gets one entry per piece, so both share their indexes. The
// parent closes its write end before reading; otherwise the pipe would never come to its end and
// the last read would wait forever. The child leaves through _exit, so it never goes on into the
// rest of the test run.
std::vector<std::string> pieces_of(const std::string& input, size_t chunk, std::vector<bool>* plain = nullptr)
{
    // A pipe that is fed in small chunks shows that pieces do not depend on how
    // the reads of the input fall.
    int fds[2];
    EXPECT_EQ(0, ::pipe(fds));
    std::vector<std::string> pieces;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        for (size_t at = 0; at < input.size(); at += chunk) {
            const size_t n = std::min(chunk, input.size() - at);
            if (::write(fds[1], input.data() + at, n) != static_cast<ssize_t>(n))
                ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    PieceReader reader(fds[0]);
    const unsigned char* p;
    size_t n;
    while (reader.next(p, n)) {
        // The copy is needed because p points into the reader's block and holds only until the
        // next call.
        pieces.emplace_back(reinterpret_cast<const char*>(p), n);
        if (plain != nullptr)
            plain->push_back(reader.last_piece_plain());
    }
    EXPECT_EQ(0, reader.error());
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pieces;
}

TEST(PieceReader, EndsPiecesAfterLfOrAt1023BytesOrAtTheEnd) {
    const std::string long_line(2500, 'x');
    const std::string input = "one\n" + long_line + "\r\n" + std::string(1022, 'y') + "\r\n" + "last";
    const std::vector<std::string> expected = {
        "one\n",
        std::string(1023, 'x'),
        std::string(1023, 'x'),
        std::string(454, 'x') + "\r\n",
        std::string(1022, 'y') + "\r",
        "\n",
        "last",
    };
    // The chunks run from one byte per write to 1 << 20, more than the whole input, which then
    // goes out in a single write.
    for (size_t chunk : {size_t(1), size_t(7), size_t(1000), size_t(1 << 20)})
        EXPECT_EQ(expected, pieces_of(input, chunk)) << "chunk " << chunk;
    EXPECT_TRUE(pieces_of("", 10).empty());
}

TEST(PieceReader, ReadsMoreThanOneBlock) {
    std::string input;
    std::vector<std::string> expected;
    // The lines come to about 949,000 bytes, some seven blocks of 128 KiB, so lines also fall
    // across the end of a block.
    for (int i = 0; i < 40000; ++i) {
        std::string line = std::to_string(i) + std::string(static_cast<size_t>(i % 37), '.') + "\n";
        input += line;
        expected.push_back(line);
    }
    EXPECT_EQ(expected, pieces_of(input, 65536 + 3));
}

TEST(PieceReader, TellsWhichPiecesHoldNoNulAndNoCtrlZ) {
    std::string input;
    for (int i = 0; i < 30000; ++i) {
        std::string line = "line " + std::to_string(i);
        if (i % 7 == 0)
            line.insert(line.size() / 2, 1, '\0');
        if (i % 11 == 0)
            line += '\x1a';
        // Six lines grow by 3000 bytes: 0, 10000 and 20000 by Ctrl-Z, 5000, 15000 and 25000 by w.
        if (i % 5000 == 0)
            line += std::string(3000, i % 10000 == 0 ? '\x1a' : 'w');
        input += line + "\n";
    }
    for (size_t chunk : {size_t(333), size_t(70000)}) {
        std::vector<bool> plain;
        const std::vector<std::string> pieces = pieces_of(input, chunk, &plain);
        ASSERT_EQ(pieces.size(), plain.size());
        size_t total = 0;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const bool expected = pieces[i].find('\0') == std::string::npos &&
                                  pieces[i].find('\x1a') == std::string::npos;
            EXPECT_EQ(expected, plain[i]) << "piece " << i << " chunk " << chunk;
            total += pieces[i].size();
        }
        // The lengths must add up to the input, so no byte is lost or given twice.
        EXPECT_EQ(input.size(), total);
    }
}

}  // namespace
}  // namespace velm

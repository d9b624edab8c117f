/*
 * Feeds small dictionary texts from memory to read_dictionary_file and checks the entries it
 * keeps, the line it names as an early end, how far it reads and what survives a read error. The
 * first two tests read through TextSource, whose count of given bytes shows how much was taken;
 * the last has its own source that fails on its second call.
 */
#include "replace/dictionary_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace velm {
namespace {

/// A byte source over text, given in pieces of at most piece bytes, that
/// counts what it gave.
struct TextSource {
    std::string text;
    // Shorter than most rows' text, so lines cross reads: "a b\nc d\n" arrives as seven bytes,
    // then the last LF alone.
    size_t piece = 7;
    size_t given = 0;

    DictionaryByteSource source()
    {
        // The function holds this, so the TextSource must stay alive and in place while it is
        // read.
        return [this](unsigned char* to, size_t most, int&) -> long {
            // Once all text is given this is 0, which the reader takes as the end.
            const size_t n = std::min({most, piece, text.size() - given});
            std::memcpy(to, text.data() + given, n);
            given += n;
            return static_cast<long>(n);
        };
    }
};

std::string listed(const std::vector<ReplacementPair>& pairs)
{
    std::string s;
    for (const ReplacementPair& p : pairs)
        s += p.source + "=" + p.destination + ";";
    return s;
}

TEST(DictionaryFile, TellsWhereAnEndBeforeALaterStringIs) {
    const struct {
        const char* what;
        std::string file;
        std::string entries;
        size_t end_line;
        bool empty;
    } rows[] = {
        {"no end", "a b\nc d\n", "a=b;c=d;", 0, false},
        {"empty lines at the end only", "a b\n\n\n \t\n", "a=b;", 0, false},
        {"an empty line, then an entry", "a b\n\nc d\n", "a=b;", 2, true},
        {"a line of blanks, empty lines, then one string", "a b\nc d\n \t\n\n\nlonely\n", "a=b;c=d;", 3, true},
        {"one string, then an entry", "a b\nlonely\nc d\n", "a=b;", 2, false},
        {"one string at the end", "a b\nlonely\n", "a=b;", 0, false},
        {"an empty first line", "\na b\n", "", 1, true},
        {"CR LF lines", "a b\r\n\r\nc d\r\n", "a=b;", 2, true},
        {"a string after Ctrl-Z is not in the file", "a b\n\n\x1a" "c d\n", "a=b;", 0, false},
        {"an escape that ends the line makes it empty", "a b\n\\x00c d\ne f\n", "a=b;", 2, true},
    };
    for (const auto& row : rows) {
        TextSource text{row.file};
        const DictionaryFile file = read_dictionary_file(text.source());
        EXPECT_EQ(row.entries, listed(file.entries)) << row.what;
        EXPECT_EQ(row.end_line, file.early_end_line) << row.what;
        // The flag has a meaning only when an early end was found.
        if (row.end_line != 0) {
            EXPECT_EQ(row.empty, file.early_end_empty) << row.what;
        }
        EXPECT_EQ(0, file.read_error) << row.what;
    }
}

TEST(DictionaryFile, ReadingStopsAtTheFirstStringAfterTheEnd) {
    // 64 MiB after the end: a reader that went on would take it all.
    TextSource text{"a b\n\n\nc d\n" + std::string(64 << 20, 'x'), 1 << 20};
    const DictionaryFile file = read_dictionary_file(text.source());
    EXPECT_EQ("a=b;", listed(file.entries));
    EXPECT_EQ(2u, file.early_end_line);
    // One block of the reader at most.
    EXPECT_LE(text.given, 64u << 10);
}

TEST(DictionaryFile, ReadErrorKeepsTheEntriesBefore) {
    std::string text = "a b\nc d\ne";
    size_t calls = 0;
    const DictionaryFile file = read_dictionary_file([&](unsigned char* to, size_t most, int& error) -> long {
        // The first call gave all nine bytes, so the error comes while "e" still lacks its line
        // end, and that partial line is dropped.
        if (calls++ > 0) {
            error = EIO;
            return -1;
        }
        const size_t n = std::min(most, text.size());
        std::memcpy(to, text.data(), n);
        return static_cast<long>(n);
    });
    EXPECT_EQ("a=b;c=d;", listed(file.entries));
    EXPECT_EQ(EIO, file.read_error);
}

}  // namespace
}  // namespace velm

#include "replace/dictionary.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_classes.h"
#include "common/filter_settings.h"
#include "common/messages.h"
#include "support/reference_models.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::settings;
using test::hex;
using test::run_filter;
using test::TempDir;

/// The example dictionary: six entries, then an empty line, then one not read.
const char kExampleFile[] =
    "colour color\n"
    "\tgrey\t\tgray old form\n"
    "\\e[7m [\n"
    "\\e[0m ]\n"
    "\x95\x5c\x8e\xa6 display\n"
    "a\\sb c\n"
    "\n"
    "foo bar\n";

class DictionaryTest : public ::testing::Test {
protected:
    Reporter reporter_;

    /// Writes the bytes as the dictionary file and loads it.
    void load(const std::string& bytes, const std::string& name = "dict.txt")
    {
        dir_.write(name, bytes);
        settings.dictionary_path = dir_.file(name);
        load_dictionary(settings, reporter_);
    }

    /// "source=destination" for each entry, one a line, in hex.
    static std::string entries()
    {
        std::string s;
        for (const ReplacementPair& p : settings.dictionary->entries())
            s += hex(p.source) + " = " + hex(p.destination) + "\n";
        return s;
    }

    static std::string listed(const std::vector<ReplacementPair>& pairs)
    {
        std::string s;
        for (const ReplacementPair& p : pairs)
            s += hex(p.source) + " = " + hex(p.destination) + "\n";
        return s;
    }

    TempDir dir_;
};

TEST_F(DictionaryTest, ExampleFileGivesSixEntriesInFileOrder) {
    load(kExampleFile);
    EXPECT_EQ(listed({{"colour", "color"},
                      {"grey", "gray"},
                      {"\x1b[7m", "["},
                      {"\x1b[0m", "]"},
                      {"\x95\x5c\x8e\xa6", "display"},
                      {"a", "b"}}),
              entries());
    EXPECT_FALSE(reporter_.failed());
    EXPECT_EQ(hex("[NEW] color\r\n"), hex(run_filter(apply_dictionary, "\x1b[7mNEW\x1b[0m colour\r\n")));
}

TEST_F(DictionaryTest, FirstLineWithoutTwoTokensEndsTheLoad) {
    struct Row {
        const char* what;
        std::string file;
        std::vector<ReplacementPair> expected;
    };
    const Row rows[] = {
        {"empty first line", "\nfoo bar\n", {}},
        {"empty file", "", {}},
        {"one token", "a b\nlonely\nc d\n", {{"a", "b"}}},
        {"blanks only", "a b\n \t \nc d\n", {{"a", "b"}}},
        {"blank escapes only", "a b\n\\s\\t\\n\nc d\n", {{"a", "b"}}},
        {"zero byte before the second token", "a b\nc\\x00 d\ne f\n", {{"a", "b"}}},
        {"no LF at the end", "a b\nc d", {{"a", "b"}, {"c", "d"}}},
        {"third token ignored", "a b remark here\n", {{"a", "b"}}},
        {"escaped blanks split tokens", "a\\sb c\nd\\te f\ng\\x20h i\n", {{"a", "b"}, {"d", "e"}, {"g", "h"}}},
        {"a source in several lines", "a b\na c\n", {{"a", "b"}, {"a", "c"}}},
        {"case is kept", "Ab aB\n", {{"Ab", "aB"}}},
    };
    for (const Row& r : rows) {
        load(r.file);
        EXPECT_EQ(listed(r.expected), entries()) << r.what;
    }
}

TEST_F(DictionaryTest, ReadAsDosText) {
    struct Row {
        const char* what;
        std::string file;
        std::vector<ReplacementPair> expected;
    };
    const Row rows[] = {
        {"CR LF line ends", "a b\r\nc d\r\n", {{"a", "b"}, {"c", "d"}}},
        // A CR is dropped before the line is split, so it joins, not splits.
        {"CR inside a token", "a\rb c\r\r\n", {{"ab", "c"}}},
        {"Ctrl-Z ends the file", "a b\nc d\x1a" "e f\ng h\n", {{"a", "b"}, {"c", "d"}}},
        {"Ctrl-Z at a line start", "a b\n\x1a" "c d\n", {{"a", "b"}}},
        // The escape gives a Ctrl-Z byte inside a token and ends nothing.
        {"\\z escape", "a\\zb c\nd e\n", {{"a\x1a" "b", "c"}, {"d", "e"}}},
        {"\\r escape is a delimiter", "a\\rb c\n", {{"a", "b"}}},
        {"a last CR ends the last line", "a b\nc d\r", {{"a", "b"}, {"c", "d"}}},
        // The CR goes and leaves no line end behind: the backslash is the
        // line's last byte, which stays, and no \x escape reaches past it.
        {"a backslash before a last CR stays", "a b\\\r", {{"a", "b\\"}}},
        {"a backslash before a CR and Ctrl-Z stays", "a b\\\r\x1a", {{"a", "b\\"}}},
        {"a bare CR inside a line joins", "a b\rc d\n", {{"a", "bc"}}},
        {"a line of CR LF alone is empty and ends the load", "a b\n\r\nc d\n", {{"a", "b"}}},
        {"CR before Ctrl-Z", "a b\r\x1a" "c d\n", {{"a", "b"}}},
    };
    for (const Row& r : rows) {
        load(r.file);
        EXPECT_EQ(listed(r.expected), entries()) << r.what;
    }
}

TEST_F(DictionaryTest, LinesAreReadWholeWhateverTheirLength) {
    const std::string long_source(3000, 'x');
    const std::string long_destination(2000, 'y');
    const struct Row {
        const char* what;
        std::string file;
        std::vector<ReplacementPair> expected;
    } rows[] = {
        // What stands behind the destination, however far, is a remark.
        {"remark past byte 1023", "p1 q1" + std::string(10, '\r') + std::string(1016, ' ') + "abcd q2\r\nr s\n",
         {{"p1", "q1"}, {"r", "s"}}},
        // Blanks up to byte 1023 and the LF behind them end no dictionary.
        {"blanks up to byte 1023", "a b" + std::string(1020, ' ') + "\nc d\n", {{"a", "b"}, {"c", "d"}}},
        // An escape behind byte 1023 is read as one.
        {"escape past byte 1023", "k v" + std::string(1019, ' ') + "\\" + "n w\nm n\n", {{"k", "v"}, {"m", "n"}}},
        {"strings of thousands of bytes", long_source + " \\x41" + long_destination + "\ne f\n",
         {{long_source, "A" + long_destination}, {"e", "f"}}},
    };
    for (const Row& r : rows) {
        load(r.file);
        EXPECT_EQ(listed(r.expected), entries()) << r.what;
    }
}

TEST_F(DictionaryTest, LoadsEveryEntryTheFileGives) {
    std::string file;
    std::vector<ReplacementPair> expected;
    for (int i = 0; i < 1000; ++i) {
        const std::string s = "s" + std::to_string(i);
        const std::string d = "d" + std::to_string(i);
        file += s + " " + d + "\n";
        expected.push_back({s, d});
    }
    load(file);
    ASSERT_EQ(1000u, settings.dictionary->count());
    EXPECT_EQ(listed(expected), entries());
    EXPECT_EQ(hex("d999 d256 d0\r\n"), hex(run_filter(apply_dictionary, "s999 s256 s0\r\n")));
}

TEST_F(DictionaryTest, EveryLoadReplacesTheDictionary) {
    load("a b\nc d\n", "first.txt");
    load("e f\n", "second.txt");
    EXPECT_EQ(listed({{"e", "f"}}), entries());
    // Both D letters of a chain use the dictionary loaded last.
    const auto two_d = [](LineBuffer& line, FilterContext& context) {
        apply_dictionary(line, context);
        apply_dictionary(line, context);
    };
    EXPECT_EQ(hex("acf\r\n"), hex(run_filter(two_d, "ace\r\n")));
}

TEST_F(DictionaryTest, MissingFileIsReportedAndLeavesTheDictionaryEmpty) {
    load("a b\n");
    ASSERT_EQ(1u, settings.dictionary->count());
    settings.dictionary_path = dir_.file("missing.txt");
    testing::internal::CaptureStderr();
    load_dictionary(settings, reporter_);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ("velm: cannot open dictionary: " + dir_.file("missing.txt") + ": " + test::no_such_file_reason() + "\n",
              err);
    EXPECT_TRUE(reporter_.failed());
    EXPECT_EQ(0u, settings.dictionary->count());
    EXPECT_EQ(hex("a\r\n"), hex(run_filter(apply_dictionary, "a\r\n")));
}

TEST_F(DictionaryTest, UnreadableFileIsReportedAsReadError) {
    settings.dictionary_path = dir_.path();
    testing::internal::CaptureStderr();
    load_dictionary(settings, reporter_);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(test::directory_as_dictionary_message(dir_.path()), err);
    EXPECT_TRUE(reporter_.failed());
    EXPECT_EQ(0u, settings.dictionary->count());
}

/// True when the Shift-JIS walk of s ends on a lead byte standing alone.
bool ends_inside(const std::string& s)
{
    size_t i = 0;
    while (i < s.size())
        i += is_sjis_lead(static_cast<unsigned char>(s[i])) ? 2 : 1;
    return i > s.size();
}

/// Makes the dictionary of the pairs the one the tests filter with.
void use_entries(const std::vector<ReplacementPair>& pairs)
{
    settings.dictionary = std::make_shared<const Dictionary>(pairs);
}

TEST_F(DictionaryTest, EntriesWorkOnTheResultOfThoseBefore) {
    struct Row {
        std::vector<ReplacementPair> pairs;
        std::string line;
        std::string expected;
    };
    const Row rows[] = {
        {{{"cat", "dog"}, {"dog", "fox"}}, "cat dog\r\n", "fox fox\r\n"},
        {{{"ab", "x"}, {"b", "y"}}, "abb\r\n", "xy\r\n"},
        // The other order: a later entry does not see what it would have made.
        {{{"dog", "fox"}, {"cat", "dog"}}, "cat dog\r\n", "dog fox\r\n"},
        // A pair made where a destination meets the text around it.
        {{{"a", "b"}, {"bc", "X"}}, "ac\r\n", "X\r\n"},
        {{{"q", "z"}, {"zz", "1"}, {"1", "22"}, {"2", "3"}}, "qq\r\n", "33\r\n"},
        // A source longer than 65535 bytes that a destination begins.
        {{{"a", "b"}, {"b" + std::string(70000, 'c'), "Z"}}, "a" + std::string(70000, 'c') + "\r\n", "Z\r\n"},
        {{{"x", "y"}}, "", ""},
        {{}, "abc\r\n", "abc\r\n"},
    };
    for (const Row& r : rows) {
        use_entries(r.pairs);
        EXPECT_EQ(hex(r.expected), hex(run_filter(apply_dictionary, r.line))) << hex(r.line);
        // The same among many entries that never match.
        for (size_t padding : {size_t{40}, size_t{5000}}) {
            std::vector<ReplacementPair> padded;
            for (size_t i = 0; i < padding; ++i)
                padded.push_back({"#" + std::to_string(i) + "#", "-"});
            padded.insert(padded.begin() + 20, r.pairs.begin(), r.pairs.end());
            use_entries(padded);
            EXPECT_EQ(hex(r.expected), hex(run_filter(apply_dictionary, r.line)))
                << hex(r.line) << " padded to " << padded.size();
        }
    }
}

/// The entries applied one after another by the plain model of the test
/// support. False when the line grew past limit on the way (random entries
/// can make it grow without bound).
/// The line as D gives it, applied in context.
/// The line with the dictionary applied; the line's buffer grows to limit
/// bytes at most.
std::string applied(const std::string& line, FilterContext& context, size_t limit = static_cast<size_t>(-1))
{
    LineBuffer buffer;
    buffer.limit_growth(limit);
    buffer.assign(reinterpret_cast<const unsigned char*>(line.data()), line.size());
    apply_dictionary(buffer, context);
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

bool reference_apply(std::string& line, const std::vector<ReplacementPair>& pairs, size_t limit)
{
    std::string result;
    if (reference::entries_within(line, pairs, limit, result) != pairs.size())
        return false;
    line.swap(result);
    return true;
}

TEST_F(DictionaryTest, SourcesMatchWholeCharactersOnly) {
    struct Row {
        const char* what;
        std::vector<ReplacementPair> pairs;
        std::string line;
        std::string expected;
    };
    const Row rows[] = {
        {"a letter is not the second byte of a katakana", {{"A", "B"}}, "\x83\x41" "A\r\n", "\x83\x41" "B\r\n"},
        {"an old kanji is not the middle of two kana", {{"\xe7\x7a", "\x93\x5d"}},
         "a\x82\xa9\x82\xe7z\r\n", "a\x82\xa9\x82\xe7z\r\n"},
        {"the old kanji as a character", {{"\xe7\x7a", "\x93\x5d"}}, "a\xe7\x7az\r\n", "a\x93\x5dz\r\n"},
        {"a source ending on a lead byte takes its partner along: no match",
         {{"a\x82", "X"}}, "a\x82\xa0\r\n", "a\x82\xa0\r\n"},
        {"a source ending on a lead byte matches at the line end", {{"a\x82", "X"}}, "ba\x82", "bX"},
        {"a lead byte alone at the line end is a character", {{"\x82", "X"}}, "\x82\x82\x82", "\x82\x82X"},
        {"a half-width katakana after a double-byte character", {{"\xa0", "Y"}}, "\x82\xa0\xa0\r\n", "\x82\xa0Y\r\n"},
        {"occurrences are counted in characters, from the left", {{"\x82\x82", "Z"}},
         "a\x82\x82\x82\r\n", "aZ\x82\r\n"},
        {"a second byte equal to the source's lead does not start one", {{"\x81\x81", "Q"}},
         "\x88\x81\x81\x81\x81\r\n", "\x88\x81Q\x81\r\n"},
        // The first destination leaves a lead byte that takes the b behind it
        // as its partner: the next entry finds the line's characters anew.
        {"a later entry sees the characters the earlier ones left", {{"a", "\x82"}, {"b", "c"}}, "abb", "\x82" "bc"},
        {"a pair made across a destination's edge, in characters", {{"a", "\x82"}, {"\x82\x62", "K"}}, "ab\r\n",
         "K\r\n"},
    };
    for (const Row& r : rows) {
        use_entries(r.pairs);
        EXPECT_EQ(hex(r.expected), hex(run_filter(apply_dictionary, r.line))) << r.what;
        std::string reference = r.line;
        ASSERT_TRUE(reference_apply(reference, r.pairs, 1000));
        EXPECT_EQ(hex(r.expected), hex(reference)) << "reference: " << r.what;
    }
}

TEST_F(DictionaryTest, AgreesWithEntriesAppliedOneAfterAnother) {
    std::mt19937 rng(2024);
    const auto pick = [&rng](size_t low, size_t high) {
        return std::uniform_int_distribution<size_t>(low, high)(rng);
    };
    // Few letters, so that overlaps, chains and destinations that hold
    // sources are common; the lead bytes 0x82 and 0x83 make characters of
    // two bytes whose second byte is a letter, a lead byte or 0x5C, and
    // sources and destinations that end on a lead byte standing alone.
    const char alphabet[] = {'a', 'A', '\x82', '\x83', '\x5c', 'b'};
    const auto random_text = [&](size_t low, size_t high, size_t letters) {
        std::string s(pick(low, high), ' ');
        for (char& c : s)
            c = alphabet[pick(0, letters - 1)];
        return s;
    };
    FilterContext context(settings);
    int compared = 0;
    int lines = 0;
    for (int round = 0; round < 2000; ++round) {
        const size_t letters = 2 + round % 5;
        // Mostly a few dozen entries; some a single one, some hundreds, and a
        // few thousands (with fewer lines, as their lines are slow to check).
        const bool large = round % 50 == 7;
        const size_t entry_count = large             ? pick(2000, 6000)
                                   : round % 10 == 0 ? 400
                                   : round % 10 == 1 ? pick(1, 3)
                                                     : pick(4, 60);
        std::vector<ReplacementPair> pairs(entry_count);
        for (ReplacementPair& p : pairs) {
            p.source = random_text(1, 5, letters);
            p.destination = random_text(0, p.source.size() + 1, letters);
        }
        use_entries(pairs);
        for (int l = 0; l < (large ? 3 : 20); ++l) {
            const std::string line = random_text(0, l % 5 == 4 ? 300 : 40, letters);
            std::string expected = line;
            ++lines;
            if (!reference_apply(expected, pairs, 4096))
                continue;
            ++compared;
            ASSERT_EQ(hex(expected), hex(applied(line, context))) << "line " << hex(line) << "\n" << listed(pairs);
        }
    }
    // Lines that grew too far are passed over; nearly all must be compared.
    EXPECT_GT(compared, lines * 9 / 10);
}

TEST_F(DictionaryTest, LongLinesAgreeWithEntriesAppliedOneAfterAnother) {
    // Lines long enough to be applied in blocks, over few letters, so that
    // occurrences reach across blocks, destinations make occurrences next to
    // the end of a block, and blocks shrink to nothing; lead bytes make
    // characters of two bytes, some dictionaries end a source or a
    // destination on a lone lead byte (applied whole), and some have sources
    // longer than a block.
    std::mt19937 rng(4242);
    const auto pick = [&rng](size_t low, size_t high) {
        return std::uniform_int_distribution<size_t>(low, high)(rng);
    };
    const char alphabet[] = {'a', 'b', ' ', 'c', '\x82', '\xa0'};
    const auto random_text = [&](size_t length, size_t letters) {
        std::string s(length, ' ');
        for (char& c : s)
            c = alphabet[pick(0, letters - 1)];
        return s;
    };
    FilterContext context(settings);
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
        const size_t letters = 2 + round % 5;
        const bool long_sources = round % 7 == 3;
        std::vector<ReplacementPair> pairs(round % 3 == 0 ? pick(1, 200) : round % 3 == 1 ? pick(16, 40) : pick(1, 12));
        for (ReplacementPair& p : pairs) {
            do
                p.source = random_text(long_sources && pick(0, 3) == 0 ? pick(40, 90) : pick(1, 4), letters);
            while (round % 5 != 0 && ends_inside(p.source));
            do
                p.destination = random_text(pick(0, 5), letters);
            while (round % 5 != 0 && ends_inside(p.destination));
        }
        if (long_sources) {
            // Sources of a line of their own, so that the long ones are found.
            for (size_t i = 0; i < pairs.size(); i += 5)
                pairs[i].destination = pairs[(i + 1) % pairs.size()].source;
        }
        use_entries(pairs);
        std::string line = random_text(pick(2048, 12000), letters);
        if (long_sources) {
            for (size_t at = pick(0, 100); at + 100 < line.size(); at += pick(50, 400)) {
                const std::string& source = pairs[pick(0, pairs.size() - 1)].source;
                line.replace(at, source.size(), source);
            }
        }
        line += "\r\n";
        std::string expected = line;
        if (!reference_apply(expected, pairs, 1 << 18))
            continue;
        ++compared;
        ASSERT_EQ(hex(expected), hex(applied(line, context))) << "round " << round << "\n" << listed(pairs);
    }
    EXPECT_GT(compared, 200);
}

TEST_F(DictionaryTest, ChangesThatReachTheEndOfABlockMeetTheBlockAcrossIt) {
    // A long line is applied in blocks of 64 bytes: 1,920 begins one. The
    // entries walk a change up to that place, from either side, and the last
    // one finds its source across it, as it would in the whole line.
    const struct {
        const char* what;
        std::vector<ReplacementPair> pairs;
        std::string around;  ///< the bytes from 1,916 on; the block begins after the fourth
    } rows[] = {
        {"from the left", {{"a", "b"}, {"bx", "c"}, {"cy", "d"}, {"dw", "e"}, {"ez", "Q"}}, "axywz"},
        {"from the right", {{"a", "b"}, {"vb", "c"}, {"xc", "d"}, {"yd", "e"}, {"we", "Q"}}, "kkkwyxva"},
    };
    // Sixteen more entries found far behind, as a line is applied in blocks
    // only when many entries stand in it.
    std::string behind;
    for (char c = 'A'; c < 'A' + 16; ++c)
        behind += std::string("g") + c;
    for (const auto& row : rows) {
        std::vector<ReplacementPair> pairs = row.pairs;
        for (char c = 'A'; c < 'A' + 16; ++c)
            pairs.push_back({std::string("g") + c, "h"});
        use_entries(pairs);
        const std::string line =
            std::string(1916, 'k') + row.around + std::string(200, 'k') + behind + std::string(100, 'k') + "\r\n";
        std::string expected = line;
        ASSERT_TRUE(reference_apply(expected, settings.dictionary->entries(), 1 << 16));
        EXPECT_NE(std::string::npos, expected.find('Q')) << row.what;
        EXPECT_EQ(hex(expected), hex(run_filter(apply_dictionary, line))) << row.what;
    }
}

TEST_F(DictionaryTest, ContextsApplyTheSameDictionaryAtOnce) {
    // Two threads, each with its own context, filter lines through one
    // dictionary at the same time, in opposite orders; each line must come
    // out as the entries applied one after another make it.
    std::mt19937 rng(77);
    const char alphabet[] = {'a', 'b', '\x82', '\xa0', 'c'};
    const auto random_text = [&rng, &alphabet](size_t length) {
        std::string s(length, ' ');
        for (char& c : s)
            c = alphabet[rng() % sizeof alphabet];
        return s;
    };
    std::vector<ReplacementPair> pairs(3000);
    for (ReplacementPair& p : pairs) {
        p.source = random_text(2 + rng() % 4);
        p.destination = random_text(rng() % 4);
    }
    use_entries(pairs);
    std::vector<std::string> lines(400), expected(400);
    int changed = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        lines[i] = random_text(20 + rng() % 200) + "\r\n";
        expected[i] = lines[i];
        ASSERT_TRUE(reference_apply(expected[i], pairs, 1 << 20));
        changed += expected[i] != lines[i];
    }
    ASSERT_GT(changed, 300);

    const auto filter_all = [&](bool backwards, std::vector<std::string>& out) {
        FilterContext context(settings);
        out.assign(lines.size(), std::string());
        for (int round = 0; round < 5; ++round) {
            for (size_t k = 0; k < lines.size(); ++k) {
                const size_t i = backwards ? lines.size() - 1 - k : k;
                out[i] = applied(lines[i], context);
            }
        }
    };
    std::vector<std::string> forwards, backwards;
    std::thread first(filter_all, false, std::ref(forwards));
    std::thread second(filter_all, true, std::ref(backwards));
    first.join();
    second.join();
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(hex(expected[i]), hex(forwards[i])) << "line " << i;
        ASSERT_EQ(hex(expected[i]), hex(backwards[i])) << "line " << i;
    }
}

/// The work D does on one line in a fresh context, and the line it gives.
uint64_t work_on(const std::string& text, std::string& result)
{
    FilterContext context(settings);
    result = applied(text, context);
    return dictionary_work(context);
}

TEST_F(DictionaryTest, HostileDictionariesCostWorkLinearInTheLine) {
    // Each case at growing sizes: the work per byte of the line must stay
    // under a bound that does not grow with the line, nor with the entries.
    struct Case {
        const char* what;
        std::function<std::vector<ReplacementPair>(size_t n)> entries;
        std::function<std::string(size_t n)> line;
        std::function<std::string(size_t n)> expected;
    };
    const Case cases[] = {
        {"one source a run of a half the line long, then b; the line a run of a, then b",
         [](size_t n) { return std::vector<ReplacementPair>{{std::string(n / 2, 'a') + "b", "X"}}; },
         [](size_t n) { return std::string(n, 'a') + "b"; },
         [](size_t n) { return std::string(n - n / 2, 'a') + "X"; }},
        {"the same in lead bytes, which pair up differently at every start",
         [](size_t n) { return std::vector<ReplacementPair>{{std::string(n / 2, '\x82') + "b", "X"}}; },
         [](size_t n) { return std::string(n, '\x82') + "b"; },
         [](size_t n) { return std::string(n - n / 2, '\x82') + "X"; }},
        {"sources that are suffixes of one another, as many as a sixteenth of the line",
         [](size_t n) {
             std::vector<ReplacementPair> pairs;
             for (size_t k = n / 16; k > 0; --k)
                 pairs.push_back({std::string(k, 'a'), "c"});
             return pairs;
         },
         [](size_t n) { return std::string(n, 'a'); },
         [](size_t) { return std::string(16, 'c'); }},
    };
    for (const Case& c : cases) {
        for (size_t n = 1 << 10; n <= 1 << 15; n <<= 1) {
            use_entries(c.entries(n));
            std::string result;
            const uint64_t work = work_on(c.line(n), result);
            ASSERT_EQ(hex(c.expected(n)), hex(result)) << c.what << ", n = " << n;
            EXPECT_LE(work, 40 * n) << c.what << ", n = " << n;
        }
    }
}

TEST_F(DictionaryTest, CostOfALineGrowsWithItsLengthNotWithItsLengthTimesTheEntriesFound) {
    // Text of words, a third of them sources of a dictionary of many words:
    // the same text cut into lines of 80 bytes, or into longer lines, must
    // cost about the same work per byte, not more for every entry found in a
    // longer line; with blanks between the words, and with sources back to
    // back, so that nowhere in the line is clear of them.
    std::mt19937 rng(26);
    const auto word = [&rng](char first) {
        std::string w(4, ' ');
        for (char& c : w)
            c = static_cast<char>(first + rng() % 26);
        return w;
    };
    std::vector<std::string> words(9000);
    for (std::string& w : words)
        w = word('a');
    std::vector<ReplacementPair> pairs;
    for (size_t i = 0; i < words.size(); i += 3)
        pairs.push_back({words[i], word('A')});
    use_entries(pairs);
    for (const bool blanks : {true, false}) {
        std::string text;
        while (text.size() < (1 << 17)) {
            if (blanks)
                text += words[rng() % words.size()] + (rng() % 4 == 0 ? ", " : " ");
            else
                text += pairs[rng() % pairs.size()].source;
        }
        const auto work_per_byte = [&](size_t line_length) {
            FilterContext context(settings);
            for (size_t at = 0; at < text.size(); at += line_length) {
                const std::string line = text.substr(at, line_length) + "\r\n";
                const std::string got = applied(line, context);
                std::string expected = line;
                if (at == 0 && line_length <= (1 << 14)) {
                    // The first line checked against the entries applied one by one.
                    EXPECT_TRUE(reference_apply(expected, pairs, 1 << 20)) << line_length;
                    EXPECT_EQ(hex(expected), hex(got)) << "lines of " << line_length << " bytes";
                }
            }
            return static_cast<double>(dictionary_work(context)) / static_cast<double>(text.size());
        };
        const double short_lines = work_per_byte(80);
        for (size_t length : {size_t{1} << 12, size_t{1} << 14, size_t{1} << 17}) {
            const double per_byte = work_per_byte(length);
            EXPECT_LT(per_byte, 2 * short_lines)
                << (blanks ? "words and blanks" : "sources back to back") << ", lines of " << length
                << " bytes; 80 bytes: " << short_lines;
        }
    }
}

TEST_F(DictionaryTest, EntriesFoundAllOverALongLineCostAboutWhatTheyCostInShortLines) {
    // Entries that stand all over the line, each changing it everywhere:
    // applied to one long line they must cost, per byte, about what they
    // cost on the same text as lines of 80 bytes, and hold a bounded share
    // of the line beside it, not a list of every entry in every place for
    // each entry applied.
    struct Case {
        const char* what;
        std::vector<ReplacementPair> pairs;
        std::string unit;  ///< the text repeats it
    };
    std::vector<ReplacementPair> swaps;  // (ab)^k to (ba)^k and back
    for (size_t k = 1; k <= 64; ++k) {
        std::string ab, ba;
        for (size_t i = 0; i < k; ++i) {
            ab += "ab";
            ba += "ba";
        }
        swaps.push_back({ab, ba});
        swaps.push_back({ba, ab});
    }
    std::vector<ReplacementPair> kanji_swaps;  // the same in double-byte characters
    for (const ReplacementPair& p : swaps) {
        std::string source, destination;
        for (char c : p.source)
            source += c == 'a' ? "\x88\x9f" : "\x8a\xbf";
        for (char c : p.destination)
            destination += c == 'a' ? "\x88\x9f" : "\x8a\xbf";
        kanji_swaps.push_back({source, destination});
    }
    std::vector<ReplacementPair> suffixes;  // a^k to itself, k = 1 .. 256
    for (size_t k = 1; k <= 256; ++k)
        suffixes.push_back({std::string(k, 'a'), std::string(k, 'a')});
    const Case cases[] = {
        {"(ab)^k and (ba)^k, each to the other", swaps, "ab"},
        {"the same in kanji", kanji_swaps, "\x88\x9f\x8a\xbf"},
        {"a^k to itself", suffixes, "a"},
    };
    constexpr size_t kText = 1 << 18;
    for (const Case& c : cases) {
        use_entries(c.pairs);
        std::string short_line;
        while (short_line.size() + c.unit.size() <= 78)
            short_line += c.unit;
        short_line += "\r\n";
        FilterContext short_context(settings);
        std::string expected_short = short_line;
        ASSERT_TRUE(reference_apply(expected_short, c.pairs, 1 << 20));
        for (size_t at = 0; at < kText; at += short_line.size())
            ASSERT_EQ(hex(expected_short), hex(applied(short_line, short_context))) << c.what;
        const double short_work = static_cast<double>(dictionary_work(short_context));

        std::string line;
        while (line.size() < kText)
            line += c.unit;
        line += "\r\n";
        std::string expected = line;
        ASSERT_TRUE(reference_apply(expected, c.pairs, 1 << 22));
        FilterContext context(settings);
        ASSERT_EQ(hex(expected), hex(applied(line, context))) << c.what;
        EXPECT_LT(static_cast<double>(dictionary_work(context)), 2 * short_work + 4.0 * kText)
            << c.what << "; as lines of 80 bytes: " << short_work;
        EXPECT_LT(dictionary_storage_bytes(context), 24 * kText) << c.what;
    }
}

TEST_F(DictionaryTest, ALineAppliedWholeHoldsNoListOfItsDestinations) {
    // However many destinations an entry puts, what D holds beside the line
    // stays less than the line: at most a few walks wait for the bytes after
    // them, and no list of every destination is kept. Also
    // when the line meets the ceiling and every occurrence after it is cut.
    struct Case {
        const char* what;
        std::vector<ReplacementPair> pairs;
        std::string line;
        size_t expected_size;
    };
    const size_t n = size_t{1} << 20;
    const Case cases[] = {
        {"a to b on a line of a", {{"a", "b"}}, std::string(n, 'a'), n},
        {"the same, an entry behind it looked for",
         {{"a", "b"}, {"q", "r"}},
         std::string(n, 'a'),
         n},
        {"a to a^80 past the ceiling, an entry behind it",
         {{"a", std::string(80, 'a')}, {"q", "r"}},
         std::string(n, 'a'),
         kLineCeiling},
    };
    for (const Case& c : cases) {
        use_entries(c.pairs);
        FilterContext context(settings);
        const std::string got = applied(c.line, context);
        EXPECT_EQ(c.expected_size, got.size()) << c.what;
        // Every a was replaced: the line holds nothing but the first
        // destination's byte, up to the ceiling where it is cut.
        EXPECT_EQ(std::string::npos, got.find_first_not_of(c.pairs[0].destination[0])) << c.what;
        EXPECT_EQ(c.expected_size == kLineCeiling, context.line_was_cut) << c.what;
        EXPECT_LT(dictionary_storage_bytes(context), n) << c.what;
    }
}

TEST_F(DictionaryTest, ALongLineThatWouldPassTheCeilingIsCutAsAWholeLineIs) {
    // Many entries stand in the line, so it is applied in blocks; the first
    // would grow it past the ceiling, so it is applied whole instead and cut
    // there, as any line is.
    std::vector<ReplacementPair> pairs{{"a", std::string(20000, 'b')}};
    std::string line(4000, 'a');
    for (char c = 'A'; c < 'A' + 16; ++c) {
        pairs.push_back({std::string("g") + c, "h"});
        line += std::string("g") + c;
    }
    use_entries(pairs);
    FilterContext context(settings);
    const std::string got = applied(line, context);
    EXPECT_TRUE(context.line_was_cut);
    ASSERT_EQ(kLineCeiling, got.size());
    EXPECT_EQ(std::string::npos, got.find_first_not_of('b'));
}

TEST_F(DictionaryTest, ALongLineWithoutMemoryForItsResultIsAppliedWholeAndCutWhereMemoryRanOut) {
    // The blocks give the result, but the line cannot grow to hold it: the
    // line is applied whole from what it was, cut where memory ran out, so
    // what comes out is the start of the full result, never a result that
    // an entry was applied to twice (a to ab, again, would give abb).
    std::vector<ReplacementPair> pairs{{"a", "ab"}};
    std::string line(3000, 'a');
    for (char c = 'A'; c < 'A' + 16; ++c) {
        pairs.push_back({std::string("g") + c, "h"});
        line += std::string("g") + c;
    }
    use_entries(pairs);
    std::string full = line;
    ASSERT_TRUE(reference_apply(full, pairs, 1 << 16));
    FilterContext context(settings);
    context.limit_growth(5000);
    const std::string got = applied(line, context, 5000);
    EXPECT_TRUE(context.line_was_cut);
    EXPECT_LT(got.size(), full.size());
    EXPECT_EQ(hex(full.substr(0, got.size())), hex(got));
}

TEST_F(DictionaryTest, TriggerFindsWhereSomeSourceMayBegin) {
    use_entries({{"ab", "x"}, {"\x82\xa0", "y"}, {"q", "z"}});
    const std::string text = "zzzzab..\x82\xa0..q";
    const auto find = [&text](size_t from) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
        return static_cast<size_t>(find_dictionary_source(p + from, p + text.size(), settings) - p);
    };
    EXPECT_EQ(4u, find(0));
    EXPECT_EQ(8u, find(5));
    EXPECT_EQ(12u, find(9));
    EXPECT_EQ(text.size(), find(13));
    EXPECT_EQ(&find_dictionary_source, dictionary_trigger(settings));
    // A pair that runs past the end of the range is not looked at.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    EXPECT_EQ(p + 5, find_dictionary_source(p + 4, p + 5, settings));

    use_entries({{"a\r\n", "x"}});
    EXPECT_EQ(nullptr, dictionary_trigger(settings));
}

}  // namespace
}  // namespace velm

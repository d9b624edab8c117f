#include "replace/whole_character_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/byte_classes.h"

namespace velm {
namespace {

// The pointer is good only while s lives unchanged, and the finder keeps it, so s must outlive the
// finder.
const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(EndsInsideCharacter, TellsASourceWhoseWalkEndsOnALoneLeadByte) {
    const struct {
        std::string source;
        bool inside;
    } rows[] = {
        {"a", false},
        {"\x82", true},
        {"\x82\xa0", false},
        {"a\x82", true},
        {"\x82\x82", false},
        {"\x82\x82\x82", true},
        {"\xa0\x82", true},   // 0xA0 is a single byte: the 0x82 after it leads
        {"\x88\x40\xb1", false},
        {"\x82\r", false},     // a lead byte takes any byte along
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.inside, ends_inside_character(u(row.source), row.source.size())) << row.source;
}


/// Every occurrence the finder gives over the whole line, and the work it
/// took; each must begin and end at a character boundary.
std::vector<size_t> all_found(const std::string& line, const std::string& source, uint64_t& work)
{
    const unsigned char* const start = u(line);
    WholeCharacterFinder finder(start, start + line.size(), u(source), source.size());
    std::vector<size_t> found;
    // Resuming behind the hit keeps occurrences from overlapping and hands next() a character
    // boundary, as it requires. After a hit that ends the line, next() gets the line's end and
    // returns null.
    for (const unsigned char* hit = finder.next(start); hit != nullptr; hit = finder.next(hit + source.size()))
        found.push_back(static_cast<size_t>(hit - start));
    work = finder.work();
    return found;
}

/// The same by walking the line character by character.
std::vector<size_t> walked(const std::string& line, const std::string& source)
{
    std::vector<size_t> boundaries;
    for (size_t i = 0; i <= line.size();) {
        boundaries.push_back(i);
        if (i == line.size())
            break;
        // A lead byte that is the line's last byte steps by one, so i lands exactly on line.size()
        // and the end is a boundary too.
        i += is_sjis_lead(static_cast<unsigned char>(line[i])) && i + 1 < line.size() ? 2 : 1;
    }
    std::vector<bool> boundary(line.size() + 1, false);
    for (size_t b : boundaries)
        boundary[b] = true;
    std::vector<size_t> found;
    for (size_t i = 0; i + source.size() <= line.size();) {
        if (boundary[i] && boundary[i + source.size()] && line.compare(i, source.size(), source) == 0) {
            found.push_back(i);
            i += source.size();
        } else {
            ++i;
        }
    }
    return found;
}

TEST(WholeCharacterFinder, HostileLinesStayWithinTheStatedWork) {
    // Each source in a line built to give candidates at every byte: runs of
    // the source's first byte, lead bytes that pair up differently at every
    // start, a periodic source.
    struct Row {
        const char* what;
        std::string line;
        std::string source;
    };
    std::vector<Row> rows;
    for (size_t n = 1 << 10; n <= 1 << 16; n <<= 2) {
        rows.push_back({"a run, the source half as long then b", std::string(n, 'a') + "b",
                        std::string(n / 2, 'a') + "b"});
        rows.push_back({"lead bytes, the source lead bytes then b", std::string(n, '\x82') + "b",
                        std::string(n / 2, '\x82') + "b"});
        rows.push_back({"lead bytes, a source of three", std::string(n, '\x82'), "\x82\x82\x82"});
        rows.push_back({"lead bytes then a, a source of lead byte and a",
                        std::string(n, '\x82') + "a", "\x82" "a"});
        std::string periodic;
        while (periodic.size() < n)
            periodic += "\x82\x82" "a";
        rows.push_back({"a periodic line and source", periodic, periodic.substr(0, 30) + "b"});
        rows.push_back({"one byte", std::string(n, '\x82'), "\x82"});
        // Occurrences of a periodic source at every other byte, each starting
        // on a second byte, past the switch to the two-way search: every one
        // is turned down and the search goes on from the next, not from the
        // start of the line; the one at the end, behind the a, is kept.
        std::string pairs;
        for (size_t i = 0; i < 16; ++i)
            pairs += "\x81\x82";
        std::string offset = "\x82";
        while (offset.size() < n)
            offset += "\x81\x82";
        rows.push_back({"occurrences on second bytes", offset + "a" + pairs, pairs});
    }
    for (const Row& r : rows) {
        uint64_t work = 0;
        const std::vector<size_t> found = all_found(r.line, r.source, work);
        ASSERT_EQ(walked(r.line, r.source), found) << r.what << ", " << r.line.size();
        const uint64_t n = r.line.size(), m = r.source.size();
        EXPECT_LE(work, 8 * n + 3 * m + 256) << r.what << ", " << n;
    }
}

TEST(WholeCharacterFinder, AgreesWithTheCharacterWalkOnRandomLines) {
    std::mt19937 rng(31);
    const char alphabet[] = {'a', 'b', '\x82', '\x83', '\x40'};
    const auto text = [&](size_t length) {
        std::string s(length, ' ');
        for (char& c : s)
            c = alphabet[rng() % sizeof alphabet];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string line = text(rng() % (round % 10 == 0 ? 3000 : 40));
        // Adding 1 keeps the source from being empty, which the finder does not accept.
        const std::string source = text(1 + rng() % 6);
        uint64_t work = 0;
        ASSERT_EQ(walked(line, source), all_found(line, source, work)) << line << " / " << source;
        ASSERT_LE(work, 8 * line.size() + 3 * source.size() + 256);
    }
}

}  // namespace
}  // namespace velm

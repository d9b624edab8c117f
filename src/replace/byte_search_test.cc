/*
 * Checks the substring searches on random texts and needles of one to three letters, where
 * matches, near misses and overlaps are frequent, against a plain scan that tries every start.
 * Pointers the searches return are turned into offsets, null into npos, so both sides compare
 * directly. A prepared needle is also held to limits on the bytes it compares, and long runs of
 * one letter exercise the passage from the quick scan to the two-way search.
 */
#include "replace/byte_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velm {
namespace {

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

/// The position find_bytes must give, found by trying every start; npos for none.
size_t naive_find(const std::string& text, const std::string& needle)
{
    // The sum stays on the left because text.size() - needle.size() would wrap for a needle longer
    // than the text.
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (text.compare(i, needle.size(), needle) == 0)
            return i;
    }
    return std::string::npos;
}

size_t position(const unsigned char* found, const std::string& text)
{
    return found == nullptr ? std::string::npos : static_cast<size_t>(found - u(text));
}

TEST(FindBytes, BothSearchesAgreeWithTryingEveryStart) {
    // The fixed seed repeats the same rounds on every run, so a failure can be reproduced.
    std::mt19937 rng(777);
    const auto random_text = [&rng](size_t min_length, size_t max_length, size_t letters) {
        std::string s(std::uniform_int_distribution<size_t>(min_length, max_length)(rng), ' ');
        for (char& c : s)
            c = static_cast<char>('a' + std::uniform_int_distribution<size_t>(0, letters - 1)(rng));
        return s;
    };
    for (int round = 0; round < 50000; ++round) {
        const size_t letters = 1 + round % 3;
        // Only the long texts can reach the handover: in 30 bytes the failed compares cost at most
        // 15 * 16 = 240, below the 256 allowed at the start.
        const std::string text = random_text(0, round % 7 == 0 ? 2000 : 30, letters);
        std::string needle = random_text(1, round % 5 == 0 ? 40 : 6, letters);
        if (round % 4 == 0) {
            // Periodic needles, the hard case of the two-way search.
            const std::string unit = needle.substr(0, 1 + round % 3);
            // In round 4 the unit has 1 + 4 % 3 = 2 letters, so "abba" becomes "ababab".
            needle = unit + unit + unit + needle.substr(0, round % 2);
        }
        const size_t expected = naive_find(text, needle);
        ASSERT_EQ(expected, position(find_bytes(u(text), text.size(), u(needle), needle.size()), text))
            << text << " / " << needle;
        ASSERT_EQ(expected,
                  position(find_bytes_two_way(u(text), text.size(), u(needle), needle.size()), text))
            << text << " / " << needle;
    }
}

// Every occurrence is offered, overlapping ones too, when the caller turns
// each down; the work stays within the stated bounds.
TEST(TwoWayNeedle, OffersEveryOccurrenceWithinTheStatedWork) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 30000; ++round) {
        const size_t letters = 1 + round % 3;
        std::string text(rng() % (round % 9 == 0 ? 3000 : 40), ' ');
        for (char& c : text)
            c = static_cast<char>('a' + rng() % letters);
        // At least one byte, as TwoWayNeedle requires; the text may be empty.
        std::string needle(1 + rng() % (round % 5 == 0 ? 40 : 6), ' ');
        for (char& c : needle)
            c = static_cast<char>('a' + rng() % letters);
        if (round % 4 == 0)
            needle = needle.substr(0, 1 + round % 3) + needle.substr(0, 1 + round % 3) + needle;
        std::vector<size_t> expected;
        for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
            if (text.compare(i, needle.size(), needle) == 0)
                expected.push_back(i);
        }
        // Built only after the needle has its final form, since it keeps a pointer to those bytes.
        const TwoWayNeedle prepared(u(needle), needle.size());
        std::vector<size_t> offered;
        uint64_t work = 0;
        const unsigned char* taken = prepared.find(
            u(text), text.size(),
            [&](const unsigned char* p) {
                offered.push_back(position(p, text));
                // Refusing makes find go on to the next occurrence, so it ends with null.
                return false;
            },
            work);
        ASSERT_EQ(nullptr, taken);
        ASSERT_EQ(expected, offered) << text << " / " << needle;
        ASSERT_LE(work, 2 * text.size()) << text << " / " << needle;
        ASSERT_LE(prepared.work(), 5 * needle.size()) << needle;
    }
}

TEST(FindBytes, RunsOfTheFirstByteAreFoundPastTheQuickScan) {
    // First and last byte match at every start and the compare fails late:
    // the quick scan gives up on such a text early and hands over the rest.
    const std::string text = std::string(200000, 'a') + "b" + std::string(200, 'a');
    const std::string needle = std::string(150, 'a') + "b" + std::string(149, 'a');
    // The b stands at 200000 in the text and at 150 in the needle. The first start already costs
    // 300, more than 256 + 4 * 1, so the two-way search finds this.
    EXPECT_EQ(200000u - 150u, position(find_bytes(u(text), text.size(), u(needle), needle.size()), text));
    const std::string missing = std::string(150, 'a') + "c" + std::string(149, 'a');
    EXPECT_EQ(std::string::npos, position(find_bytes(u(text), text.size(), u(missing), missing.size()), text));
}

}  // namespace
}  // namespace velm

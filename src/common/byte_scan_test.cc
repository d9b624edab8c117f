#include "common/byte_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/byte_classes.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::hex;
using test::units_up_to;

/// A copy of bytes in storage of exactly its size, so that the sanitizer
/// sees a read past the end.
struct ExactCopy {
    explicit ExactCopy(const std::vector<unsigned char>& bytes) : data(new unsigned char[bytes.size() + (bytes.empty() ? 1 : 0)]), size(bytes.size())
    {
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    const unsigned char* begin() const { return data.get(); }
    const unsigned char* end() const { return data.get() + size; }
    std::unique_ptr<unsigned char[]> data;
    size_t size;
};

bool dropped_by_rule(unsigned char b)
{
    return (b < 0x20 || b == 0x7f) && b != 0x09 && b != 0x0a && b != 0x0d && b != 0x1b;
}

TEST(ByteScan, DroppedControlSearchAndRemovalAgreeWithTheByteRule) {
    // The searches go 32, 16 and 8 bytes at a time, the removal packs 16 at a
    // time; with every vector unit the processor has, random lines of every
    // length up to a few vectors, searched from every start, must give the
    // first byte the plain rule drops, reading nothing behind the end, and
    // the removal must keep exactly the bytes the rule keeps.
    std::mt19937 random(4711);
    const unsigned char alphabet[] = {0x00, 0x01, 0x08, 0x09, 0x0a, 0x0b, 0x0d, 0x1a, 0x1b, 0x1f,
                                      0x20, 0x41, 0x7e, 0x7f, 0x80, 0x81, 0x9f, 0xe0, 0xff};
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(dropped_by_rule(static_cast<unsigned char>(c)), is_dropped_control(static_cast<unsigned char>(c))) << c;
    for (int round = 0; round < 3000; ++round) {
        const size_t n = random() % 70;
        // Mostly kept bytes, so that long stretches without a hit occur.
        std::vector<unsigned char> line(n);
        for (unsigned char& b : line)
            b = random() % 4 == 0 ? alphabet[random() % sizeof alphabet] : static_cast<unsigned char>(0x20 + random() % 0x5f);
        const ExactCopy exact(line);
        std::string kept;
        for (unsigned char b : line) {
            if (!dropped_by_rule(b))
                kept += static_cast<char>(b);
        }
        for (VectorUnit unit : units_up_to(vector_unit())) {
            for (size_t from = 0; from <= n; ++from) {
                const unsigned char* expected = exact.begin() + from;
                while (expected != exact.end() && !dropped_by_rule(*expected))
                    ++expected;
                ASSERT_EQ(expected - exact.begin(), find_dropped_control(exact.begin() + from, exact.end(), unit) - exact.begin())
                    << "unit " << static_cast<int>(unit) << " from " << from << " in " << n;
            }
            ExactCopy work(line);
            const size_t left = remove_dropped_controls(work.data.get(), n, unit);
            ASSERT_EQ(hex(kept), hex(std::string(reinterpret_cast<const char*>(work.begin()), left)))
                << "unit " << static_cast<int>(unit) << ": " << hex(std::string(line.begin(), line.end()));
        }
    }
}

TEST(ByteScan, PairSearchFindsTheFirstRawPairFromEveryStart) {
    // 33, 17 and 2 bytes are looked at for each step of 32, 16 and 1 starts;
    // with every unit, on random lines, the search must give the first raw
    // pair from every start, reading nothing past the end.
    std::mt19937 random(8140);
    const unsigned char alphabet[] = {0x81, 0x81, 0x81, 0x40, 0x40, 0x88, 0xe0, 0xb1, 'a', '\r'};
    for (int round = 0; round < 3000; ++round) {
        const size_t n = random() % 80;
        std::vector<unsigned char> line(n);
        for (unsigned char& b : line)
            b = random() % 3 == 0 ? alphabet[random() % sizeof alphabet] : 'a';
        const ExactCopy exact(line);
        for (VectorUnit unit : units_up_to(vector_unit())) {
            for (size_t from = 0; from <= n; ++from) {
                const unsigned char* expected = exact.begin() + from;
                while (exact.end() - expected >= 2 && !(expected[0] == 0x81 && expected[1] == 0x40))
                    ++expected;
                if (exact.end() - expected < 2)
                    expected = exact.end();
                ASSERT_EQ(expected - exact.begin(), find_pair(exact.begin() + from, exact.end(), 0x81, 0x40, unit) - exact.begin())
                    << "unit " << static_cast<int>(unit) << " from " << from << " of " << n;
            }
        }
    }
}

TEST(ByteScan, RangeSearchFindsTheFirstByteOfTheRangeFromEveryStart) {
    // The bytes just outside each range, and a range that wraps nothing past
    // 0xFF, with every unit and from every start: the first byte in the range
    // and nothing read past the end.
    std::mt19937 random(2701);
    const unsigned char ranges[][2] = {{0xa1, 0xdf}, {0x00, 0x00}, {0x20, 0xff}, {0x81, 0x9f}};
    for (const auto& range : ranges) {
        const unsigned char low = range[0], high = range[1];
        const unsigned char alphabet[] = {static_cast<unsigned char>(low - 1), low, high,
                                          static_cast<unsigned char>(high + 1), 'a', 0x80, 0xe0};
        for (int round = 0; round < 1000; ++round) {
            const size_t n = random() % 80;
            std::vector<unsigned char> line(n);
            for (unsigned char& b : line)
                b = random() % 5 == 0 ? alphabet[random() % sizeof alphabet] : 'a';
            const ExactCopy exact(line);
            for (VectorUnit unit : units_up_to(vector_unit())) {
                for (size_t from = 0; from <= n; ++from) {
                    const unsigned char* expected = exact.begin() + from;
                    while (expected != exact.end() && !(*expected >= low && *expected <= high))
                        ++expected;
                    ASSERT_EQ(expected - exact.begin(), find_in_range(exact.begin() + from, exact.end(), low, high, unit) - exact.begin())
                        << "unit " << static_cast<int>(unit) << " range " << int{low} << "-" << int{high} << " from " << from;
                }
            }
        }
    }
}

TEST(ByteScan, SingleInRangeSearchWalksShiftJisCharacters) {
    // Lead bytes, second bytes in and out of the range and the range's own
    // bytes, in runs that cross the 64-byte blocks: with every unit and from
    // every character boundary, the first byte of the range that starts a
    // character, as a walk in character steps finds it.
    std::mt19937 random(2702);
    const unsigned char alphabet[] = {0x81, 0x9f, 0xe0, 0xfc, 0x88, 0xa1, 0xb6, 0xdf, 0xa0, 0xe0, 'a', 0x40, '\r'};
    for (int round = 0; round < 2000; ++round) {
        const size_t n = random() % 200;
        std::vector<unsigned char> line(n);
        for (unsigned char& b : line)
            b = random() % 4 != 0 ? alphabet[random() % sizeof alphabet] : 0x88;
        const ExactCopy exact(line);
        std::vector<size_t> starts;
        for (size_t i = 0; i < n; i += is_sjis_lead(line[i]) ? 2 : 1)
            starts.push_back(i);
        for (VectorUnit unit : units_up_to(vector_unit())) {
            for (size_t s = 0; s < starts.size(); s += 1 + random() % 8) {
                size_t expected = n;
                for (size_t k = s; k < starts.size(); ++k) {
                    if (line[starts[k]] >= 0xa1 && line[starts[k]] <= 0xdf) {
                        expected = starts[k];
                        break;
                    }
                }
                ASSERT_EQ(expected, static_cast<size_t>(find_single_in_range(exact.begin() + starts[s], exact.end(), 0xa1, 0xdf, unit) - exact.begin()))
                    << "unit " << static_cast<int>(unit) << " from " << starts[s] << ": " << hex(std::string(line.begin(), line.end()));
            }
        }
    }
}

TEST(ByteScan, FindFirstGivesTheEndWhenTheByteIsMissing) {
    const std::string text = "ab\tc\t";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    EXPECT_EQ(p + 2, find_first(p, end, '\t'));
    EXPECT_EQ(p + 4, find_first(p + 3, end, '\t'));
    EXPECT_EQ(end, find_first(p, end, 'x'));
    EXPECT_EQ(p, find_first(p, p, 'a'));  // an empty range finds nothing
}

#if VELM_X86_VECTORS
TEST(ByteScan, ByteBitsMarkEveryPlaceOfTheByte) {
    std::mt19937 random(64);
    for (int round = 0; round < 500; ++round) {
        unsigned char block[64];
        uint64_t expected = 0;
        for (int i = 0; i < 64; ++i) {
            block[i] = random() % 5 == 0 ? '\n' : static_cast<unsigned char>(random());
            if (block[i] == '\n')
                expected |= uint64_t{1} << i;
        }
        ASSERT_EQ(expected, byte_bits_64(block, '\n')) << round;
    }
}

TEST(ByteScan, U16SearchFindsTheFirstEqualValueAmongTheFirstN) {
    // The values past the n-th are there to be read, and never found.
    uint16_t values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = static_cast<uint16_t>(0x8140 + i % 4);
    for (uint32_t n = 0; n <= 16; ++n) {
        for (uint16_t wanted = 0x813f; wanted <= 0x8144; ++wanted) {
            uint32_t expected = n;
            for (uint32_t i = 0; i < n && expected == n; ++i)
                expected = values[i] == wanted ? i : n;
            ASSERT_EQ(expected, find_u16_among_16(values, n, wanted)) << n << " " << wanted;
        }
    }
}
#endif

}  // namespace
}  // namespace velm

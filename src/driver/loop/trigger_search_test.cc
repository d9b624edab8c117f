/*
 * Checks that take_line names the right finders for each line while searching again only past a
 * find, and that add refuses a finder beyond kMaxFinders. The finders count their calls in one
 * shared counter, which shows how many searches were made.
 */
#include "driver/loop/trigger_search.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/loop/filter_table.h"

namespace velm {
namespace {

int searches = 0;

// Each kByte makes a function with its own address, by which add tells finders apart.
template <unsigned char kByte>
const unsigned char* counted_find(const unsigned char* from, const unsigned char* stop, const FilterSettings&)
{
    ++searches;
    while (from != stop && *from != kByte)
        ++from;
    return from;
}

TEST(TriggerSearch, GivesEachLineTheFindersThatFindInItAndSearchesOncePerFind) {
    FilterSettings run;
    TriggerSearch search(run);
    const unsigned a = search.add(counted_find<'A'>);
    const unsigned b = search.add(counted_find<'B'>);
    EXPECT_EQ(a, search.add(counted_find<'A'>));
    EXPECT_NE(a, b);
    const std::string text = "x\nA\nxx\nAB\nx\nx\nB\n";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const stop = p + text.size();
    searches = 0;
    search.search_all(p, stop);
    // A is found at offsets 2 and 7, B at 8 and 14: the line ending at 10 passes a find of both,
    // so it alone costs two searches.
    const unsigned expected[] = {0, a, 0, a | b, 0, 0, b};
    const unsigned char* line = p;
    for (unsigned want : expected) {
        const unsigned char* end = line;
        while (*end++ != '\n') {
        }
        EXPECT_EQ(want, search.take_line(end, stop)) << "line at " << (line - p);
        // Passed finds were searched again from end, so none lags behind the next line.
        EXPECT_GE(search.first_find(), end);
        line = end;
    }
    // Two at the start, then one for each find passed.
    EXPECT_EQ(2 + 4, searches);
}

TEST(TriggerSearch, TakesNoMoreThanItsFinders) {
    FilterSettings run;
    TriggerSearch search(run);
    const TriggerFinder finders[] = {
        counted_find<1>,  counted_find<2>,  counted_find<3>,  counted_find<4>,  counted_find<5>,  counted_find<6>,
        counted_find<7>,  counted_find<8>,  counted_find<9>,  counted_find<10>, counted_find<11>, counted_find<12>,
        counted_find<13>, counted_find<14>, counted_find<15>, counted_find<16>, counted_find<17>};
    for (int i = 0; i < TriggerSearch::kMaxFinders; ++i)
        EXPECT_EQ(1u << i, search.add(finders[i]));
    // 0 is no finder's bit, so it can mark the refusal.
    EXPECT_EQ(0u, search.add(finders[TriggerSearch::kMaxFinders]));
}

}  // namespace
}  // namespace velm

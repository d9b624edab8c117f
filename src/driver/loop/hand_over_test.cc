#include "driver/loop/hand_over.h"

#include <gtest/gtest.h>

#include "driver/loop/loop_policy.h"

namespace velm {
namespace {

TEST(HandOverRule, WaitsForEnoughWaitingReadsInARowAndEnoughFilteredBytes) {
    HandOverRule rule(300000, 15);
    const size_t busy = policy::kBusyRead;
    rule.filtered(100);
    rule.saw_read(busy * 4, static_cast<long>(busy * 4));  // a full read
    EXPECT_FALSE(rule.due());
    rule.saw_read(busy * 8, 10);  // a small read: the input keeps no pace
    rule.saw_read(busy * 8, static_cast<long>(busy * 8));
    EXPECT_FALSE(rule.due());
    rule.saw_read(busy * 8, static_cast<long>(busy));  // not full, but busy
    rule.saw_read(busy * 8, static_cast<long>(busy));
    EXPECT_TRUE(rule.due());
}

TEST(HandOverRule, TooFewFilteredBytesBeginTheCountsAnew) {
    HandOverRule rule(100, 15);
    rule.passed(86);
    rule.filtered(14);
    rule.saw_read(200, 200);
    EXPECT_FALSE(rule.due());  // 14 % filtered: counts begin anew
    rule.filtered(15);
    EXPECT_FALSE(rule.due());  // the waiting reads begin anew too
    rule.saw_read(200, 200);
    EXPECT_TRUE(rule.due());
    HandOverRule never(0, 0);
    never.saw_read(1u << 30, 1L << 30);
    EXPECT_FALSE(never.due());
}

TEST(ThreadsPay, WhenTheFiltersShareOfTheMeasuredTimeIsWorthSharing) {
    // Times as the loop measures them, in nanoseconds (the whole, and the
    // lines' reading, cutting and filtering), and the gain they promise:
    // 1 / (the writing's share + the lines' share / threads).
    struct Row {
        long long whole;
        long long filters;
        unsigned threads;
        double least_gain;
        bool pays;
    };
    const Row rows[] = {
        {1000000, 600000, 15, 1.5, true},    // 2.27
        {1000000, 600000, 4, 1.5, true},     // 1 / (0.4 + 0.15) = 1.82
        {1000000, 600000, 2, 1.5, false},    // 1 / (0.4 + 0.3) = 1.43
        {1000000, 340000, 15, 1.5, false},   // 1 / (0.66 + 0.023) = 1.465
        {1000000, 360000, 15, 1.5, true},    // 1 / (0.64 + 0.024) = 1.51
        {1000000, 700000, 2, 1.5, true},     // 1 / (0.3 + 0.35) = 1.54
        {1000000, 2000000, 2, 1.5, true},    // filters never take more than the whole: 2
        {1000000, 2000000, 2, 2.5, false},   // and 2 is short of 2.5
        {1000000, 0, 16, 1.5, false},        // a cheap chain, or an output that takes the bytes slowly
        {1000000, 999000, 1, 1.5, false},    // one thread gains nothing
        {0, 0, 15, 1.5, false},              // nothing measured
        {1000000, 0, 15, 0, true},           // no gain asked for
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.pays, threads_pay(LoopCosts{row.whole, row.filters, 0, -1}, row.threads, row.least_gain))
            << row.whole << " " << row.filters << " " << row.threads << " " << row.least_gain;
    }
}

TEST(ThreadsPay, TheRestOfAFileMustPayForStartingTheThreads) {
    // 1 MiB took 4 ms, 3 ms of it in its lines: fifteen threads make the
    // rest 1 / (0.25 + 0.05) = 3.3 times as fast, saving 70 % of its time,
    // which must be at least fifteen thread starts.
    const long long start = policy::kThreadStartNs;
    const unsigned long long seen = 1 << 20;
    struct Row {
        long long left;
        unsigned threads;
        bool pays;
    };
    const long long rest_saving_all = static_cast<long long>(seen) * 15 * start / (4000000 * 7 / 10);
    const Row rows[] = {
        {-1, 15, true},                   // a pipe: the rest is not known
        {0, 15, false},                   // nothing left
        {static_cast<long long>(seen), 15, false},  // 2.8 ms saved against 15 starts
        {rest_saving_all + 4096, 15, true},
        {rest_saving_all - 4096, 15, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.pays, threads_pay(LoopCosts{4000000, 3000000, seen, row.left}, row.threads, 1.5))
            << row.left << " bytes left, " << row.threads << " threads";
    }
}

TEST(HandOverRule, TellsTheBytesSeenAndThoseLeftOfAFile) {
    HandOverRule rule(100, 15, 4, 1.5);
    rule.begin(0);
    rule.passed(300);
    rule.filtered(700);
    EXPECT_EQ(1000u, rule.costs(10).bytes);
    EXPECT_EQ(-1, rule.costs(10).left);
    rule.expect(1500);
    EXPECT_EQ(500, rule.costs(10).left);
    rule.saw_read(200, 10);  // the counts begin anew, the bytes seen stay
    rule.saw_read(200, 200);
    EXPECT_FALSE(rule.due(10));
    rule.passed(600);
    EXPECT_EQ(1600u, rule.costs(20).bytes);
    EXPECT_EQ(0, rule.costs(20).left);
}

TEST(HandOverRule, HandsOverOnlyWhereTheTimedLinesSayTheThreadsPay) {
    // Four threads, a gain of 1.5 asked for: the lines must take at least
    // 4/9 of the time since the input's start. The timed lines stand for
    // every byte.
    const size_t busy = policy::kBusyRead;
    HandOverRule rule(busy, 15, 4, 1.5);
    ASSERT_TRUE(rule.measures());
    rule.begin(1000);
    rule.filtered(1000);
    rule.timed(100, 30000);  // 300,000 ns for the 1,000 bytes seen
    rule.saw_read(busy, static_cast<long>(busy));
    ASSERT_TRUE(rule.waiting());
    EXPECT_EQ(1000000, rule.costs(1001000).whole_ns);
    EXPECT_EQ(300000, rule.costs(1001000).lines_ns);
    EXPECT_FALSE(rule.due(1001000));  // 30 %: the counts of reads and bytes begin anew
    EXPECT_FALSE(rule.waiting());
    rule.saw_read(busy, static_cast<long>(busy));
    EXPECT_FALSE(rule.due(1001000));  // the same times: still 30 %
    // The times add up from the start: 200 timed bytes took 140,000 ns, so
    // the 2,000 seen took 1,400,000 of 2,000,000 ns (1 / (0.3 + 0.175)).
    rule.filtered(1000);
    rule.timed(100, 110000);
    rule.saw_read(busy, static_cast<long>(busy));
    EXPECT_EQ(1400000, rule.costs(2001000).lines_ns);
    EXPECT_TRUE(rule.due(2001000));
    // Without a gain asked for nothing is measured and the bytes decide.
    HandOverRule bytes_only(busy, 15, 4, 0);
    EXPECT_FALSE(bytes_only.measures());
    bytes_only.filtered(1000);
    bytes_only.saw_read(busy, static_cast<long>(busy));
    EXPECT_TRUE(bytes_only.due(5));
    // No timed line at all: nothing that was seen is shared.
    HandOverRule untimed(busy, 15, 16, 1.5);
    untimed.begin(0);
    untimed.filtered(1000);
    untimed.saw_read(busy, static_cast<long>(busy));
    EXPECT_FALSE(untimed.due(1000000));
}

}  // namespace
}  // namespace velm

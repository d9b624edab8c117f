#include "driver/hand_over.h"

#include <gtest/gtest.h>

#include "driver/loop_policy.h"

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

}  // namespace
}  // namespace velm

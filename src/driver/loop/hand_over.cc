/*
 * Decides when a sequential loop should give the rest of its input to threads. saw_read adds up
 * reads that show input waiting; once they bring enough, due checks the share of filtered bytes
 * and, if time is measured, passes the result of costs to threads_pay. A refusal clears the recent
 * counts but not the sums since the input's start.
 */
#include "driver/loop/hand_over.h"

#include "driver/loop/loop_policy.h"

namespace velm {

bool threads_pay(const LoopCosts& costs, unsigned threads, double least_gain)
{
    if (least_gain <= 0)
        return true;
    if (costs.whole_ns <= 0 || threads < 2)
        return false;
    const double whole = static_cast<double>(costs.whole_ns);
    const double shared = costs.lines_ns < costs.whole_ns ? static_cast<double>(costs.lines_ns) : whole;
    // Only the line work is divided: with whole 100, shared 80 and 4 threads this is 20 + 20 = 40,
    // a gain of 2.5.
    const double threaded = (whole - shared) + shared / threads;
    if (whole < least_gain * threaded)
        return false;
    if (costs.left < 0 || costs.bytes == 0)
        return true;
    // The rest at the speed measured, in one thread and in threads.
    const double rest = whole * static_cast<double>(costs.left) / static_cast<double>(costs.bytes);
    // With those numbers a rest of 1000 ns would take 400, saving 600.
    const double saved = rest - rest * threaded / whole;
    return saved >= static_cast<double>(threads) * static_cast<double>(policy::kThreadStartNs);
}

long long clock_reading_ns()
{
    static const long long cost = [] {
        long long least = -1;
        for (int i = 0; i < 16; ++i) {
            const long long a = loop_clock_ns();
            const long long b = loop_clock_ns();
            // The least difference is kept because an interruption between two readings can only
            // lengthen it.
            if (least < 0 || b - a < least)
                least = b - a;
        }
        return least;
    }();
    return cost;
}

void HandOverRule::saw_read(size_t asked, long got)
{
    if (enough_waiting_ == 0)
        return;
    // Testing got > 0 first keeps a negative count from becoming a huge size_t in the casts.
    if (got > 0 && (static_cast<size_t>(got) == asked || static_cast<size_t>(got) >= policy::kBusyRead))
        waiting_bytes_ += static_cast<size_t>(got);
    else
        waiting_bytes_ = 0;
    waiting_ = waiting_bytes_ >= enough_waiting_;
}

LoopCosts HandOverRule::costs(long long now) const
{
    LoopCosts costs;
    costs.whole_ns = now - start_;
    costs.bytes = all_passed_ + all_filtered_;
    // More bytes than the expected size count as none left; an unknown size keeps left at -1.
    if (size_ >= 0)
        costs.left = size_ > static_cast<long long>(costs.bytes) ? size_ - static_cast<long long>(costs.bytes) : 0;
    // The timed lines stand for every byte.
    if (timed_bytes_ > 0)
        costs.lines_ns = static_cast<long long>(static_cast<double>(timed_ns_) * static_cast<double>(costs.bytes) /
                                                static_cast<double>(timed_bytes_));
    return costs;
}

bool HandOverRule::due(long long now)
{
    if (!waiting_)
        return false;
    const unsigned long long seen = static_cast<unsigned long long>(passed_) + filtered_;
    // Multiplying avoids a division by zero when nothing was seen. With 40 of 100 bytes filtered
    // and 50 percent asked for, 4000 >= 5000 fails.
    const bool enough_filtered = static_cast<unsigned long long>(filtered_) * 100 >= seen * least_percent_;
    if (enough_filtered && (!measures() || threads_pay(costs(now), threads_, least_gain_)))
        return true;
    restart();
    return false;
}

void HandOverRule::restart()
{
    waiting_bytes_ = 0;
    waiting_ = false;
    passed_ = filtered_ = 0;
}

}  // namespace velm

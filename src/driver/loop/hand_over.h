#ifndef VELM_DRIVER_LOOP_HAND_OVER_H
#define VELM_DRIVER_LOOP_HAND_OVER_H

#include <chrono>
#include <cstddef>

namespace velm {

/// The steady clock, in nanoseconds.
inline long long loop_clock_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// What reading the clock twice adds to the time between the two readings:
/// the least of a few tries, measured once.
long long clock_reading_ns();

/// What the sequential loop measured of its own work over the first bytes
/// of an input: the whole time it took, the part of that spent reading,
/// cutting and filtering lines (all but writing them), and how many bytes
/// are still to come.
struct LoopCosts {
    long long whole_ns = 0;
    long long lines_ns = 0;
    unsigned long long bytes = 0;  ///< the input bytes of that time
    long long left = -1;           ///< the input bytes still to come; -1: not known
};

/// Whether threads threads make the rest of an input at least least_gain
/// times as fast as the sequential loop that spent costs on what came
/// before: the time of reading, cutting and filtering lines is shared among
/// the threads, the rest (writing the output) stays with one thread. Where the rest's size is known, the time it saves must also pay
/// for starting the threads (policy::kThreadStartNs each). A least_gain of
/// 0 or less asks for nothing at all.
bool threads_pay(const LoopCosts& costs, unsigned threads, double least_gain);

/// When the sequential loop hands the rest of an input to the threads: once
/// reads in a row found enough input waiting (a full read, or one of at
/// least policy::kBusyRead bytes), enough of the bytes seen since went
/// through filters, and what the loop measured of its own time says that
/// the threads pay (see threads_pay). When any of that fails, the counts of
/// reads and bytes begin anew; the times go on adding up from the input's
/// start, so that what they tell steadies the longer the input runs, and a
/// chance low reading of one stretch does not decide.
class HandOverRule {
public:
    /// enough_waiting: the bytes the waiting reads in a row must bring (0:
    /// never hand over); least_percent: the share of the bytes seen that
    /// must have gone through filters; threads and least_gain: what the
    /// measured costs must promise (a least_gain of 0: nothing is measured).
    HandOverRule(size_t enough_waiting, unsigned least_percent, unsigned threads = 1, double least_gain = 0)
        : enough_waiting_(enough_waiting), least_percent_(least_percent), threads_(threads), least_gain_(least_gain)
    {
    }

    /// A read that asked for asked bytes and brought got.
    void saw_read(size_t asked, long got);
    /// Input bytes that went out as they came, or through filters.
    void passed(size_t n)
    {
        passed_ += n;
        all_passed_ += n;
    }

    /// Whether the loop's time is measured: then begin is told when the
    /// input starts, and some lines are timed.
    bool measures() const { return enough_waiting_ != 0 && least_gain_ > 0; }
    /// The input starts at now (a steady clock, in nanoseconds).
    void begin(long long now) { start_ = now; }
    /// The input holds size bytes in all (a regular file).
    void expect(unsigned long long size) { size_ = static_cast<long long>(size); }
    /// A line (or run of lines) of n input bytes that took ns nanoseconds to
    /// read, cut and filter: the time of every byte is judged by such lines.
    void timed(size_t n, long long ns)
    {
        timed_bytes_ += n;
        timed_ns_ += ns;
    }
    void filtered(size_t n)
    {
        filtered_ += n;
        all_filtered_ += n;
    }

    /// True when the reads alone would hand over: only then due() needs the
    /// time.
    bool waiting() const { return waiting_; }
    /// True when the rest of the input goes to the threads now, at now.
    bool due(long long now = 0);

    /// The costs measured from the input's start up to now.
    LoopCosts costs(long long now) const;

private:
    /// The counts of reads and bytes begin anew.
    void restart();

    size_t enough_waiting_;
    unsigned least_percent_;
    unsigned threads_;
    double least_gain_;
    size_t waiting_bytes_ = 0;
    bool waiting_ = false;  // the waiting reads brought enough
    size_t passed_ = 0;
    size_t filtered_ = 0;
    // From the input's start.
    long long start_ = 0;
    long long size_ = -1;
    unsigned long long all_passed_ = 0;
    unsigned long long all_filtered_ = 0;
    unsigned long long timed_bytes_ = 0;
    long long timed_ns_ = 0;
};

}  // namespace velm

#endif

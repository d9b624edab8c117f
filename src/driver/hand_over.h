#ifndef VELM_DRIVER_HAND_OVER_H
#define VELM_DRIVER_HAND_OVER_H

#include <cstddef>

namespace velm {

/// When the sequential loop hands the rest of an input to the threads: once
/// reads in a row found enough input waiting (a full read, or one of at
/// least policy::kBusyRead bytes), and enough of the bytes seen since went
/// through filters. When too few did, both counts begin anew.
class HandOverRule {
public:
    /// enough_waiting: the bytes the waiting reads in a row must bring (0:
    /// never hand over); least_percent: the share of the bytes seen that
    /// must have gone through filters.
    HandOverRule(size_t enough_waiting, unsigned least_percent)
        : enough_waiting_(enough_waiting), least_percent_(least_percent)
    {
    }

    /// A read that asked for asked bytes and brought got.
    void saw_read(size_t asked, long got);
    /// Input bytes that went out as they came, or through filters.
    void passed(size_t n) { passed_ += n; }
    void filtered(size_t n) { filtered_ += n; }

    /// True when the rest of the input goes to the threads now.
    bool due() { return waiting_ && enough_filtered(); }

private:
    /// Whether enough of the bytes seen went through filters; when not, the
    /// counts begin anew.
    bool enough_filtered();

    size_t enough_waiting_;
    unsigned least_percent_;
    size_t waiting_bytes_ = 0;
    bool waiting_ = false;  // the waiting reads brought enough
    size_t passed_ = 0;
    size_t filtered_ = 0;
};

}  // namespace velm

#endif

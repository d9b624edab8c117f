#ifndef VELM_DRIVER_LOOP_STREAM_SINK_H
#define VELM_DRIVER_LOOP_STREAM_SINK_H

#include <cstddef>
#include <cstdint>

#include "driver/loop/hand_over.h"
#include "driver/loop/line_pass.h"
#include "driver/loop/loop_policy.h"
#include "driver/loop/output_stream.h"

namespace velm {

/// The sink of the sequential line loop (see filter_lines): the output
/// stream itself, the reports made at once, what the input's result counts,
/// and the counts that tell when to hand the rest of it to the threads.
class StreamSink {
public:
    /// hand_over: when to hand the rest to the threads (see HandOverRule).
    StreamSink(OutputStream& output, InputReports& reports, const HandOverRule& hand_over)
        : output_(output), reports_(reports), hand_over_(hand_over), measures_(hand_over_.measures())
    {
        if (measures_) {
            clock_reading_ = clock_reading_ns();
            hand_over_.begin(loop_clock_ns());
        }
    }
    void write(const unsigned char* p, size_t n) { output_.write(p, n); }
    bool stopped() const { return output_.failed(); }
    void pieces() { reports_.report_pieces(); }
    void cut(const LineCut& cut) { reports_.report_cut(cut); }
    /// One thread has all the memory there is: the cut is reported at the
    /// line's end.
    void short_of_memory(const LineCut&) {}
    void passed(size_t n)
    {
        bytes_in_ += n;
        hand_over_.passed(n);
    }
    void filtered(size_t n)
    {
        bytes_in_ += n;
        hand_over_.filtered(n);
    }
    void changed() { reports_.result.changed = true; }
    bool hand_over() { return hand_over_.waiting() && hand_over_.due(loop_clock_ns()); }
    /// Whether the next line is timed, from its reading to its writing: one
    /// line in policy::kTimedLineEvery, while the rule measures.
    bool times_line() { return measures_ && ++untimed_ % policy::kTimedLineEvery == 0; }
    /// A timed line of n input bytes took ns by the clock.
    void timed(size_t n, long long ns)
    {
        ns -= clock_reading_;
        hand_over_.timed(n, ns > 0 ? ns : 0);
    }

    /// The rule, to be told of the reads.
    HandOverRule& rule() { return hand_over_; }
    /// The input bytes of the lines passed or filtered so far.
    uint64_t bytes_in() const { return bytes_in_; }

private:
    OutputStream& output_;
    InputReports& reports_;
    HandOverRule hand_over_;
    const bool measures_;
    long long clock_reading_ = 0;
    unsigned untimed_ = 0;
    uint64_t bytes_in_ = 0;
};

}  // namespace velm

#endif

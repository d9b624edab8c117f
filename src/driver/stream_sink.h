#ifndef VELM_DRIVER_STREAM_SINK_H
#define VELM_DRIVER_STREAM_SINK_H

#include <cstddef>

#include "driver/hand_over.h"
#include "driver/line_pass.h"
#include "driver/output_stream.h"

namespace velm {

/// The sink of the sequential line loop (see filter_lines): the output
/// stream itself, the reports made at once, what the input's result counts,
/// and the counts that tell when to hand the rest of it to the threads.
class StreamSink {
public:
    StreamSink(OutputStream& output, InputReports& reports, HandOverRule& hand_over)
        : output_(output), reports_(reports), hand_over_(hand_over)
    {
    }
    void write(const unsigned char* p, size_t n) { output_.write(p, n); }
    bool stopped() const { return output_.failed(); }
    void pieces() { reports_.report_pieces(); }
    void cut() { reports_.report_cut(); }
    void passed(size_t n)
    {
        reports_.bytes_in += n;
        hand_over_.passed(n);
    }
    void filtered(size_t n)
    {
        reports_.bytes_in += n;
        hand_over_.filtered(n);
    }
    void changed() { reports_.changed = true; }
    bool hand_over() { return hand_over_.due(); }

private:
    OutputStream& output_;
    InputReports& reports_;
    HandOverRule& hand_over_;
};

}  // namespace velm

#endif

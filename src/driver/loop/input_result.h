#ifndef VELM_DRIVER_LOOP_INPUT_RESULT_H
#define VELM_DRIVER_LOOP_INPUT_RESULT_H

// What happened to one input, kept in one record from the input's first line
// to its end, whichever loops filled it in: the one-thread loop, the threads
// that take a large input over, and the loop over the input around them.

#include <cstdint>

#include "common/byte_buffer.h"
#include "common/messages.h"

namespace velm {

/// What the line loop did with one input.
struct InputResult {
    bool opened = false;       ///< false: the input could not be opened (reported)
    uint64_t bytes_in = 0;     ///< input bytes given as lines to filter or pass
    uint64_t bytes_out = 0;    ///< bytes written for them
    bool changed = false;      ///< some line came out other than it went in
    bool pieces = false;       ///< a line longer than kLinePieceSize came in pieces
    bool cut = false;          ///< a line was cut
    int read_error = 0;        ///< the system error of a failed read, or 0
    bool write_failed = false; ///< the output has failed
    // How the threads went about the input (the chunks written, those the
    // writer filtered, an input taken over) changes none of this: the
    // threaded loop tells it to the run's environment as it happens.

    /// True when every byte of the input went through the chain whole and
    /// was written: the output is the input's whole text, filtered.
    bool whole() const { return opened && read_error == 0 && !pieces && !cut && !write_failed; }
};

/// Where the loops tell what happens to one input as it happens: the result
/// they fill in, and the messages said at most once per input, by the name
/// the input is reported by.
struct InputReports {
    InputReports(const char* shown_name, Reporter& run_reporter) : name(shown_name), reporter(run_reporter) {}

    /// "velm: line longer than ... filtered in pieces: NAME", the first time.
    void report_pieces();
    /// "velm: line too long, cut at ... bytes: NAME" for a cut at the
    /// ceiling, "velm: out of memory, line cut at N bytes: NAME" for one
    /// where memory ran out; each the first time.
    void report_cut(const LineCut& cut);

    const char* name;
    Reporter& reporter;
    InputResult result;
    /// Which of the two messages of a cut line was said.
    bool cut_reported = false;
    bool memory_cut_reported = false;
};

}  // namespace velm

#endif

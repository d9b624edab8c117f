#ifndef VELM_DRIVER_PIECE_READER_H
#define VELM_DRIVER_PIECE_READER_H

#include <cstddef>

#include "common/filter_settings.h"
#include "driver/loop_policy.h"
#include "filters/filter_context.h"
#include "platform/file_io.h"

namespace velm {

class OutputStream;

/// Cuts an input into the lines the line loop filters: each ends after its
/// LF, or at the end of the input; a line longer than kLinePieceSize comes in
/// pieces of that size. The input is read in large blocks; a line points into
/// the block and is valid until the next call. The block grows for a line
/// longer than it, up to a little more than kLinePieceSize, and keeps that
/// size for the rest of the input.
class PieceReader {
public:
    /// Reads input; the watched finders search with settings.
    PieceReader(platform::FileHandle input, const FilterSettings& settings);
    /// Reads the n bytes at data, which begin a line or a piece and stay
    /// valid and unchanged while the reader lives. ends_inside_line tells
    /// that the bytes after their last LF are a piece of a longer line, cut
    /// there: they are given as a cut piece, not as a last line.
    PieceReader(const unsigned char* data, size_t n, bool ends_inside_line, const FilterSettings& settings);
    ~PieceReader();
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    /// Follows finder through the input as well, so that last_piece_hits()
    /// tells for every line whether it finds something there. Returns the
    /// finder's bit in last_piece_hits() (the same bit for a finder watched
    /// already), or 0 when kMaxFinders are watched.
    unsigned watch(TriggerFinder finder);

    /// From now on next() gives, in place of single lines, runs of whole
    /// lines in which no watched finder finds anything and whose line ends
    /// normalize_line_end leaves as they are (CR LF, or neither CR nor LF at
    /// the end): lines that go out unchanged when every filter of the chain
    /// has a watched trigger.
    void gather_quiet_runs() { gather_ = true; }

    /// Hands what was written to output so far to the operating system before
    /// every read of the input, for an input (a pipe, a terminal) whose reads
    /// may wait for someone who waits for that output.
    void flush_before_reads(OutputStream& output) { flush_ = &output; }

    /// From now on counts the bytes of the reads that found the input waiting
    /// (a full read, or one of at least policy::kBusyRead bytes); input_waiting()
    /// tells when such reads in a row have brought enough bytes.
    void count_waiting_input(size_t enough) { enough_waiting_ = enough; }
    /// True once the reads in a row that found input waiting brought the
    /// bytes count_waiting_input asked for, and the input goes on.
    bool input_waiting() const { return waiting_; }
    /// Counts the reads that find input waiting from naught again.
    void recount_waiting_input()
    {
        waiting_bytes_ = 0;
        waiting_ = false;
    }

    /// The bytes read but not yet given: a piece or a line begins there.
    /// They stay valid until the next call of next().
    const unsigned char* rest() const { return start_; }
    size_t rest_size() const { return static_cast<size_t>(stop_ - start_); }

    /// False at the end of the input or after a read error (see error()). A
    /// line that a read error interrupted is not given.
    bool next(const unsigned char*& piece, size_t& length);

    /// True when next() gave a run of quiet lines (see gather_quiet_runs).
    bool last_was_run() const { return run_; }

    /// True when the piece that next() gave last is a piece of a longer line
    /// that does not end it: its last byte is no line end, even a CR.
    bool last_piece_cut() const { return cut_; }

    /// The bits of the watched finders that find something in the line that
    /// next() gave last. The block is searched in bulk, not line by line.
    unsigned last_piece_hits() const { return hits_; }

    /// The system error code of a read that failed, or 0.
    int error() const { return error_; }

    static constexpr int kMaxFinders = 16;

private:
    /// The end of the line (or piece) that starts at start_, or null when the
    /// block holds no whole one there; cut tells that a piece ends inside its
    /// line. Remembers how far it found no LF, for the next call with the
    /// same start_.
    const unsigned char* piece_end(bool& cut);
    /// Moves start_ over the quiet lines there that end in CR LF, in bulk.
    /// It may stop early (and does nothing without vector instructions), as
    /// next() goes on line by line.
    void skip_crlf_pieces();
    /// Searches again, from start_, every finder whose last find lies before
    /// it, or every finder when all is set.
    void search_finders(bool all);
    /// Moves the start of a line to the front of the block and makes room
    /// behind it; false when the block is full and cannot grow.
    bool make_room();
    /// Reads more of the input behind the line that starts at start_ (or,
    /// when the block cannot grow, lets piece_end give what it holds);
    /// false at the end of the input or after a read error.
    bool refill();
    /// Puts start_ behind the line that ends at end.
    void pass(const unsigned char* end)
    {
        start_ = end;
        no_lf_before_ = 0;
    }

    platform::FileHandle input_;
    const FilterSettings& settings_;
    bool owned_ = true;             // the block is the reader's, not given bytes
    bool ends_inside_line_ = false; // the given bytes end in a cut piece
    size_t enough_waiting_ = 0;
    size_t waiting_bytes_ = 0;
    bool waiting_ = false;
    unsigned char* block_;
    size_t capacity_;
    const unsigned char* start_;
    unsigned char* stop_;
    // Finder i's first find at or after start_ in the block, or stop_ when
    // there is none; each is searched again only once passed. After a read
    // they are searched again only when a line is given, so a long line read
    // in many blocks is searched once.
    TriggerFinder finders_[kMaxFinders];
    const unsigned char* next_find_[kMaxFinders];
    int finder_count_ = 0;
    const unsigned char* first_find_;  // the least of next_find_
    bool finds_stale_ = false;
    size_t no_lf_before_ = 0;  // the bytes from start_ on that hold no LF
    bool out_of_room_ = false; // the block could not grow: give what it holds
    OutputStream* flush_ = nullptr;
    unsigned hits_ = 0;
    bool gather_ = false;
    bool run_ = false;
    bool cut_ = false;
    bool at_end_ = false;
    int error_ = 0;
};

}  // namespace velm

#endif

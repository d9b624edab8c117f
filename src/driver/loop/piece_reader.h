#ifndef VELM_DRIVER_LOOP_PIECE_READER_H
#define VELM_DRIVER_LOOP_PIECE_READER_H

#include <cstddef>

#include "common/filter_settings.h"
#include "driver/loop/block_reader.h"
#include "driver/loop/line_cutter.h"
#include "driver/loop/loop_policy.h"
#include "driver/loop/trigger_search.h"
#include "filters/filter_context.h"
#include "platform/file_io.h"

namespace velm {

/// Gives the lines of an input (see LineCutter) with the triggers each
/// holds, or, once asked, runs of quiet lines in one. A line points into the
/// reader's block and is valid until the next call.
class PieceReader {
public:
    /// Reads input; the watched finders search with settings.
    PieceReader(platform::FileHandle input, const FilterSettings& settings);
    /// Reads the n bytes at data, which begin a line or a piece and stay
    /// valid and unchanged while the reader lives. data_end tells how the
    /// bytes after their last LF end: as a last line (kLineEnd), or as a
    /// piece of a longer line, cut there for that reason, and given so.
    PieceReader(const unsigned char* data, size_t n, PieceEnd data_end, const FilterSettings& settings);
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    /// Follows finder through the input as well, so that last_piece_hits()
    /// tells for every line whether it finds something there. Returns the
    /// finder's bit in last_piece_hits() (the same bit for a finder watched
    /// already), or 0 when kMaxFinders are watched.
    unsigned watch(TriggerFinder finder)
    {
        finds_stale_ = true;
        return search_.add(finder);
    }

    /// From now on next() gives, in place of single lines, runs of whole
    /// lines in which no watched finder finds anything and whose line ends
    /// need no change (line_end_is_written_form): lines that go out
    /// unchanged when every filter of the chain has a watched trigger.
    void gather_quiet_runs() { gather_ = true; }

    /// Before the first next(): the n bytes at data, read from the input
    /// already, come first (see BlockReader::begin_with).
    bool begin_with(const unsigned char* data, size_t n, bool at_end, int error)
    {
        finds_stale_ = true;
        return block_.begin_with(data, n, at_end, error);
    }

    /// Tells watcher around every read of the input.
    void watch_reads(ReadWatcher* watcher) { block_.watch_reads(watcher); }

    /// The bytes read but not yet given: a piece or a line begins there.
    /// They stay valid until the next call of next().
    const unsigned char* rest() const { return block_.start(); }
    size_t rest_size() const { return block_.available(); }

    /// False at the end of the input or after a read error (see error()). A
    /// line that a read error interrupted is not given.
    bool next(const unsigned char*& piece, size_t& length);

    /// True when next() gave a run of quiet lines (see gather_quiet_runs).
    bool last_was_run() const { return run_; }

    /// How the piece that next() gave last ends: with its line, or inside a
    /// longer line (its last byte is no line end then, even a CR), cut at
    /// the piece size or where memory ran out for more of the line.
    PieceEnd last_piece_end() const { return end_; }
    /// True when that piece does not end its line.
    bool last_piece_cut() const { return end_ != PieceEnd::kLineEnd; }

    /// The bits of the watched finders that find something in the line that
    /// next() gave last.
    unsigned last_piece_hits() const { return hits_; }

    /// The system error code of a read that failed, or 0.
    int error() const { return block_.error(); }

    static constexpr int kMaxFinders = TriggerSearch::kMaxFinders;

private:
    BlockReader block_;
    LineCutter cutter_;
    TriggerSearch search_;
    // After a read the finds are searched again only when a line is given,
    // so a long line read in many blocks is searched once.
    bool finds_stale_ = true;
    unsigned hits_ = 0;
    bool gather_ = false;
    bool run_ = false;
    PieceEnd end_ = PieceEnd::kLineEnd;
};

}  // namespace velm

#endif

#ifndef VELM_DRIVER_PIECE_READER_H
#define VELM_DRIVER_PIECE_READER_H

#include <cstddef>
#include <memory>

#include "common/filter_settings.h"
#include "filters/filter_context.h"
#include "platform/file_io.h"

namespace velm {

/// The longest piece one read gives: a longer input line is read in pieces
/// of this many bytes, each filtered as a line of its own.
constexpr size_t kPieceLimit = 1023;

/// Cuts an input into the pieces the line loop filters: each ends after its
/// first LF, or after kPieceLimit bytes, or at the end of the input. The input
/// is read in large blocks; a piece points into the block and is valid until
/// the next call.
class PieceReader {
public:
    /// Reads input; the watched finders search with settings.
    PieceReader(platform::FileHandle input, const FilterSettings& settings);

    /// Follows finder through the input as well, so that last_piece_hits()
    /// tells for every piece whether it finds something there. Returns the
    /// finder's bit in last_piece_hits() (the same bit for a finder watched
    /// already), or 0 when kMaxFinders are watched.
    unsigned watch(TriggerFinder finder);

    /// From now on next() gives, in place of single pieces, runs of whole
    /// pieces in which no watched finder finds anything and whose line ends
    /// normalize_line_end leaves as they are (CR LF, or neither CR nor LF at
    /// the end): pieces that go out unchanged when every filter of the chain
    /// has a watched trigger.
    void gather_quiet_runs() { gather_ = true; }

    /// False at the end of the input or after a read error (see error()). A
    /// piece that a read error interrupted is not given.
    bool next(const unsigned char*& piece, size_t& length);

    /// True when next() gave a run of quiet pieces (see gather_quiet_runs).
    bool last_was_run() const { return run_; }

    /// The bits of the watched finders that find something in the piece that
    /// next() gave last. The block is searched in bulk, not piece by piece.
    unsigned last_piece_hits() const { return hits_; }

    /// The system error code of a read that failed, or 0.
    int error() const { return error_; }

    static constexpr int kMaxFinders = 16;

private:
    static constexpr size_t kBlockSize = 128 * 1024;

    /// The end of the piece that starts at start_, or null when the block
    /// holds no whole piece there.
    const unsigned char* piece_end() const;
    /// Moves start_ over the quiet pieces there that end in CR LF, in bulk.
    /// It may stop early (and does nothing without vector instructions), as
    /// next() goes on piece by piece.
    void skip_crlf_pieces();
    /// Searches again, from start_, every finder whose last find lies before
    /// it, or every finder when all is set.
    void search_finders(bool all);

    platform::FileHandle input_;
    const FilterSettings& settings_;
    std::unique_ptr<unsigned char[]> block_;
    const unsigned char* start_;
    unsigned char* stop_;
    // Finder i's first find at or after start_ in the block, or stop_ when
    // there is none; each is searched again only once passed.
    TriggerFinder finders_[kMaxFinders];
    const unsigned char* next_find_[kMaxFinders];
    int finder_count_ = 0;
    const unsigned char* first_find_;  // the least of next_find_
    unsigned hits_ = 0;
    bool gather_ = false;
    bool run_ = false;
    bool at_end_ = false;
    int error_ = 0;
};

}  // namespace velm

#endif

#ifndef VELM_DRIVER_LINE_LOOP_H
#define VELM_DRIVER_LINE_LOOP_H

#include <cstddef>
#include <memory>
#include <string>

#include "common/byte_buffer.h"
#include "platform/file_io.h"

namespace velm {

class OutputStream;

/// The longest piece one read gives: a longer input line is read in pieces
/// of this many bytes, each filtered as a line of its own.
constexpr size_t kPieceLimit = 1023;

/// A filter: changes the line in place.
using FilterFunction = void (*)(LineBuffer& line);

/// The filter of a chain letter, or null for a byte that names none.
FilterFunction filter_for_letter(char letter);

/// Finds the first byte in [from, stop) that can make a filter change a line,
/// or gives stop; it reads nothing outside the range. A filter leaves as it
/// is every line in which its trigger finds nothing, so the line loop, which
/// follows the triggers of the chain through the input in bulk, need not run
/// the filter on such a line. No trigger finds CR or LF or anything they are
/// part of, so the line end step never gives one more to find.
using TriggerFinder = const unsigned char* (*)(const unsigned char* from, const unsigned char* stop);

/// The trigger of a chain letter's filter with the current settings, or null
/// when it has none: no byte or string of bytes tells that the filter leaves
/// a line alone.
TriggerFinder trigger_for_letter(char letter);

/// Gives the line the line end CR LF where it has one: a last CR gets an LF,
/// a last LF without CR before it becomes CR LF.
void normalize_line_end(LineBuffer& line);

/// Removes every Ctrl-Z byte from the line.
void remove_ctrl_z(LineBuffer& line);

/// Makes the n bytes at p the line, with its line end normalised in the same
/// step: the line that assign and normalize_line_end would give.
void load_piece(LineBuffer& line, const unsigned char* p, size_t n);

/// Cuts an input into the pieces the line loop filters: each ends after its
/// first LF, or after kPieceLimit bytes, or at the end of the input. The input
/// is read in large blocks; a piece points into the block and is valid until
/// the next call.
class PieceReader {
public:
    explicit PieceReader(platform::FileHandle input);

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

    /// True when the piece that next() gave last holds neither a NUL nor a
    /// Ctrl-Z byte. The block is searched for them in bulk, not piece by piece.
    bool last_piece_plain() const { return (hits_ & kNulOrCtrlZ) == 0; }

    /// The bits of the watched finders that find something in the piece that
    /// next() gave last.
    unsigned last_piece_hits() const { return hits_; }

    /// The system error code of a read that failed, or 0.
    int error() const { return error_; }

    static constexpr int kMaxFinders = 16;

private:
    static constexpr size_t kBlockSize = 128 * 1024;
    static constexpr unsigned kNulOrCtrlZ = 3;  // the bits of the first two finders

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
    std::unique_ptr<unsigned char[]> block_;
    const unsigned char* start_;
    unsigned char* stop_;
    // Finder i's first find at or after start_ in the block, or stop_ when
    // there is none; each is searched again only once passed. The first two
    // find NUL and Ctrl-Z.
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

/// Filters one input into the output: the file of that name (relative to the
/// current directory), or standard input for the empty name. Every line gets
/// its line end normalised and its Ctrl-Z bytes removed, runs through the
/// filter chain, and is written up to its first NUL. The filters whose
/// triggers find nothing in a piece are not run on it, and a piece that
/// this leaves as it is, or changes at its line end only, is written
/// straight from the input.
void filter_input(const std::string& name, OutputStream& output);

}  // namespace velm

#endif

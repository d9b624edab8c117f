#ifndef VELM_DRIVER_LINE_LOOP_H
#define VELM_DRIVER_LINE_LOOP_H

#include <cstddef>
#include <string>

#include "common/byte_buffer.h"
#include "platform/file_io.h"

namespace velm {

class OutputStream;

/// The longest line the line loop filters whole, its LF counted: a longer
/// one is filtered in pieces of this many bytes (a piece that would end
/// between a CR and the LF after it takes the LF too), each as a line of its
/// own, and the input is reported once.
constexpr size_t kLinePieceSize = 16777216;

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
/// step: the line that assign and normalize_line_end would give. When memory
/// runs out for it, the line is cut and line_was_cut set.
void load_piece(LineBuffer& line, const unsigned char* p, size_t n);

/// Cuts an input into the lines the line loop filters: each ends after its
/// LF, or at the end of the input; a line longer than kLinePieceSize comes in
/// pieces of that size. The input is read in large blocks; a line points into
/// the block and is valid until the next call. The block grows for a line
/// longer than it, up to a little more than kLinePieceSize, and keeps that
/// size for the rest of the input.
class PieceReader {
public:
    explicit PieceReader(platform::FileHandle input);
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

    /// False at the end of the input or after a read error (see error()). A
    /// line that a read error interrupted is not given.
    bool next(const unsigned char*& piece, size_t& length);

    /// True when next() gave a run of quiet lines (see gather_quiet_runs).
    bool last_was_run() const { return run_; }

    /// True when the piece that next() gave last is a piece of a longer line
    /// that does not end it: its last byte is no line end, even a CR.
    bool last_piece_cut() const { return cut_; }

    /// True when the line that next() gave last holds no Ctrl-Z byte. The
    /// block is searched for it in bulk, not line by line.
    bool last_piece_plain() const { return (hits_ & kCtrlZ) == 0; }

    /// The bits of the watched finders that find something in the line that
    /// next() gave last.
    unsigned last_piece_hits() const { return hits_; }

    /// The system error code of a read that failed, or 0.
    int error() const { return error_; }

    static constexpr int kMaxFinders = 16;

private:
    static constexpr size_t kBlockSize = 128 * 1024;
    /// The most the block grows to: room for a whole piece and the byte after
    /// it, which tells whether the piece ends its line.
    static constexpr size_t kLargestBlock = kLinePieceSize + kBlockSize;
    static constexpr unsigned kCtrlZ = 1;  // the bit of the first finder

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
    unsigned char* block_;
    size_t capacity_;
    const unsigned char* start_;
    unsigned char* stop_;
    // Finder i's first find at or after start_ in the block, or stop_ when
    // there is none; each is searched again only once passed. The first finds
    // Ctrl-Z. After a read they are searched again only when a line is
    // given, so a long line read in many blocks is searched once.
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

/// Filters one input into the output: the file of that name (relative to the
/// current directory), or standard input for the empty name. Every line gets
/// its line end normalised and its Ctrl-Z bytes removed, runs through the
/// filter chain, and is written whole; a NUL is a byte like any other. The
/// filters whose triggers find nothing in a line are not run on it, and a
/// line that this leaves as it is, or changes at its line end only, is
/// written straight from the input. A line longer than kLinePieceSize is
/// filtered in pieces and reported once per input. When the input is no
/// regular file, the output is flushed before every read of it.
void filter_input(const std::string& name, OutputStream& output);

}  // namespace velm

#endif

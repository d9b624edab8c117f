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

/// Gives the line the line end CR LF where it has one: a last CR gets an LF,
/// a last LF without CR before it becomes CR LF.
void normalize_line_end(LineBuffer& line);

/// Removes every Ctrl-Z byte from the line.
void remove_ctrl_z(LineBuffer& line);

/// Cuts an input into the pieces the line loop filters: each ends after its
/// first LF, or after kPieceLimit bytes, or at the end of the input. The input
/// is read in large blocks; a piece points into the block and is valid until
/// the next call.
class PieceReader {
public:
    explicit PieceReader(platform::FileHandle input);

    /// False at the end of the input or after a read error (see error()). A
    /// piece that a read error interrupted is not given.
    bool next(const unsigned char*& piece, size_t& length);

    /// True when the piece that next() gave last holds neither a NUL nor a
    /// Ctrl-Z byte. The block is searched for them in bulk, not piece by piece.
    bool last_piece_plain() const { return plain_; }

    /// The system error code of a read that failed, or 0.
    int error() const { return error_; }

private:
    static constexpr size_t kBlockSize = 128 * 1024;

    platform::FileHandle input_;
    std::unique_ptr<unsigned char[]> block_;
    unsigned char* start_;
    unsigned char* stop_;
    // The first NUL and the first Ctrl-Z at or after start_ in the block, or
    // stop_ when there is none; each is searched again only once passed.
    const unsigned char* next_nul_;
    const unsigned char* next_ctrl_z_;
    bool plain_ = true;
    bool at_end_ = false;
    int error_ = 0;
};

/// Filters one input into the output: the file of that name (relative to the
/// current directory), or standard input for the empty name. Every line gets
/// its line end normalised and its Ctrl-Z bytes removed, runs through the
/// filter chain, and is written up to its first NUL.
void filter_input(const std::string& name, OutputStream& output);

}  // namespace velm

#endif

#ifndef VELM_DRIVER_LOOP_LINE_CUTTER_H
#define VELM_DRIVER_LOOP_LINE_CUTTER_H

#include <cstddef>

#include "common/byte_classes.h"
#include "common/byte_scan.h"
#include "driver/loop/block_reader.h"

namespace velm {

/// How a piece that a cutter gives ends: with its line, or inside a longer
/// line, and then why it was cut there.
enum class PieceEnd : unsigned char {
    kLineEnd,    ///< its line ends with it: after its LF, or at the input's end
    kPieceSize,  ///< the line goes on: the piece is as long as a piece may be
    kNoMemory,   ///< the line goes on: memory ran out for more of it
};

/// Where a character of the input's encoding begins at or before p, in text
/// in which one begins at start (p itself when one begins there): the one
/// thing a cutter asks of the encoding, so that no piece parts a character.
using CharacterStart = const unsigned char* (*)(const unsigned char* start, const unsigned char* p);

/// The end of the first piece of a line that begins at start and goes on
/// past start + piece_size (that byte is there to be read): start +
/// piece_size where a character begins there, else where the character
/// begins that it would part, one byte before in Shift-JIS. A piece that
/// would end between a CR and the LF after it takes the LF too: then the
/// line is whole and cut is false; else cut is true. A piece holds one
/// character at least, so piece_size must be 2 or more for a double-byte
/// character to stay whole.
const unsigned char* piece_end(const unsigned char* start, size_t piece_size, bool& cut,
                               CharacterStart character_start = char_start_at_or_before);

/// The end of a piece made of the bytes [start, stop) of a line that goes
/// on after them when the byte at stop is not known (there is no room to
/// read it): the last character start at or before stop, and before a CR
/// that would end the piece, as an LF may follow it. Never start while
/// stop - start is 2 or more.
const unsigned char* short_piece_end(const unsigned char* start, const unsigned char* stop,
                                     CharacterStart character_start = char_start_at_or_before);

/// Cuts the bytes of a block reader into the lines the line loop filters:
/// each ends after its LF, or at the end of the input; a line longer than
/// piece_size comes in pieces of at most that size, each ending where a
/// character begins (see piece_end).
class LineCutter {
public:
    /// input_end tells how the input's last bytes end: as a last line
    /// (kLineEnd), or as a piece of a longer line, cut there for that reason.
    LineCutter(BlockReader& block, size_t piece_size, PieceEnd input_end = PieceEnd::kLineEnd)
        : block_(block), piece_size_(piece_size), input_end_(input_end)
    {
    }

    /// The end of the line (or piece) at the block's start when the block
    /// holds it whole, or null; end tells how it ends. Reads nothing.
    const unsigned char* cut(PieceEnd& end);
    /// Reads more, for a line the block does not hold whole; false at the
    /// end of the input or after a read error. When the block cannot grow,
    /// the next cut() gives what it holds as a piece.
    bool read_more();
    /// Takes the line that ends at end.
    void pass(const unsigned char* end)
    {
        block_.take_to(end);
        no_lf_before_ = 0;
    }

private:
    BlockReader& block_;
    size_t piece_size_;
    PieceEnd input_end_;
    size_t no_lf_before_ = 0;   // the bytes from the start on that hold no LF
    bool out_of_room_ = false;  // the block could not grow: give what it holds
};

inline const unsigned char* LineCutter::cut(PieceEnd& end)
{
    end = PieceEnd::kLineEnd;
    const unsigned char* const start = block_.start();
    const unsigned char* const stop = block_.stop();
    const size_t available = static_cast<size_t>(stop - start);
    const size_t window = available < piece_size_ ? available : piece_size_;
    if (no_lf_before_ < window) {
        const unsigned char* const window_end = start + window;
        const unsigned char* const lf = find_first(start + no_lf_before_, window_end, LF);
        if (lf != window_end)
            return lf + 1;
        no_lf_before_ = window;
    }
    if (available > piece_size_) {
        // A line longer than a piece; the byte behind the piece tells whether
        // the piece is all of it but its LF.
        bool inside = false;
        const unsigned char* const at = piece_end(start, piece_size_, inside);
        if (inside)
            end = PieceEnd::kPieceSize;
        return at;
    }
    if (available > 0 && out_of_room_) {
        // The block could not grow: what it holds is a piece.
        out_of_room_ = false;
        end = PieceEnd::kNoMemory;
        return short_piece_end(start, stop);
    }
    if (block_.at_end() && available > 0) {
        end = input_end_;
        return stop;
    }
    return nullptr;
}

/// The end of the run of whole lines from p on that each end in CR LF, are
/// no longer than piece_size and lie before limit: lines that need no new
/// line end. Looks at 64 bytes at a time and may stop early (it returns p
/// without vector instructions); every byte it loads lies before limit.
const unsigned char* skip_crlf_lines(const unsigned char* p, const unsigned char* limit, size_t piece_size);

}  // namespace velm

#endif

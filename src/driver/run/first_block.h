#ifndef VELM_DRIVER_RUN_FIRST_BLOCK_H
#define VELM_DRIVER_RUN_FIRST_BLOCK_H

// The first block of an input, read before the line loop starts so that the
// input can be looked at first (a program, or text in another encoding,
// given by mistake), and then handed to the loop as the start of the input.

#include <string>

#include "common/filter_settings.h"
#include "common/messages.h"
#include "common/text_guess.h"
#include "platform/environment.h"
#include "platform/file_io.h"

namespace velm {

class OutputStream;

struct FirstBlock {
    std::string bytes;
    bool at_end = false;  ///< the input ended within the block
    int error = 0;        ///< the system error of a read that failed, or 0
};

/// Reads up to kTextGuessBlock bytes from the start of input: as many reads
/// as it takes from a regular file, a single one from any other input (a
/// pipe, a terminal), which may wait for someone who waits for the output,
/// so flushed is flushed first when given.
/// The reads are made through the environment's read_input where it is
/// given (the threads read the rest so), with read_bytes where it is null.
FirstBlock read_first_block(platform::FileHandle input, bool regular, OutputStream* flushed,
                            platform::Environment* environment);

/// For an input whose line ends are kept (LineEndMode::kKeep): reads on
/// after the block, as read_first_block read it, until the block holds the
/// end of the input's first line (its first LF), the input ends, a read
/// fails, or the block holds kLineCeiling bytes. Nothing is written
/// meanwhile: how the first line ends decides the form of every line.
void read_to_first_line_end(FirstBlock& block, platform::FileHandle input, platform::Environment* environment);

/// Whether an input that begins with the n bytes at p is written with LF
/// line ends under mode: with kLf always, with kCrLf never, and with kKeep
/// when its first line ends other than in CR LF (in LF, or in a last CR).
/// An input without a line end in those bytes, an empty one too, gets CR LF:
/// p holds its first line's end whenever it has one (read_to_first_line_end),
/// unless that line is longer than kLineCeiling.
bool writes_lf_line_ends(LineEndMode mode, const unsigned char* p, size_t n, bool at_end);

/// What the block says of its input, for a run that reads text in the
/// encoding: the one test behind both messages below.
BlockGuess guess_first_block(const FirstBlock& block, TextEncoding encoding);

/// Warns, once for the input of that name, when its first block looks like
/// text in another encoding (UTF-8, UTF-16, EUC-JP) than the run's, which
/// is filtered as bytes all the same; the status stays as it is. A binary
/// input is filtered without a word: its NUL bytes are data like any other.
void report_other_text(const FirstBlock& block, const char* name, TextEncoding encoding, Reporter& reporter);

/// For a file about to be rewritten in place: true when its first block is
/// not text in the encoding, and then says that it is passed over and why;
/// the status stays as it is. A block whose read failed is left to the
/// line loop, which reports the failure.
bool pass_over_unless_text(const FirstBlock& block, const std::string& name, TextEncoding encoding,
                           Reporter& reporter);

}  // namespace velm

#endif

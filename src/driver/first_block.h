#ifndef VELM_DRIVER_FIRST_BLOCK_H
#define VELM_DRIVER_FIRST_BLOCK_H

// The first block of an input, read before the line loop starts so that the
// input can be looked at first (Unicode text given by mistake), and then
// handed to the loop as the start of the input.

#include <string>

#include "common/messages.h"
#include "driver/parallel_loop.h"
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
/// The reads are made with read.
FirstBlock read_first_block(platform::FileHandle input, bool regular, OutputStream* flushed, ReadFunction read);

/// Warns, once for the input of that name, when its first block looks like
/// UTF-8 or UTF-16 text; the status stays as it is.
void report_unicode_text(const FirstBlock& block, const char* name, Reporter& reporter);

}  // namespace velm

#endif

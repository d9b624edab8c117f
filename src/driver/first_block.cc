/*
 * Fills a block from the start of an input, keeping end and error apart from the bytes, and judges
 * its encoding for a warning.
 */
#include "driver/first_block.h"

#include "common/text_guess.h"
#include "driver/output_stream.h"

namespace velm {

FirstBlock read_first_block(platform::FileHandle input, bool regular, OutputStream* flushed, ReadFunction read)
{
    FirstBlock block;
    block.bytes.resize(kTextGuessBlock);
    size_t have = 0;
    if (flushed != nullptr)
        flushed->flush();
    do {
        const long got = read(input, &block.bytes[have], kTextGuessBlock - have, block.error);
        // A failed read leaves the loop with the bytes of earlier reads kept and at_end still
        // false.
        if (got < 0)
            break;
        if (got == 0) {
            block.at_end = true;
            break;
        }
        have += static_cast<size_t>(got);
    } while (regular && have < kTextGuessBlock);
    // Cuts off the unread zero filler, which would otherwise be guessed at and passed on as input.
    block.bytes.resize(have);
    return block;
}

void report_unicode_text(const FirstBlock& block, const char* name, Reporter& reporter)
{
    const TextGuess guess =
        guess_text(reinterpret_cast<const unsigned char*>(block.bytes.data()), block.bytes.size());
    if (guess == TextGuess::kShiftJis)
        return;
    const char* encoding = guess == TextGuess::kUtf8 ? "UTF-8" : "UTF-16";
    reporter.warning("%s looks like %s text, not Shift-JIS; convert it first: iconv -f %s -t CP932", name, encoding,
                     encoding);
}

}  // namespace velm

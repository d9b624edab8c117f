/*
 * Gets the start of an input into memory so that its encoding and line ends can be judged before a
 * line is filtered. One FirstBlock carries the state: read_first_block fills it,
 * read_to_first_line_end may append to it, and the guessing functions only read it. The extending
 * step relies on at_end and error as the first step left them, so the order matters. No byte is
 * put back into the input, so whoever filters it must start from the block's bytes.
 */
#include "driver/run/first_block.h"

#include <algorithm>
#include <cstring>

#include "common/byte_buffer.h"
#include "common/byte_classes.h"
#include "driver/loop/output_stream.h"

namespace velm {

namespace {

/// One read of the input: through the run's environment where one is given
/// (the threads' reads go through it too), else from the system.
long read_some(platform::Environment* environment, platform::FileHandle input, void* p, size_t n, int& error)
{
    return environment != nullptr ? environment->read_input(input, p, n, error)
                                  : platform::read_bytes(input, p, n, error);
}

}  // namespace

FirstBlock read_first_block(platform::FileHandle input, bool regular, OutputStream* flushed,
                            platform::Environment* environment)
{
    FirstBlock block;
    // Sized in full so that reads write straight into the string; the resize after the loop cuts
    // it to what arrived, which also keeps the bytes read before a failure.
    block.bytes.resize(kTextGuessBlock);
    size_t have = 0;
    if (flushed != nullptr)
        flushed->flush();
    do {
        const size_t n = kTextGuessBlock - have;
        const long got = read_some(environment, input, &block.bytes[have], n, block.error);
        if (got < 0)
            break;
        if (got == 0) {
            // Only a read of 0 bytes sets this: a regular file of exactly kTextGuessBlock bytes
            // fills the block, ends the loop and leaves at_end false.
            block.at_end = true;
            break;
        }
        have += static_cast<size_t>(got);
    } while (regular && have < kTextGuessBlock);
    block.bytes.resize(have);
    return block;
}

void read_to_first_line_end(FirstBlock& block, platform::FileHandle input, platform::Environment* environment)
{
    // Only what a read adds is searched for the LF.
    size_t searched = 0;
    while (!block.at_end && block.error == 0 && block.bytes.size() < kLineCeiling &&
           std::memchr(block.bytes.data() + searched, LF, block.bytes.size() - searched) == nullptr) {
        searched = block.bytes.size();
        // The loop condition keeps searched below kLineCeiling, so the subtraction cannot wrap and
        // n is at least 1.
        const size_t n = std::min(kTextGuessBlock, kLineCeiling - searched);
        block.bytes.resize(searched + n);
        const long got = read_some(environment, input, &block.bytes[searched], n, block.error);
        // Drops the unfilled tail; a failed read adds nothing, and its error ends the loop.
        block.bytes.resize(searched + (got > 0 ? static_cast<size_t>(got) : 0));
        if (got == 0)
            block.at_end = true;
    }
}

bool writes_lf_line_ends(LineEndMode mode, const unsigned char* p, size_t n, bool at_end)
{
    if (mode != LineEndMode::kKeep)
        return mode == LineEndMode::kLf;
    const void* const lf = std::memchr(p, LF, n);
    // Without at_end a last CR may be the first half of a CR LF still to be read, so it does not
    // count as a line end.
    if (lf == nullptr)
        return at_end && n != 0 && p[n - 1] == CR;  // a one-line input that ends in CR
    const size_t at = static_cast<size_t>(static_cast<const unsigned char*>(lf) - p);
    // The test for 0 keeps p[at - 1] inside the input when the first line is empty. In
    // "a\r\r\nb\n" the LF is at 3 and p[2] is CR, so the answer is false.
    return at == 0 || p[at - 1] != CR;
}

BlockGuess guess_first_block(const FirstBlock& block, TextEncoding encoding)
{
    return guess_text(reinterpret_cast<const unsigned char*>(block.bytes.data()), block.bytes.size(), encoding);
}

void report_other_text(const FirstBlock& block, const char* name, TextEncoding encoding, Reporter& reporter)
{
    const char* other = nullptr;
    switch (guess_first_block(block, encoding).kind) {
    case TextGuess::kText:
    case TextGuess::kBinaryNul:
    case TextGuess::kBinaryControls:
        return;
    case TextGuess::kUtf8: other = "UTF-8"; break;
    case TextGuess::kUtf16: other = "UTF-16"; break;
    case TextGuess::kEucJp: other = "EUC-JP"; break;
    }
    // other goes in twice, as the name shown and as the argument of -f, so its strings must be
    // names that iconv accepts.
    reporter.warning("%s looks like %s text, not %s; convert it first: iconv -f %s -t CP932", name, other,
                     encoding_name(encoding), other);
}

bool pass_over_unless_text(const FirstBlock& block, const std::string& name, TextEncoding encoding,
                           Reporter& reporter)
{
    if (block.error != 0)
        return false;
    const BlockGuess guess = guess_first_block(block, encoding);
    if (guess.text())
        return false;
    reporter.warning("passed over, not %s text (%s): %s", encoding_name(encoding), guess_reason(guess).c_str(),
                     name.c_str());
    return true;
}

}  // namespace velm

#include "driver/loop/line_cutter.h"

#include <cstdint>

#include "common/byte_classes.h"
#include "common/byte_scan.h"
#include "common/portable.h"

namespace velm {

bool LineCutter::read_more()
{
    switch (block_.fill()) {
    case BlockReader::Fill::read:
        return true;
    case BlockReader::Fill::full:
        out_of_room_ = true;
        return true;
    case BlockReader::Fill::ended:
        break;
    }
    return false;
}

const unsigned char* piece_end(const unsigned char* start, size_t piece_size, bool& cut,
                               CharacterStart character_start)
{
    const unsigned char* const at = start + piece_size;
    // A CR is no lead byte, so a character begins after it: a CR LF across
    // the piece size stays whole, and the line with it.
    if (at[-1] == CR && at[0] == LF) {
        cut = false;
        return at + 1;
    }
    cut = true;
    const unsigned char* const end = character_start(start, at);
    // A piece of one byte cannot hold a double-byte character; it is cut
    // where it must, as the line has to go on.
    return end != start ? end : at;
}

const unsigned char* short_piece_end(const unsigned char* start, const unsigned char* stop,
                                     CharacterStart character_start)
{
    const unsigned char* const end = character_start(start, stop);
    if (end == start)
        return stop;  // a lone lead byte: there is no character start before it
    // Where the end moved back before a lead byte, that byte is known and
    // is no LF, so a CR before it may end the piece.
    return end == stop && stop - start > 1 && stop[-1] == CR ? stop - 1 : end;
}

const unsigned char* skip_crlf_lines(const unsigned char* p, const unsigned char* limit, size_t piece_size)
{
    const unsigned char* line = p;
#if VELM_X86_VECTORS
    // The LFs of 64 bytes at a time, taken one by one from a bit mask.
    for (; limit - p >= 64; p += 64) {
        uint64_t mask = byte_bits_64(p, LF);
        while (mask != 0) {
            const unsigned char* const at = p + lowest_set_bit(mask);
            if (at - line >= static_cast<ptrdiff_t>(piece_size) || at == line || at[-1] != CR)
                return line;
            line = at + 1;
            mask &= mask - 1;
        }
        if (p + 64 - line >= static_cast<ptrdiff_t>(piece_size))
            break;  // a longer line: the cutter cuts it
    }
#else
    (void)limit;
    (void)piece_size;
#endif
    return line;
}

}  // namespace velm

#include "driver/line_cutter.h"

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

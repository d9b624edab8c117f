#include "filters/white_space_cut.h"

#include <cstring>

#include "common/byte_classes.h"
#include "common/byte_scan.h"

namespace velm {

void cut_right_white_space(LineBuffer& line, FilterContext&)
{
    unsigned char* const p = line.data();
    const size_t n = line.size();

    // The line end runs from the first CR, or, with no CR in the line, from
    // the first LF. Only the blanks before it go; the tail stays where it is
    // in the buffer and is moved down whole, however long it is.
    // z's own rule, not the last line end of line_ends.h: a CR inside the line ends what z trims.
    const unsigned char* const end = p + n;
    const unsigned char* found = find_first(p, end, CR);
    if (found == end)
        found = find_first(p, end, LF);
    const size_t tail = static_cast<size_t>(found - p);

    size_t head = tail;
    while (head != 0 && is_blank(p[head - 1]))
        --head;
    if (head == tail)
        return;
    std::memmove(p + head, p + tail, n - tail);
    line.set_size(head + (n - tail));
}

void cut_left_white_space(LineBuffer& line, FilterContext&)
{
    unsigned char* const p = line.data();
    const size_t n = line.size();
    size_t first = 0;
    while (first != n && is_blank(p[first]))
        ++first;
    if (first == 0)
        return;
    std::memmove(p, p + first, n - first);
    line.set_size(n - first);
}

}  // namespace velm

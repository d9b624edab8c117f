#include "filters/cut_filters.h"

#include <cstring>

#include "common/byte_classes.h"
#include "common/filter_settings.h"

namespace velm {

namespace {

/// The first c in [p, end), or null.
inline const unsigned char* find_byte(const unsigned char* p, const unsigned char* end, unsigned char c)
{
    return static_cast<const unsigned char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
}

/// For every byte value: true when the control-code cut drops it (every control
/// code but TAB, LF, CR and ESC). A table keeps the scan to one load per byte.
struct DroppedControls {
    bool dropped[256] = {};
    constexpr DroppedControls()
    {
        for (int c = 0; c < 256; ++c) {
            const auto b = static_cast<unsigned char>(c);
            dropped[c] = is_control_code(b) && b != TAB && b != LF && b != CR && b != ESC;
        }
    }
};

constexpr DroppedControls kDroppedControls;

/// The first byte in [p, end) that the control-code cut drops, or end.
inline const unsigned char* skip_kept(const unsigned char* p, const unsigned char* end)
{
    while (p != end && !kDroppedControls.dropped[*p])
        ++p;
    return p;
}

}  // namespace

void cut_escape_sequences(LineBuffer& line)
{
    const unsigned char* p = line.data();
    const unsigned char* const end = p + line.size();
    const unsigned char* esc = find_byte(p, end, ESC);
    if (esc == nullptr)
        return;

    ScratchWriter out(*settings.scratch);
    while (esc != nullptr) {
        out.append(p, static_cast<size_t>(esc - p));
        // Every byte of the sequence is dropped, up to and including the
        // letter, "*" or "=" that ends it; "=" takes the two bytes after it
        // too, whatever they are, or what is left of the line when fewer
        // remain. A sequence still open at the end of the line ends with it.
        const unsigned char* q = esc + 1;
        while (q != end) {
            const unsigned char c = *q++;
            if (c == '*' || is_letter(c))
                break;
            if (c == '=') {
                q += end - q < 2 ? end - q : 2;
                break;
            }
        }
        p = q;
        esc = find_byte(p, end, ESC);
    }
    out.append(p, static_cast<size_t>(end - p));
    out.copy_back(line);
}

void cut_backspaces(LineBuffer& line)
{
    const unsigned char* p = line.data();
    const unsigned char* const end = p + line.size();
    const unsigned char* bs = find_byte(p, end, BS);
    if (bs == nullptr)
        return;

    ScratchWriter out(*settings.scratch);
    while (bs != nullptr) {
        out.append(p, static_cast<size_t>(bs - p));
        // A BS takes back the last byte output; with nothing output yet it
        // stays, and a later BS can take it back in turn.
        if (out.size() == 0)
            out.push(BS);
        else
            out.pop();
        p = bs + 1;
        bs = find_byte(p, end, BS);
    }
    out.append(p, static_cast<size_t>(end - p));
    out.copy_back(line);
}

void cut_control_codes(LineBuffer& line)
{
    const unsigned char* p = line.data();
    const unsigned char* const end = p + line.size();
    const unsigned char* drop = skip_kept(p, end);
    if (drop == end)
        return;

    ScratchWriter out(*settings.scratch);
    while (drop != end) {
        out.append(p, static_cast<size_t>(drop - p));
        p = drop + 1;
        drop = skip_kept(p, end);
    }
    out.append(p, static_cast<size_t>(end - p));
    out.copy_back(line);
}

}  // namespace velm

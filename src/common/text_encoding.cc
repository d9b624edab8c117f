#include "common/text_encoding.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace velm {

namespace {

/// An entry of the width table: from first on, up to the next entry's
/// first, every code point takes columns columns.
constexpr uint32_t change(uint32_t first, uint32_t columns) { return (first << 2) | columns; }

// kUnicodeWidthVersion, kFirstNotOneColumnInTable, kColumnChanges (the
// code points at which the columns change, from 0 on, in order) and
// kBmpBlockColumns (the columns of each block of kBmpBlockSize code points
// below U+10000, or kMixedBlock).
#include "common/unicode_width.inc"

constexpr unsigned char kMixedBlock = 3;
static_assert(sizeof kBmpBlockColumns * kBmpBlockSize == 0x10000, "one entry for each block of the plane");

static_assert(kFirstNotOneColumnInTable == kFirstCodePointNotOneColumn,
              "unicode_columns looks at the table from the first code point not of one column on");

}  // namespace

int unicode_columns_in_table(char32_t c)
{
    // Most Japanese text is of blocks whose characters all take the same
    // columns (kana, kanji, full-width forms).
    if (c < 0x10000) {
        const unsigned char block = kBmpBlockColumns[c / kBmpBlockSize];
        if (block != kMixedBlock)
            return block;
    }
    // The last entry whose first is c or below: the first entry after it
    // is the first above (c << 2 | 3).
    const uint32_t* const after =
        std::upper_bound(std::begin(kColumnChanges), std::end(kColumnChanges), change(c, 3));
    return static_cast<int>(after[-1] & 3);
}

const char* unicode_width_version() { return kUnicodeWidthVersion; }

}  // namespace velm

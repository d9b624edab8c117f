#include "common/text_encoding.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace velm {

namespace {

/// An entry of the width table: from first on, up to the next entry's
/// first, every code point takes columns columns.
constexpr uint32_t change(uint32_t first, uint32_t columns) { return (first << 2) | columns; }

// kUnicodeWidthVersion, kFirstNotOneColumnInTable and kColumnChanges: the
// code points at which the columns change, from 0 on, in order.
#include "common/unicode_width.inc"

static_assert(kFirstNotOneColumnInTable == kFirstCodePointNotOneColumn,
              "unicode_columns looks at the table from the first code point not of one column on");

}  // namespace

int unicode_columns_in_table(char32_t c)
{
    // The last entry whose first is c or below: the first entry after it
    // is the first above (c << 2 | 3).
    const uint32_t* const after =
        std::upper_bound(std::begin(kColumnChanges), std::end(kColumnChanges), change(c, 3));
    return static_cast<int>(after[-1] & 3);
}

const char* unicode_width_version() { return kUnicodeWidthVersion; }

}  // namespace velm

#!/usr/bin/env python3
"""Makes the table of display columns per Unicode code point (unicode_width.inc).

A character takes the columns a Japanese terminal gives it: none for a
combining mark (general category Mn or Me) and for U+200B-U+200F, U+2060 and
U+FEFF; two for one whose East Asian Width is Wide, Fullwidth or Ambiguous
(such a terminal shows Ambiguous ones wide); one for every other. The marks
come first, so a combining mark that is also Ambiguous or Wide (U+0300,
U+3099) takes none. The data is Python's unicodedata, whose Unicode version
the table names in its first line; --check refuses a file made from another
version rather than comparing it with different data.

The table lists each code point at which the columns change, from 0 to
U+10FFFF, as change(first, columns): columns holds from first up to the next
entry's first. It also names the Unicode version and the first code point
that does not take one column, and gives for each block of 64 code points
of the Basic Multilingual Plane the columns that all of them take, or 3
where they differ, so that most look-ups need no search.

    unicode_width.py            writes the table to standard output
    unicode_width.py --check F  exits 1 unless F holds exactly that table
"""

import re
import sys
import unicodedata

ZERO_WIDTH = set(range(0x200B, 0x2010)) | {0x2060, 0xFEFF}
PER_LINE = 4
BLOCK = 64
MIXED = 3


def columns(code):
    char = chr(code)
    if code in ZERO_WIDTH or unicodedata.category(char) in ("Mn", "Me"):
        return 0
    if unicodedata.east_asian_width(char) in ("W", "F", "A"):
        return 2
    return 1


def changes():
    """(first, columns) at each code point where the columns change."""
    out = []
    for code in range(0x110000):
        width = columns(code)
        if not out or out[-1][1] != width:
            out.append((code, width))
    return out


def bmp_blocks():
    """The columns of each block of BLOCK code points below U+10000, or MIXED."""
    out = []
    for first in range(0, 0x10000, BLOCK):
        widths = {columns(code) for code in range(first, first + BLOCK)}
        out.append(widths.pop() if len(widths) == 1 else MIXED)
    return out


def first_line(version):
    return "// Made by unicode_width.py from Unicode %s (Python's unicodedata); do not edit.\n" % version


def table():
    rows = changes()
    lines = [first_line(unicodedata.unidata_version),
             "\n",
             "constexpr char kUnicodeWidthVersion[] = \"%s\";\n" % unicodedata.unidata_version,
             "constexpr char32_t kFirstNotOneColumnInTable = 0x%04X;\n" % rows[1][0],
             "\n",
             "// Columns per code point: change(first, columns) where they change.\n",
             "constexpr uint32_t kColumnChanges[%d] = {\n" % len(rows)]
    for i in range(0, len(rows), PER_LINE):
        lines.append("    " + " ".join("change(0x%06X, %d)," % row for row in rows[i:i + PER_LINE]) + "\n")
    lines.append("};\n")
    blocks = bmp_blocks()
    lines.append("\n// The columns of each block of %d code points below U+10000, or %d where they differ.\n"
                 % (BLOCK, MIXED))
    lines.append("constexpr unsigned kBmpBlockSize = %d;\n" % BLOCK)
    lines.append("constexpr unsigned char kBmpBlockColumns[%d] = {\n" % len(blocks))
    for i in range(0, len(blocks), 32):
        lines.append("    " + " ".join("%d," % b for b in blocks[i:i + 32]) + "  // U+%04X\n" % (i * BLOCK))
    lines.append("};\n")
    return "".join(lines)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], encoding="utf-8") as f:
            text = f.read()
        made = re.match(r"// Made by unicode_width\.py from Unicode (\S+) ", text)
        if not made:
            sys.exit("unicode_width.py: %s does not say which Unicode version it was made from" % sys.argv[2])
        if made.group(1) != unicodedata.unidata_version:
            sys.exit("unicode_width.py: %s was made from Unicode %s, but this Python's unicodedata is "
                     "Unicode %s: check it with a Python of Unicode %s, or make it again and review "
                     "the change" % (sys.argv[2], made.group(1), unicodedata.unidata_version, made.group(1)))
        if text != table():
            sys.exit("unicode_width.py: %s differs from the table that Unicode %s gives"
                     % (sys.argv[2], unicodedata.unidata_version))
    elif len(sys.argv) == 1:
        sys.stdout.write(table())
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

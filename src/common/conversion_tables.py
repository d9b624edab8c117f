#!/usr/bin/env python3
"""Makes velm's conversion tables (conversion_tables.inc) from Python's codecs.

Shift-JIS is CP932 and maps to Unicode as the cp932 codec decodes it; a
Unicode character is written in Shift-JIS as that codec encodes it (where two
codes decode to one character, the one it writes, and the few characters it
writes that no code decodes to, such as U+301C as 0x81 0x60).

EUC-JP has three parts. Its two-byte codes 0xA1-0xFE 0xA1-0xFE are JIS rows
and cells; a code of a row that JIS X 0208 fills (every code the euc_jp codec
decodes there), or of NEC's row 13, is the character that the Shift-JIS code
of the same row and cell is. Rows 89-92, where CP932 keeps the IBM kanji that
NEC chose, are no part of EUC-JP. The three-byte codes 0x8F 0xA1-0xFE
0xA1-0xFE (JIS X 0212) map as the euc_jp codec maps them, and 0x8E 0xA1-0xDF
are the half-width katakana. A character is written in EUC-JP at the row and
cell of the code that CP932 writes it with, when that row is EUC-JP's; else
at the two-byte code of EUC-JP's rows that decodes to it, if any; else as the
euc_jp codec writes it in JIS X 0212, if it does; else not at all.

The tables:
  sjis_single[128]        bytes 0x80-0xFF alone (0: no character alone)
  sjis_double[60][188]    lead 0x81-0x9F, 0xE0-0xFC by trail 0x40-0x7E, 0x80-0xFC
  euc_rows[95]            1 for a JIS row (1-94) that is EUC-JP's
  jis0212_row[95]         row (1-94) to its place in jis0212_rows + 1, or 0
  jis0212_rows[N][94]     the JIS X 0212 characters by row and cell
  *_mask[1024], *_base[1024], *_values[]
                          a character of the BMP to a code: block c >> 6 holds
                          the code of c when bit c & 63 of its mask is set, at
                          base + the number of set bits below it
    to_cp932              the CP932 code (one byte below 0x100)
    to_euc_extra          the EUC-JP code of a character whose CP932 code is
                          of no EUC-JP row: 0xA1A1-0xFEFE two bytes, or
                          0x2121-0x7E7E the JIS X 0212 code written 0x8F ...

    conversion_tables.py             writes the tables to standard output
    conversion_tables.py --check F   exits 1 unless F holds exactly them (but
                                     for the Python version it names)
    conversion_tables.py --verify F  reads the tables of F and checks every
                                     code both ways against the codecs
"""

import re
import sys

SJIS_LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
SJIS_TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))
PYTHON = "Python %d.%d.%d" % sys.version_info[:3]
VERSION_LINE = "// Made with " + PYTHON


def decode(data, codec):
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    return ord(text) if len(text) == 1 else None


def encode(cp, codec):
    try:
        return chr(cp).encode(codec)
    except UnicodeEncodeError:
        return None


def sjis_of_row_cell(row, cell):
    """The Shift-JIS bytes of JIS row 1-120, cell 1-94."""
    lead = (row + 1) // 2 + (0x80 if row <= 62 else 0xC0)
    if row % 2:
        trail = cell + 0x3F + (1 if cell >= 64 else 0)
    else:
        trail = cell + 0x9E
    return bytes([lead, trail])


def row_cell_of_sjis(code):
    lead, trail = code >> 8, code & 0xFF
    row = (lead - (0x80 if lead < 0xA0 else 0xC0)) * 2 - 1
    if trail >= 0x9F:
        return row + 1, trail - 0x9E
    return row, trail - 0x3F - (1 if trail >= 0x80 else 0)


def bmp():
    return [cp for cp in range(0x10000) if not 0xD800 <= cp < 0xE000]


def build():
    single = [0] * 128
    for byte in range(0x80, 0x100):
        if byte not in SJIS_LEADS:
            single[byte - 0x80] = decode(bytes([byte]), "cp932") or 0
    for byte in range(0x80):
        if decode(bytes([byte]), "cp932") != byte or encode(byte, "cp932") != bytes([byte]):
            sys.exit("conversion_tables.py: cp932 does not keep ASCII byte 0x%02X" % byte)
    double = [[decode(bytes([lead, trail]), "cp932") or 0 for trail in SJIS_TRAILS] for lead in SJIS_LEADS]
    for row in double:
        if any(cp > 0xFFFF for cp in row):
            sys.exit("conversion_tables.py: cp932 decodes beyond the BMP")

    euc_rows = [0] * 95
    for row in range(1, 95):
        in_codec = [decode(bytes([0xA0 + row, 0xA0 + cell]), "euc_jp") is not None for cell in range(1, 95)]
        if any(in_codec) or row == 13:
            euc_rows[row] = 1
            for cell in range(1, 95):
                in_cp932 = decode(sjis_of_row_cell(row, cell), "cp932") is not None
                if in_codec[cell - 1] and not in_cp932:
                    sys.exit("conversion_tables.py: EUC-JP row %d cell %d has no CP932 code" % (row, cell))
                if row != 13 and in_cp932 and not in_codec[cell - 1]:
                    sys.exit("conversion_tables.py: CP932 row %d cell %d is no EUC-JP code" % (row, cell))

    jis0212_row = [0] * 95
    jis0212_rows = []
    for row in range(1, 95):
        cells = [decode(bytes([0x8F, 0xA0 + row, 0xA0 + cell]), "euc_jp") or 0 for cell in range(1, 95)]
        if any(cells):
            jis0212_rows.append(cells)
            jis0212_row[row] = len(jis0212_rows)

    to_cp932 = {}
    for cp in bmp():
        if cp < 0x80:
            continue
        code = encode(cp, "cp932")
        if code is not None:
            to_cp932[cp] = int.from_bytes(code, "big")

    euc_decode = {}  # cp -> first two-byte code of EUC-JP's rows that decodes to it
    for row in range(1, 95):
        if euc_rows[row]:
            for cell in range(1, 95):
                cp = decode(sjis_of_row_cell(row, cell), "cp932")
                if cp is not None:
                    euc_decode.setdefault(cp, ((0xA0 + row) << 8) | (0xA0 + cell))
    to_euc_extra = {}
    for cp in bmp():
        if cp < 0x80 or 0xFF61 <= cp <= 0xFF9F or euc_by_cp932(cp, to_cp932, euc_rows) is not None:
            continue
        if cp in euc_decode:
            to_euc_extra[cp] = euc_decode[cp]
            continue
        code = encode(cp, "euc_jp")
        if code is not None and len(code) == 3 and code[0] == 0x8F:
            to_euc_extra[cp] = ((code[1] & 0x7F) << 8) | (code[2] & 0x7F)
    return single, double, euc_rows, jis0212_row, jis0212_rows, to_cp932, to_euc_extra


def euc_by_cp932(cp, to_cp932, euc_rows):
    """The EUC-JP code at the row and cell of cp's CP932 code, if EUC-JP has that row."""
    code = to_cp932.get(cp)
    if code is None or code < 0x100:
        return None
    row, cell = row_cell_of_sjis(code)
    if row <= 94 and euc_rows[row]:
        return ((0xA0 + row) << 8) | (0xA0 + cell)
    return None


def ranked(mapping):
    masks, bases, values = [], [], []
    for block in range(1024):
        mask = 0
        bases.append(len(values))
        for bit in range(64):
            cp = block * 64 + bit
            if cp in mapping:
                mask |= 1 << bit
                values.append(mapping[cp])
        masks.append(mask)
    return masks, bases, values


def numbers(items, per_line, form="0x%04X"):
    lines = []
    for at in range(0, len(items), per_line):
        lines.append("    " + ", ".join(form % v if v else "0" for v in items[at:at + per_line]) + ",")
    return "\n".join(lines)


def table(tables):
    single, double, euc_rows, jis0212_row, jis0212_rows, to_cp932, to_euc_extra = tables
    out = [
        "// Made by conversion_tables.py from Python's cp932 and euc_jp codecs; do",
        "// not edit. conversion_tables.py says what each table holds.",
        VERSION_LINE,
        "",
        "constexpr std::uint16_t sjis_single[128] = {",
        numbers(single, 8),
        "};",
        "",
        "constexpr std::uint16_t sjis_double[60][188] = {",
    ]
    for lead, row in zip(SJIS_LEADS, double):
        out.append("    {  // 0x%02X" % lead)
        out.append(numbers(row, 12).replace("    ", "        ", 1).replace("\n    ", "\n        "))
        out.append("    },")
    out += ["};", "", "constexpr std::uint8_t euc_rows[95] = {", numbers(euc_rows, 32, "%d"), "};", ""]
    out += ["constexpr std::uint8_t jis0212_row[95] = {", numbers(jis0212_row, 24, "%d"), "};", ""]
    out.append("constexpr std::uint16_t jis0212_rows[%d][94] = {" % len(jis0212_rows))
    for cells in jis0212_rows:
        out.append("    {")
        out.append(numbers(cells, 12).replace("    ", "        ", 1).replace("\n    ", "\n        "))
        out.append("    },")
    out += ["};", ""]
    for name, mapping in (("to_cp932", to_cp932), ("to_euc_extra", to_euc_extra)):
        masks, bases, values = ranked(mapping)
        out += ["constexpr std::uint64_t %s_mask[1024] = {" % name, numbers(masks, 4, "0x%016X"), "};", ""]
        out += ["constexpr std::uint16_t %s_base[1024] = {" % name, numbers(bases, 12, "%d"), "};", ""]
        out += ["constexpr std::uint16_t %s_values[%d] = {" % (name, len(values)), numbers(values, 12), "};", ""]
    return "\n".join(out)


def parse(text):
    """The arrays of a table file, by name, as flat lists of numbers."""
    arrays = {}
    text = re.sub(r"//[^\n]*", "", text)
    for match in re.finditer(r"constexpr std::uint\d+_t (\w+)(\[[^=]*\]) = \{(.*?)\n\};", text, re.S):
        arrays[match.group(1)] = [int(n, 0) for n in re.findall(r"0x[0-9A-Fa-f]+|\d+", match.group(3))]
    return arrays


def verify(text):
    """Looks every code up in the tables as the converter does, against the codecs."""
    a = parse(text)
    faults = []

    def lookup(name, cp):
        mask = a[name + "_mask"][cp >> 6]
        bit = 1 << (cp & 63)
        if not mask & bit:
            return None
        return a[name + "_values"][a[name + "_base"][cp >> 6] + bin(mask & (bit - 1)).count("1")]

    def sjis_decode(code):
        if code < 0x80:
            return code
        if code < 0x100:
            return a["sjis_single"][code - 0x80] or None
        lead, trail = code >> 8, code & 0xFF
        if lead not in SJIS_LEADS or trail not in SJIS_TRAILS:
            return None
        return a["sjis_double"][SJIS_LEADS.index(lead) * 188 + SJIS_TRAILS.index(trail)] or None

    def check(what, got, want):
        if got != want:
            shown = ["none" if v is None else "0x%X" % v for v in (got, want)]
            faults.append("%s: the tables give %s, the codecs %s" % (what, shown[0], shown[1]))

    for code in list(range(0x100)) + [(l << 8) | t for l in range(0x81, 0x100) for t in range(0x100)]:
        if code >= 0x100 and code >> 8 not in SJIS_LEADS:
            continue
        check("Shift-JIS 0x%X" % code, sjis_decode(code),
              decode(code.to_bytes(1 if code < 0x100 else 2, "big"), "cp932"))
    euc_rows = a["euc_rows"]
    for row in range(1, 95):
        for cell in range(1, 95):
            got = sjis_decode(int.from_bytes(sjis_of_row_cell(row, cell), "big")) if euc_rows[row] else None
            want = decode(bytes([0xA0 + row, 0xA0 + cell]), "euc_jp")
            if row == 13:
                want = decode(sjis_of_row_cell(row, cell), "cp932")
            elif want is not None:
                want = decode(sjis_of_row_cell(row, cell), "cp932")  # the Shift-JIS character of that row and cell
            check("EUC-JP row %d cell %d" % (row, cell), got, want)
            place = a["jis0212_row"][row]
            got = a["jis0212_rows"][(place - 1) * 94 + cell - 1] or None if place else None
            check("EUC-JP 0x8F 0x%02X 0x%02X" % (0xA0 + row, 0xA0 + cell), got,
                  decode(bytes([0x8F, 0xA0 + row, 0xA0 + cell]), "euc_jp"))
    to_cp932 = {}
    for cp in bmp():
        if cp < 0x80:
            continue
        want = encode(cp, "cp932")
        got = lookup("to_cp932", cp)
        check("U+%04X to Shift-JIS" % cp, got, int.from_bytes(want, "big") if want is not None else None)
        if got is not None:
            to_cp932[cp] = got
    for cp in range(0x80, 0x110000):
        if cp > 0xFFFF and encode(cp, "cp932") is not None:
            faults.append("U+%X: cp932 writes a character beyond the BMP" % cp)
            break
    euc_two_byte = {}  # cp -> the first code of EUC-JP's rows that decodes to it, by the codecs
    for row in range(1, 95):
        for cell in range(1, 95):
            cp = decode(sjis_of_row_cell(row, cell), "cp932")
            if cp is not None and (row == 13 or decode(bytes([0xA0 + row, 0xA0 + cell]), "euc_jp") is not None):
                euc_two_byte.setdefault(cp, ((0xA0 + row) << 8) | (0xA0 + cell))
    for cp in bmp():
        if cp < 0x80 or 0xFF61 <= cp <= 0xFF9F:
            continue
        got = euc_by_cp932(cp, to_cp932, euc_rows)
        if got is None:
            extra = lookup("to_euc_extra", cp)
            got = extra if extra is None or extra & 0x8080 else 0x8F8080 | extra
        # What EUC-JP writes: the code of its rows that decodes to cp (the one of
        # CP932's row and cell first), else the codec's JIS X 0212 code.
        want = euc_by_cp932(cp, to_cp932, euc_rows)
        if want is None:
            want = euc_two_byte.get(cp)
        if want is None:
            code = encode(cp, "euc_jp")
            if code is not None and len(code) == 3:
                want = int.from_bytes(code, "big")
        check("U+%04X to EUC-JP" % cp, got, want)
    return faults


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], encoding="utf-8") as f:
            have = f.read().split("\n")
        made = table(build()).split("\n") + [""]
        named = next((line[len("// Made with "):] for line in have if line.startswith(VERSION_LINE[:19])),
                     "no Python named")
        if [l for l in have if not l.startswith("// Made with Python")] != \
                [l for l in made if not l.startswith("// Made with Python")]:
            sys.exit("conversion_tables.py: %s (made with %s) differs from the tables that the cp932 and "
                     "euc_jp codecs of this %s give: make it again with this script and review the change"
                     % (sys.argv[2], named, PYTHON))
    elif len(sys.argv) == 3 and sys.argv[1] == "--verify":
        with open(sys.argv[2], encoding="utf-8") as f:
            faults = verify(f.read())
        if faults:
            sys.exit("conversion_tables.py: %d codes differ from the codecs, the first:\n  %s"
                     % (len(faults), "\n  ".join(faults[:20])))
    elif len(sys.argv) == 1:
        sys.stdout.write(table(build()) + "\n")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Makes the half-width katakana table of the k filter (kana_table.inc).

Each half-width character 0xA1-0xDF is named by its Unicode name; the
full-width character is the one whose name is that name without HALFWIDTH
(the two sound marks are named KATAKANA-HIRAGANA ... in full width). The
voiced and semi-voiced forms are the characters whose canonical
decomposition is the full-width kana followed by the combining mark. Every
character is encoded by the system's iconv, in SHIFT_JIS (JIS X 0208, so a
form that the double-byte set lacks has no entry) and checked to encode the
same in CP932; the half-width byte itself must decode to the character it
was named from.

    kana_table.py            writes the table to standard output
    kana_table.py --check F  exits 1 unless F holds exactly that table
    kana_table.py --rows     the test rows: every byte alone and with each mark
"""

import subprocess
import sys
import unicodedata

VOICED = "\u3099"       # COMBINING KATAKANA-HIRAGANA VOICED SOUND MARK
SEMI_VOICED = "\u309a"  # COMBINING KATAKANA-HIRAGANA SEMI-VOICED SOUND MARK
SPACING_MARK = {
    "KATAKANA VOICED SOUND MARK": "KATAKANA-HIRAGANA VOICED SOUND MARK",
    "KATAKANA SEMI-VOICED SOUND MARK": "KATAKANA-HIRAGANA SEMI-VOICED SOUND MARK",
}


def iconv(data, source, target):
    """data converted by iconv, or None where iconv refuses it."""
    run = subprocess.run(["iconv", "-f", source, "-t", target], input=data, capture_output=True)
    return run.stdout if run.returncode == 0 else None


def encode(char):
    """The Shift-JIS bytes of char in JIS X 0208, or None where it has none."""
    sjis = iconv(char.encode("utf-8"), "UTF-8", "SHIFT_JIS")
    if sjis is None or len(sjis) != 2:
        return None
    cp932 = iconv(char.encode("utf-8"), "UTF-8", "CP932")
    if cp932 != sjis:
        sys.exit("kana_table.py: %s is %r in SHIFT_JIS but %r in CP932" % (unicodedata.name(char), sjis, cp932))
    return sjis


def composed(base, mark):
    """The one character whose canonical decomposition is base + mark, or None."""
    joined = unicodedata.normalize("NFC", base + mark)
    return joined if len(joined) == 1 else None


def entries():
    """(byte, half-width name, full, voiced, semi-voiced) for 0xA1-0xDF; the
    last three as (character, bytes) or None."""
    out = []
    for byte in range(0xA1, 0xE0):
        decoded = iconv(bytes([byte]), "CP932", "UTF-8")
        half = decoded.decode("utf-8") if decoded else ""
        if len(half) != 1 or not unicodedata.name(half, "").startswith("HALFWIDTH "):
            sys.exit("kana_table.py: 0x%02X is no half-width character in CP932" % byte)
        name = unicodedata.name(half)[len("HALFWIDTH "):]
        full = unicodedata.lookup(SPACING_MARK.get(name, name))
        forms = []
        for char in (full, composed(full, VOICED), composed(full, SEMI_VOICED)):
            sjis = encode(char) if char else None
            forms.append((char, sjis) if sjis else None)
        if forms[0] is None:
            sys.exit("kana_table.py: %s has no JIS X 0208 character" % name)
        out.append((byte, unicodedata.name(half), forms[0], forms[1], forms[2]))
    return out


def c_bytes(sjis):
    return "{0x%02X, 0x%02X}" % (sjis[0], sjis[1])


def table(rows):
    lines = [
        "// Made by kana_table.py from the characters' names and the system's",
        "// iconv; do not edit. One row per half-width byte 0xA1-0xDF: the",
        "// full-width character, then the one character of the kana with the",
        "// voiced and with the semi-voiced sound mark ({0, 0} where there is none).",
    ]
    for byte, name, full, voiced, semi in rows:
        cells = [c_bytes(full[1])]
        for form in (voiced, semi):
            cells.append(c_bytes(form[1]) if form else "{0, 0}")
        shown = full[0] + (voiced[0] if voiced else "") + (semi[0] if semi else "")
        lines.append("    {%s},  // 0x%02X %s: %s" % (", ".join(cells), byte, name.lower(), shown))
    return "\n".join(lines) + "\n"


def hex_string(data):
    return '"' + "".join("\\x%02x" % b for b in data) + '"'


def test_rows(rows):
    """Every byte alone, then followed by each half-width mark: what k gives."""
    marks = {0xDE: (3, rows[0xDE - 0xA1][2][1]), 0xDF: (4, rows[0xDF - 0xA1][2][1])}
    lines = []
    for byte, name, full, voiced, semi in rows:
        lines.append("        {%s, %s},  // %s" % (hex_string([byte]), hex_string(full[1]), full[0]))
        for mark, (index, spacing) in marks.items():
            form = (None, None, None, voiced, semi)[index]
            out = form[1] if form else full[1] + spacing
            shown = form[0] if form else full[0] + iconv(spacing, "SHIFT_JIS", "UTF-8").decode("utf-8")
            lines.append("        {%s, %s},  // %s" % (hex_string([byte, mark]), hex_string(out), shown))
    return "\n".join(lines) + "\n"


def main():
    rows = entries()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], encoding="utf-8") as f:
            if f.read() != table(rows):
                sys.exit("kana_table.py: %s differs from the table the names and iconv give" % sys.argv[2])
    elif len(sys.argv) == 2 and sys.argv[1] == "--rows":
        sys.stdout.write(test_rows(rows))
    elif len(sys.argv) == 1:
        sys.stdout.write(table(rows))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

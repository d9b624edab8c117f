#!/usr/bin/env python3
"""Lists every character that CP932 writes, in its three forms (cp932_forms.txt).

One line for each byte and each double-byte code (a lead byte 0x81-0x9F or
0xE0-0xFC, then a byte 0x40-0x7E or 0x80-0xFC) that Python's cp932 codec
decodes to one character: the Shift-JIS bytes, the UTF-8 bytes of that
character and its EUC-JP bytes as Python's euc_jp codec writes it, or "-"
where that codec cannot write it; each in hexadecimal, then the code point.
The text encoding's tests read it to check the columns of each form.

    cp932_forms.py            writes the list to standard output
    cp932_forms.py --check F  exits 1 unless F holds exactly that list
"""

import sys


def codes():
    for byte in range(0x100):
        yield bytes([byte])
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
            yield bytes([lead, trail])


def listing():
    lines = ["# Made by cp932_forms.py from Python's cp932 and euc_jp codecs; do not edit.\n",
             "# Shift-JIS, UTF-8, EUC-JP (- where euc_jp cannot write it), code point.\n"]
    for code in codes():
        try:
            char = code.decode("cp932")
        except UnicodeDecodeError:
            continue
        if len(char) != 1:
            continue
        try:
            euc = char.encode("euc_jp").hex()
        except UnicodeEncodeError:
            euc = "-"
        lines.append("%s %s %s U+%04X\n" % (code.hex(), char.encode("utf-8").hex(), euc, ord(char)))
    return "".join(lines)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], encoding="ascii") as f:
            if f.read() != listing():
                sys.exit("cp932_forms.py: %s differs from the list that Python's cp932 and euc_jp codecs give"
                         % sys.argv[2])
    elif len(sys.argv) == 1:
        sys.stdout.write(listing())
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes a keyboard mapping binary from a readable keyboard table (Python 3, standard library only).

  keyboard-mapping.py TABLE OUTPUT

The binary (big-endian) holds: 2 bytes 0; the table selector, 256 bytes, whose byte m is the number of
the character table for the modifier word m (bit 0 command, 1 shift, 2 caps lock, 3 option, 4
control); the count of character tables (2 bytes) and the tables, 128 bytes each (byte k the character
of key code k, 0 for none or a dead key); the count of dead-key records (2 bytes) and the records: table
number, key code, the count n of completion pairs (2 bytes), n pairs (base, accented) and a closing
pair (0, the accent alone). The tables are: 0 plain, 1 shift, 2 caps lock, 3 option, 4 shift-option.
Characters are bytes of the system encoding, whose bytes are the characters U+0000 to U+00FF.
"""
import struct
import sys

NAMES = {"space": 32, "tab": 9, "return": 13, "enter": 3, "delete": 8, "escape": 27, "left": 28,
         "right": 29, "up": 30, "down": 31, "home": 1, "end": 4, "pageup": 11, "pagedown": 12,
         "forwarddelete": 127, "help": 5, "function": 0x10}
PLAIN, SHIFT, CAPS, OPTION, SHIFT_OPTION = range(5)


def character(text, where):
    if text in NAMES:
        return NAMES[text]
    if text.startswith("U+") and len(text) > 2:
        value = int(text[2:], 16)
    elif len(text) == 1:
        value = ord(text)
    else:
        sys.exit("%s: not a character: %r" % (where, text))
    if not 0 < value < 256:
        sys.exit("%s: not a byte of the system encoding: %r" % (where, text))
    return value


def selector(modifiers):
    shift = modifiers & 2
    if modifiers & 8:
        return SHIFT_OPTION if shift else OPTION
    if shift:
        return SHIFT
    return CAPS if modifiers & 4 else PLAIN


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tables = [bytearray(128) for _ in range(5)]
    dead = []
    with open(sys.argv[1], encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            where = "%s:%d" % (sys.argv[1], number)
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if fields[0] == "dead":
                code = int(fields[1])
                accent = character(fields[2], where)
                pairs = []
                for pair in fields[3:]:
                    base, _, accented = pair.partition("=")
                    pairs.append((character(base, where), character(accented, where)))
                dead.append((code, accent, pairs))
                continue
            code = int(fields[0])
            if not 0 <= code < 128 or len(fields) != 3:
                sys.exit("%s: expected a key code below 128 and two characters" % where)
            plain = character(fields[1], where)
            shifted = character(fields[2], where)
            tables[PLAIN][code] = plain
            tables[SHIFT][code] = shifted
            letter = chr(plain).isalpha() and chr(plain).islower()
            tables[CAPS][code] = shifted if letter else plain
            tables[OPTION][code] = plain
            tables[SHIFT_OPTION][code] = shifted
    for code, _, _ in dead:
        tables[OPTION][code] = 0
    out = bytearray(2)
    out += bytes(selector(m) for m in range(256))
    out += struct.pack(">h", len(tables))
    for table in tables:
        out += table
    out += struct.pack(">h", len(dead))
    for code, accent, pairs in dead:
        out += struct.pack(">BBH", OPTION, code, len(pairs))
        for base, accented in pairs:
            out += bytes((base, accented))
        out += bytes((0, accent))
    with open(sys.argv[2], "wb") as target:
        target.write(out)


if __name__ == "__main__":
    main()

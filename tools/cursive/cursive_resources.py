#!/usr/bin/env python3
"""Writes the cursive recognizer's data binaries for the ROM object charsetinforesources: minimal valid
data, so that the recognizer's data load and the RAM replacements work before trained prototypes,
triads, rules and letter images exist.

Usage: cursive_resources.py <output directory>

Every binary but the letter images begins with a 4-byte header of zeros that the recognizer skips.
All numbers are big-endian.
  dte-header.bin     the header, then the 140-byte header block, all zeros
  dte-main.bin       the header, then the prototype table: 256 offsets of 4 bytes, all 0 (no character
                     has a descriptor)
  dte-trigrams.bin   the header, then the triads table: 16,000 zero bytes
  ppd-main.bin       the header, then a rules container without characters: bytes 0-11 zero, 12-15 the
                     word whose high half counts the constants (0), then the 48-byte root record at 16:
                     12 zero bytes, the constants offset 48 (just past the root), a character bitmap of
                     32 zero bytes
  letter-images.bin  a letter count of 0 and no letter records
The same call always writes the same bytes.
"""

import os
import struct
import sys

HEADER = bytes(4)
HEADER_BLOCK_SIZE = 140
PROTOTYPE_CODES = 256
TRIADS_SIZE = 16000
ROOT_SIZE = 48


def rules_container():
    data = bytearray(16)
    struct.pack_into(">I", data, 12, 0)
    root = bytearray(ROOT_SIZE)
    struct.pack_into(">I", root, 12, ROOT_SIZE)
    return bytes(data + root)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    binaries = {
        "dte-header.bin": HEADER + bytes(HEADER_BLOCK_SIZE),
        "dte-main.bin": HEADER + bytes(4 * PROTOTYPE_CODES),
        "dte-trigrams.bin": HEADER + bytes(TRIADS_SIZE),
        "ppd-main.bin": HEADER + rules_container(),
        "letter-images.bin": struct.pack(">I", 0),
    }
    for name, data in binaries.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

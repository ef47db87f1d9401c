#!/usr/bin/env python3
"""Writes the cursive recognizer's data binaries for the ROM object charsetinforesources: minimal valid
data, so that the recognizer's data load and the RAM replacements work before trained prototypes,
triads, rules and letter images exist.

Usage: cursive_resources.py <output directory> [--without-prototypes]

With --without-prototypes the letter prototypes and the letter images are left to their own writer
(cursive_prototypes, CursivePrototypes.cpp, which draws both from the Hershey script glyphs).

Every binary but the letter images begins with a 4-byte header of zeros that the recognizer skips.
All numbers are big-endian.
  dte-header.bin     the header, then the 140-byte header block, all zeros
  dte-main.bin       the header, then the prototype table: 256 offsets of 4 bytes, all 0 (no character
                     has a descriptor)
  dte-trigrams.bin   the header, then the triads table: 40 x 40 x 10 bytes, the probability class
                     0-3 of every letter after every two letters, counted over the Debian word lists
                     (below); all zero when no list is installed
  ppd-main.bin       the post-processing rules of rules.txt, assembled by rules.py
  letter-images.bin  a letter count of 0 and no letter records (without the glyphs)
The same call always writes the same bytes.

Triads: a word's letters map to triad letters 1-40 (space 1, a-z of either case 2-27, the accented
letters of the system's character set 28-39, apostrophe 40); index i is the letter less one. Each word
of wamerican-small, wamerican and wamerican-large (the lists of the main word row; words of the
smallest list holding them count 3 times, of the middle one twice, of the large one once) is read
between two spaces before and one after, and every trigram (a, b, i) is counted. The class of i after
a and b is 3 when it follows that pair at least 10 % of the time, 2 at least 2 %, 1 when it ever
follows, 0 when never; it is the 2-bit field i mod 4 (bits 2 x (i mod 4) and up) of byte
a x 400 + b x 10 + i / 4.
"""

import os
import struct
import sys

HEADER = bytes(4)
HEADER_BLOCK_SIZE = 140
PROTOTYPE_CODES = 256
TRIADS_SIZE = 16000


def rules_binary():
    sys.dont_write_bytecode = True  # nothing is written into the source tree
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import rules
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "rules.txt"), encoding="utf-8") as f:
        return rules.assemble(*rules.parse(f.read().splitlines()))


DICT = "/usr/share/dict"
TIERS = ["american-english-small", "american-english", "american-english-large"]
TRIAD_LETTERS = 40
SPACE, APOSTROPHE = 0, 39


def triad_index(c):
    """The triad index (letter less one) of an ASCII character, or None."""
    if c == " ":
        return SPACE
    if c == "'":
        return APOSTROPHE
    if "a" <= c.lower() <= "z":
        return 1 + ord(c.lower()) - ord("a")
    return None


def tiered_words():
    words = {}
    for tier, name in enumerate(TIERS, start=1):
        try:
            with open(os.path.join(DICT, name), encoding="utf-8") as f:
                for line in f:
                    w = line.strip()
                    if w and w.isascii() and all(triad_index(c) is not None for c in w) and w not in words:
                        words[w] = tier
        except OSError:
            pass
    return words


def triads_table(words):
    counts = {}
    totals = {}
    for word, tier in sorted(words.items()):
        weight = 4 - tier
        letters = [SPACE, SPACE] + [triad_index(c) for c in word] + [SPACE]
        for a, b, i in zip(letters, letters[1:], letters[2:]):
            counts[(a, b, i)] = counts.get((a, b, i), 0) + weight
            totals[(a, b)] = totals.get((a, b), 0) + weight
    table = bytearray(TRIAD_LETTERS * TRIAD_LETTERS * 10)
    for (a, b, i), n in counts.items():
        share = n * 100 // totals[(a, b)]
        klass = 3 if share >= 10 else 2 if n * 50 >= totals[(a, b)] else 1
        table[a * 400 + b * 10 + i // 4] |= klass << (2 * (i % 4))
    return bytes(table)


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] != "--without-prototypes"):
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    binaries = {
        "dte-header.bin": HEADER + bytes(HEADER_BLOCK_SIZE),
        "dte-main.bin": HEADER + bytes(4 * PROTOTYPE_CODES),
        "dte-trigrams.bin": HEADER + triads_table(tiered_words()),
        "ppd-main.bin": rules_binary(),
        "letter-images.bin": struct.pack(">I", 0),
    }
    if len(argv) == 3:
        del binaries["dte-main.bin"]
        del binaries["letter-images.bin"]
    for name, data in binaries.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

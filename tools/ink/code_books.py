#!/usr/bin/env python3
"""Builds the two ink code books from the value counts in histograms.txt (made by ink_histograms from
Hershey script handwriting; see InkHistograms.cpp).

Usage: code_books.py <histograms.txt> <output directory>

Writes codebook-1.bin and codebook-2.bin: each eight code tables, all numbers big-endian:
  size (2, this field included), count (2), base down (2), base up (2), escape-up value (2),
  escape-down value (2), then count entries of value (2), code length (2), code (4),
sorted by code length, shortest first. Bit 0 of a stored code is the first bit in the stream.

Each table codes every value strictly between -R and R directly, R chosen so that nearly all counted
values fall inside; larger values are written as escapes: the escape-up value R stands for "add R and
read on", the escape-down value -R for "add -R and read on", so every signed 16-bit value can be
written. Code lengths come from the counts (each value in range counted once more, so that none is
left without a code) by the package-merge algorithm, limited to 20 bits. The same input always gives
the same books.
"""

import os
import struct
import sys

TABLES = 8
MAX_LENGTH = 20
# The range covers this share of a table's counted values...
COVERAGE = 0.998
# ... and lies within these bounds.
MIN_RANGE = 8
MAX_RANGE = 512


def read_histograms(path):
    counts = {(b, t): {} for b in (1, 2) for t in range(TABLES)}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            book, table, value, count = (int(field) for field in line.split())
            counts[(book, table)][value] = counts[(book, table)].get(value, 0) + count
    return counts


def choose_range(histogram):
    total = sum(histogram.values())
    for r in range(MIN_RANGE, MAX_RANGE + 1):
        inside = sum(c for v, c in histogram.items() if -r < v < r)
        if total == 0 or inside >= COVERAGE * total:
            return r
    return MAX_RANGE


def escapes_needed(value, r):
    """The number of escape words written before value's own word."""
    n = 0
    while value >= r:
        value -= r
        n += 1
    while value <= -r:
        value += r
        n += 1
    return n


def package_merge(weights, limit):
    """Code lengths (at most limit) minimising the weighted length, for weights in a fixed order."""
    n = len(weights)
    if n == 1:
        return [1]
    leaves = sorted((w, (i,)) for i, w in enumerate(weights))
    current = list(leaves)
    for _ in range(limit - 1):
        packages = [(current[k][0] + current[k + 1][0], current[k][1] + current[k + 1][1])
                    for k in range(0, len(current) - 1, 2)]
        current = sorted(leaves + packages)
    lengths = [0] * n
    for _, symbols in current[:2 * n - 2]:
        for s in symbols:
            lengths[s] += 1
    return lengths


def reverse_bits(code, length):
    out = 0
    for _ in range(length):
        out = out << 1 | (code & 1)
        code >>= 1
    return out


def build_table(histogram):
    r = choose_range(histogram)
    values = list(range(-(r - 1), r))
    weights = [histogram.get(v, 0) + 1 for v in values]
    up = 1 + sum(c * escapes_needed(v, r) for v, c in histogram.items() if v >= r)
    down = 1 + sum(c * escapes_needed(v, r) for v, c in histogram.items() if v <= -r)
    symbols = values + [r, -r]
    lengths = package_merge(weights + [up, down], MAX_LENGTH)
    # Canonical codes: by length, then by value; the first bit sent is the code's top bit, stored as
    # bit 0.
    order = sorted(range(len(symbols)), key=lambda i: (lengths[i], symbols[i]))
    entries = []
    code = 0
    previous = lengths[order[0]]
    for i in order:
        code <<= lengths[i] - previous
        previous = lengths[i]
        entries.append((symbols[i], lengths[i], reverse_bits(code, lengths[i])))
        code += 1
    out = struct.pack(">HHhhhh", 12 + 8 * len(entries), len(entries), -r, r, r, -r)
    for value, length, stored in entries:
        out += struct.pack(">hHI", value, length, stored)
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: code_books.py <histograms.txt> <output directory>")
    counts = read_histograms(sys.argv[1])
    os.makedirs(sys.argv[2], exist_ok=True)
    for book in (1, 2):
        data = b"".join(build_table(counts[(book, t)]) for t in range(TABLES))
        with open(os.path.join(sys.argv[2], "codebook-%d.bin" % book), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

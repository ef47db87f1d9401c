#!/usr/bin/env python3
"""Counts a program's page faults by the mapping each faulting address lies in.

Reads the output of `perf script --show-mmap-events -F comm,tid,event,addr,ip,sym,dso` for a run
recorded with `perf record -e page-faults -c 1 -d` and prints, for each mapping (its file or kind and
its protection), how many faults it took; with --symbols, the symbols perf names at the faulting
addresses of the given mapping kind (for instance r--p of the program). Counts only; it never writes.
"""
import argparse
import collections
import re
import sys

MMAP = re.compile(r"PERF_RECORD_MMAP2? \S+: \[0x([0-9a-f]+)\(0x([0-9a-f]+)\) @ \S+(?: [0-9a-f]+:[0-9a-f]+ \d+ \d+)?\]: (\S+) (.*)$")
FAULT = re.compile(r"page-faults:\s+([0-9a-f]+)\s+(.*?)\s+([0-9a-f]+) (.*)$")


def classify(lines, program):
    maps = []
    counts = collections.Counter()
    symbols = collections.defaultdict(collections.Counter)
    for line in lines:
        m = MMAP.search(line)
        if m:
            start, length = int(m.group(1), 16), int(m.group(2), 16)
            prot, path = m.group(3), m.group(4).strip()
            if path.startswith("[kernel"):
                continue
            # A later mapping over the same range replaces the earlier one.
            maps.insert(0, (start, start + length, prot, path))
            continue
        f = FAULT.search(line)
        if not f:
            continue
        address = int(f.group(1), 16)
        where = ("?", "unmapped")
        for start, end, prot, path in maps:
            if start <= address < end:
                where = (prot, path)
                break
        prot, path = where
        name = path.rsplit("/", 1)[-1]
        if program and name == program:
            name = "program"
        key = f"{name} {prot}"
        counts[key] += 1
        symbol = f.group(2).rsplit(" (", 1)[0]
        symbols[key][symbol] += 1
    return counts, symbols


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", help="the program's file name, shown as 'program'")
    parser.add_argument("--symbols", help="list the symbols at the faults of this mapping, e.g. 'program r--p'")
    args = parser.parse_args()
    counts, symbols = classify(sys.stdin, args.program)
    for key, n in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0])):
        print(f"{n:5d}  {key}")
    print(f"{sum(counts.values()):5d}  total")
    if args.symbols:
        print()
        for symbol, n in sorted(symbols[args.symbols].items(), key=lambda kv: (-kv[1], kv[0])):
            print(f"{n:5d}  {symbol}")


if __name__ == "__main__":
    main()

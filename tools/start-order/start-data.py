#!/usr/bin/env python3
"""Lists the program's statics that a booted start reads or writes, from lackey's record of its memory
accesses, for the link order beside the start's functions.

The program's zero-filled, initialised and read-only statics lie in the order of their input
sections; the few that a start touches lie scattered over its `.bss`, `.data` and `.rodata`, and each
page touched costs a fault (a page only read and then written, two; a read-only page one for each
window of the file that the kernel maps at once). Given the accesses of a start (`valgrind --tool=lackey
--trace-mem=yes`, in the fixed-address build, whose addresses are the symbols' own) and the program's
symbols (`nm -S --defined-only`), this writes the names of the data symbols whose bytes the start
loaded or stored, one a line, sorted by name. A linker given them, with each static in its own section,
places them together. The order only moves data: a stale name costs a fault or two and nothing else.

    start-data.py <lackey trace> <nm -S output> <names file>
"""
import bisect
import re
import sys

# An access of the trace: " S 0403a2c8,8" (store), " L ..." (load), " M ..." (modify); "I" lines are
# instruction fetches.
ACCESS = re.compile(r"^\s*[SLM]\s+([0-9a-fA-F]+),(\d+)")
# A sized symbol of nm -S: value, size, type, name.
SYMBOL = re.compile(r"^([0-9a-fA-F]+)\s+([0-9a-fA-F]+)\s+([A-Za-z])\s+(\S+)$")
# Symbol types of zero-filled, initialised and read-only data: local and global, the unique globals
# that the statics of templates and inline functions are, and weak objects.
DATA_TYPES = set("bBdDrRuVv")


def data_symbols(lines):
    """The sized data symbols, as (start, end, name) sorted by start."""
    symbols = []
    for line in lines:
        m = SYMBOL.match(line.strip())
        if not m or m.group(3) not in DATA_TYPES:
            continue
        start, size = int(m.group(1), 16), int(m.group(2), 16)
        if size > 0:
            symbols.append((start, start + size, m.group(4)))
    symbols.sort()
    return symbols


def touched(trace, symbols):
    starts = [s[0] for s in symbols]
    names = set()
    for line in trace:
        m = ACCESS.match(line)
        if not m:
            continue
        address, size = int(m.group(1), 16), int(m.group(2))
        # An access may span the end of one static and the start of the next.
        for byte in (address, address + max(size, 1) - 1):
            i = bisect.bisect_right(starts, byte) - 1
            if i >= 0 and symbols[i][0] <= byte < symbols[i][1]:
                names.add(symbols[i][2])
    # Names the assembler makes up (".L..." and the like) are no symbols a linker can order by.
    return sorted(n for n in names if not n.startswith("."))


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[2], encoding="utf-8", errors="replace") as f:
        symbols = data_symbols(f)
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        names = touched(f, symbols)
    if not names:
        sys.stderr.write(f"start-data.py: no static of the program in {sys.argv[1]}\n")
        return 1
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write("".join(name + "\n" for name in names))
    return 0


if __name__ == "__main__":
    sys.exit(main())

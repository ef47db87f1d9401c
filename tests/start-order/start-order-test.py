#!/usr/bin/env python3
"""The start's link order is made the same from the same run, whatever the order of callgrind's
records, and holds only the program's own functions (and those callgrind places in no object); the
statics it names are those whose bytes the run's loads and stores touched, and only those; the
checked-in list is one the tools could make.

    start-order-test.py <source dir>
"""
import os
import subprocess
import sys
import tempfile

# A callgrind record in the compressed form: names given once with an id, then by the id alone; costs
# of the C library's functions and of names callgrind makes up beside the program's own.
RECORD = """\
version: 1
creator: callgrind-3.19.0
events: Ir
ob=(1) /usr/lib/x86_64-linux-gnu/libc.so.6
fl=(1) ???
fn=(1) memcpy
0 40
ob=(2) /build/veltorscript
fl=(2) ???
fn=(2) _ZN12_GLOBAL__N_14WalkEv.constprop.0
0 12
cob=(1)
cfi=(1)
cfn=(1)
calls=1 0
0 40
fn=(3) main
0 5
cfn=(4) _Z13InitObjectsv
calls=1 0
0 30
fn=(5) 0x000000000000cca0
0 2
fn=(6) (below main)
0 1
fn=(4)
0 30
ob=(1)
fn=(7) strlen
0 3
ob=(2)
fn=(8) _ZN7TObject4SendEv
0 9
ob=(3) ???
fn=(9) _GLOBAL__sub_I__Z4Bootv
0 4
"""
EXPECTED = ("_GLOBAL__sub_I__Z4Bootv\n_Z13InitObjectsv\n_ZN12_GLOBAL__N_14WalkEv.constprop.0\n"
            "_ZN7TObject4SendEv\nmain\n")


# A lackey record of loads (L), stores (S) and modifies (M) among instruction fetches (I), and the
# program's symbols as nm -S gives them: data of both kinds, read-only data, a template's static (a
# unique global), a weak object, a function, an unsized symbol.
TRACE = """\
==1== Lackey, an example Valgrind tool
I  40001000,3
 L 40800008,8
I  40001003,4
 S 40800100,4
 M 40900ffc,8
 L 40800018,4
 S 7ff000100,8
 L 40000010,8
 S 40800040,1
 L 40000904,4
 S 40800300,8
 L 40800400,8
"""
SYMBOLS = """\
0000000040000000 0000000000000040 T _Z4Bootv
0000000040000800 r kTable
0000000040000900 0000000000000010 r kNames
0000000040800000 0000000000000010 d kRows
0000000040800010 0000000000000008 D gCount
0000000040800018 0000000000000008 d .Lplaced
0000000040800040 0000000000000010 b gUnread
0000000040800100 0000000000000020 B gWritten
0000000040800200 0000000000000008 b gUntouched
0000000040800300 0000000000000008 u _ZZ4MarkvE4mark
0000000040800400 0000000000000008 V gInline
0000000040900ff8 0000000000000008 b gLeft
0000000040901000 0000000000000008 b gRight
"""
# kRows and kNames loaded; gWritten stored; the modify spans gLeft's end and gRight's start; gUnread
# stored at its first byte; the template's static stored and the weak object loaded; an address on the
# stack, a function's bytes, a local label and gCount are not named.
EXPECTED_STATICS = "_ZZ4MarkvE4mark\ngInline\ngLeft\ngRight\ngUnread\ngWritten\nkNames\nkRows\n"


def make_statics(tool, directory):
    trace = os.path.join(directory, "trace.txt")
    symbols = os.path.join(directory, "symbols.txt")
    names = os.path.join(directory, "statics.txt")
    with open(trace, "w") as f:
        f.write(TRACE)
    with open(symbols, "w") as f:
        f.write(SYMBOLS)
    subprocess.run([sys.executable, tool, trace, symbols, names], check=True)
    with open(names) as f:
        return f.read()


def blocks(record):
    """The record cut before each `ob=` line, so that its parts can be given in another order."""
    head, parts = [], []
    for line in record.splitlines(keepends=True):
        if line.startswith("ob="):
            parts.append([])
        (parts[-1] if parts else head).append(line)
    return "".join(head), ["".join(p) for p in parts]


def make_order(tool, record, directory, name):
    source = os.path.join(directory, name + ".out")
    order = os.path.join(directory, name + ".txt")
    with open(source, "w") as f:
        f.write(record)
    subprocess.run([sys.executable, tool, source, "veltorscript", order], check=True)
    with open(order) as f:
        return f.read()


def main():
    source_dir = sys.argv[1]
    tool = os.path.join(source_dir, "tools", "start-order", "start-order.py")
    data_tool = os.path.join(source_dir, "tools", "start-order", "start-data.py")
    failures = []
    with tempfile.TemporaryDirectory() as directory:
        statics = make_statics(data_tool, directory)
        if statics != EXPECTED_STATICS:
            failures.append(f"the statics touched: {statics!r}, expected {EXPECTED_STATICS!r}")
        first = make_order(tool, RECORD, directory, "first")
        if first != EXPECTED:
            failures.append(f"the program's functions: {first!r}, expected {EXPECTED!r}")
        if make_order(tool, RECORD, directory, "again") != first:
            failures.append("the same record made another order")
        # The same costs with the objects' parts swapped: the names are defined where they come first.
        head, parts = blocks(RECORD.replace("fn=(4)\n", "fn=(4) _Z13InitObjectsv\n").replace(
            "cfn=(4) _Z13InitObjectsv\n", "cfn=(4)\n"))
        moved = head + "".join(parts[1:]) + parts[0]
        if make_order(tool, moved, directory, "moved") != first:
            failures.append("records in another order made another order")
    with open(os.path.join(source_dir, "tools", "start-order", "start-order.txt")) as f:
        listed = f.read().splitlines()
    if not listed or listed != sorted(set(listed)) or any(not n or " " in n or "(" in n for n in listed):
        failures.append("tools/start-order/start-order.txt is not a sorted list of distinct symbol names")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

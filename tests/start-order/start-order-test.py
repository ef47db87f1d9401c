#!/usr/bin/env python3
"""The start's link order is made the same from the same run, whatever the order of callgrind's
records, and holds only the program's own functions (and those callgrind places in no object); the checked-in list is one the tool could make.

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
    failures = []
    with tempfile.TemporaryDirectory() as directory:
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

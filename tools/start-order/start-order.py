#!/usr/bin/env python3
"""Makes the link order of the functions a booted start runs, from callgrind's record of such a run.

The program's code is laid out by the linker in the order of its input sections; the functions that a
start runs lie scattered over the whole text, so a start touches most of its pages. Given the
callgrind output of a start (`valgrind --tool=callgrind --demangle=no`), this writes the symbol names
of the functions run in the program's own object (or in code callgrind places in no object), one a
line, sorted by name: the same input always gives the same file, and a linker given it with each
function in its own section places those functions together. The order only moves code: a name
missing from the program, or a function missing from the list, costs speed and nothing else.

    start-order.py <callgrind.out> <program name> <order file>
"""
import re
import sys

# A definition `fn=(12) name` or a reference `fn=(12)`, for the kinds of names the format compresses.
NAMED = re.compile(r"^(ob|fl|fi|fe|fn|cob|cfi|cfl|cfn)=(?:\((\d+)\))?\s*(.*)$")
# The object callgrind gives code it places in no file it knows: the program's own sections beyond its
# text (the static constructors', the cold parts') are among it. A name of another object's costs
# nothing in the order.
UNNAMED = "???"


def functions_run(lines, program):
    names = {}
    objects = {}
    current_object = None
    run = set()
    for line in lines:
        m = NAMED.match(line)
        if not m:
            continue
        kind, ident, name = m.group(1), m.group(2), m.group(3).strip()
        if kind in ("ob", "cob"):
            if ident is not None and name:
                objects[ident] = name
            value = objects.get(ident, name) if ident is not None else name
            if kind == "ob":
                current_object = value
        elif kind in ("fn", "cfn"):
            if ident is not None and name:
                names[ident] = name
            if kind == "fn":
                value = names.get(ident, name) if ident is not None else name
                if current_object is not None and current_object.rsplit("/", 1)[-1] in (program, UNNAMED):
                    run.add(value)
    # Names callgrind makes up (an address, "(below main)") are no symbols of the program.
    return sorted(n for n in run if n and not n.startswith("0x") and " " not in n and "(" not in n)


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        order = functions_run(f, sys.argv[2])
    if not order:
        sys.stderr.write(f"start-order.py: no function of {sys.argv[2]} in {sys.argv[1]}\n")
        return 1
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write("".join(name + "\n" for name in order))
    return 0


if __name__ == "__main__":
    sys.exit(main())

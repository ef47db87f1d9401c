#!/usr/bin/env python3
"""Writes the print network's table file (tools/print/print-net.bin, see net_layout.py) as a C++
source that defines veltConnects, numConnectRanges and bpWeight.

  embed-net.py TABLE_FILE OUTPUT_FILE
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import net_layout  # noqa: E402


def array(kind, name, values, per_line=16):
    lines = ["extern const %s %s[%d];" % (kind, name, len(values)),
             "constinit const %s %s[%d] = {" % (kind, name, len(values))]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: embed-net.py TABLE_FILE OUTPUT_FILE\n")
        return 2
    records, counts, blob = net_layout.read_table(argv[1])
    text = ("// Written by tools/print/embed-net.py from tools/print/print-net.bin: the print network's\n"
            "// connection stream, ranges per node and weights. Do not edit.\n"
            "#include <cstdint>\n\n")
    text += array("uint32_t", "veltConnects", records, 8)
    text += array("uint8_t", "numConnectRanges", list(counts))
    text += array("uint8_t", "bpWeight", list(blob), 24)
    with open(argv[2], "w") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Checks that a window's picture shows ink along a pointer path: every point of the segment from
(x0, y0) to (x1, y1), in window pixels, has a dark pixel (below 128 in each component) within one
screen pixel (zoom window pixels, plus the square a screen pixel makes).

    ink-on-path.py <window.ppm> <zoom> <x0> <y0> <x1> <y1>

Exit status 0 when the ink follows the whole path, 1 otherwise."""
import sys


def read_ppm(path):
    data = open(path, "rb").read()
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        start = position
        while not data[position:position + 1].isspace():
            position += 1
        fields.append(data[start:position])
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position + 1:]


def main():
    path, zoom = sys.argv[1], int(sys.argv[2])
    x0, y0, x1, y1 = (int(v) for v in sys.argv[3:7])
    width, height, pixels = read_ppm(path)
    reach = 2 * zoom - 1

    def dark_near(x, y):
        for yy in range(max(0, y - reach), min(height, y + reach + 1)):
            for xx in range(max(0, x - reach), min(width, x + reach + 1)):
                k = 3 * (yy * width + xx)
                if max(pixels[k:k + 3]) < 128:
                    return True
        return False

    steps = max(abs(x1 - x0), abs(y1 - y0))
    missing = [(x0 + (x1 - x0) * s // steps, y0 + (y1 - y0) * s // steps) for s in range(steps + 1)
               if not dark_near(x0 + (x1 - x0) * s // steps, y0 + (y1 - y0) * s // steps)]
    if missing:
        print(f"{len(missing)} points of the path without ink near them, first {missing[0]}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

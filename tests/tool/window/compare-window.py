#!/usr/bin/env python3
"""Compares a window's picture with a screen snapshot: every window pixel must be the snapshot's gray
at (x // zoom, y // zoom), in all three components.

    compare-window.py <window.ppm> <snapshot.pgm> <zoom>

Exit status 0 when they are equal, 1 (with the first differences on standard error) otherwise."""
import sys


def read_netpbm(path):
    data = open(path, "rb").read()
    fields = []
    position = 0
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
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if maxval != 255 or magic not in (b"P5", b"P6"):
        raise SystemExit(f"{path}: not an 8-bit binary PGM or PPM")
    channels = 3 if magic == b"P6" else 1
    pixels = data[position + 1:position + 1 + width * height * channels]
    if len(pixels) != width * height * channels:
        raise SystemExit(f"{path}: short")
    return width, height, channels, pixels


def main():
    window_path, snapshot_path, zoom = sys.argv[1], sys.argv[2], int(sys.argv[3])
    ww, wh, wc, window = read_netpbm(window_path)
    sw, sh, sc, snapshot = read_netpbm(snapshot_path)
    if sc != 1 or wc != 3 or (ww, wh) != (sw * zoom, sh * zoom):
        print(f"window {ww}x{wh} is not the snapshot's {sw}x{sh} at zoom {zoom}", file=sys.stderr)
        return 1
    differences = 0
    row_bytes = 3 * ww
    for sy in range(sh):
        screen_row = snapshot[sy * sw:(sy + 1) * sw]
        expected = b"".join(bytes((gray, gray, gray)) * zoom for gray in screen_row)
        for y in range(sy * zoom, (sy + 1) * zoom):
            actual = window[y * row_bytes:(y + 1) * row_bytes]
            if actual == expected:
                continue
            for x in range(ww):
                if actual[3 * x:3 * x + 3] != expected[3 * x:3 * x + 3]:
                    if differences < 5:
                        print(f"window ({x}, {y}) is {tuple(actual[3 * x:3 * x + 3])}, "
                              f"the screen's gray {screen_row[x // zoom]}", file=sys.stderr)
                    differences += 1
    if differences:
        print(f"{differences} window pixels differ", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

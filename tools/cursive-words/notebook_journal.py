#!/usr/bin/env python3
"""Writes the notebook trial's stroke journal: taps and handwritten words, laid out on a 320 by 480
screen, as a version-2 stroke-journal file that the booted world replays into its tablet. The words
are written with the single-stroke cursive glyphs of Debian's hershey-fonts-data (cursive.jhf), laid
out and resampled as cursive_words.py does.

Usage: notebook_journal.py <cursive.jhf> <output file>

The same input always gives the same output. The steps, ten seconds apart (each settles before the next begins):
  1. a tap in the notepad's empty space, which puts the caret there;
  2. the word "hello" written below it;
  3. the word "world" written under that;
  4. a tap in empty space below the words, which moves the caret there;
  5. the pen pressed and held on "world", then drawn across it (a hilite stroke), which selects it;
  6. a double tap on "hello", which sends its ink to be recognized again;
  7. a tap on a book's icon, which opens the book with its table of contents over it;
  8. a tap on the third topic of the table of contents, which turns the book to that topic's page;
  9. a tap in the word "gamma" of a styled-text page, which puts the caret there;
 10. a scrub over the word "beta" of that page, which deletes it.

File layout (big-endian):
   0  2  zero                 2  2  version 2            4  2  stroke records
   6  2  nominal rate (60)    8  2  spare word (0)      10 14  zero
  24 ..  stroke records back to back:
         0 4 record length (16 + 12 n)   4 4 samples n   8 4 start tick   12 4 end tick
         16 .. n samples: x and y (16.16 pixels, whole eighths), pen flags (2 bytes: the pressure 3
         in the low 4 bits), pressure and tip (2 bytes, zero)
Ticks count sixtieths of a second from the start of the replay.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cursive_words import lay_out, read_glyphs, resample  # noqa: E402

RATE = 60
PRESSURE = 3
# Hershey units to screen pixels: the core letters come out about 13 pixels high.
SCALE = 1.5
SAMPLE_STEP = 2.0
SLANT = 0.15
# Ticks between the steps, and the pause between two strokes of one word.
STEP_TICKS = 600
STROKE_GAP_TICKS = 12
# A tap holds the pen still this long.
TAP_TICKS = 6
# A press-and-hold keeps the pen still for more samples than the stroke builder waits for (90), then
# the drag goes on from there.
HOLD_SAMPLES = 100
# The second tap of a double tap goes down this many ticks after the first went down (well within
# the double-tap interval, 27 ticks by default).
DOUBLE_TAP_TICKS = 12


def fixed(value):
    """A coordinate as 16.16 pixels, rounded to whole eighths (the tablet keeps eighths)."""
    return int(round(value * 8)) << 13


def record(start, points):
    """One stroke record: the points at the nominal rate from the start tick."""
    end = start + max(1, (len(points) * 60) // RATE)
    data = struct.pack(">IIii", 16 + 12 * len(points), len(points), start, end)
    for x, y in points:
        data += struct.pack(">IIHH", fixed(x), fixed(y), PRESSURE, 0)
    return data, end


def tap(start, x, y):
    """A tap: the pen held still at one point."""
    data, _ = record(start, [(x, y)] * 3)
    end = start + TAP_TICKS
    # The record's end tick is the tap's release.
    return data[:12] + struct.pack(">i", end) + data[16:], end


def hilite(start, frm, to):
    """A hilite stroke: the pen pressed and held at one point, then drawn straight to another."""
    steps = int(max(abs(to[0] - frm[0]), abs(to[1] - frm[1])) / SAMPLE_STEP)
    points = [frm] * HOLD_SAMPLES
    points += [(frm[0] + (to[0] - frm[0]) * k / steps, frm[1] + (to[1] - frm[1]) * k / steps)
               for k in range(1, steps + 1)]
    return record(start, points)


def scrub(start, left, y):
    """A scrub: the pen drawn six times to and fro over 24 pixels, one pixel lower on every other pass."""
    points = [(left, y)]
    for k in range(1, 7):
        points += [(left + (j * 6 if k % 2 == 1 else 24 - j * 6), y + k % 2) for j in range(1, 5)]
    return record(start, points)


def word(start, text, left, baseline, glyphs):
    """The word's strokes as records, the connected writing first, dots and bars after."""
    records = []
    tick = start
    for stroke in lay_out(text, glyphs):
        scaled = [(x * SCALE, y * SCALE) for x, y in stroke]
        points = [(left + x - y * SLANT, baseline + y) for x, y in resample(scaled, SAMPLE_STEP)]
        data, end = record(tick, points)
        records.append(data)
        tick = end + STROKE_GAP_TICKS
    return records, tick


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    glyphs = read_glyphs(sys.argv[1])
    records = []
    data, _ = tap(0, 60, 60)
    records.append(data)
    hello, _ = word(STEP_TICKS, "hello", 40, 140, glyphs)
    records += hello
    world, _ = word(2 * STEP_TICKS, "world", 40, 220, glyphs)
    records += world
    data, _ = tap(3 * STEP_TICKS, 200, 330)
    records.append(data)
    data, _ = hilite(4 * STEP_TICKS, (44, 205), (145, 228))
    records.append(data)
    for k in range(2):
        data, _ = tap(5 * STEP_TICKS + k * DOUBLE_TAP_TICKS, 90, 135)
        records.append(data)
    data, _ = tap(6 * STEP_TICKS, 270, 450)
    records.append(data)
    data, _ = tap(7 * STEP_TICKS, 80, 39)
    records.append(data)
    data, _ = tap(8 * STEP_TICKS, 90, 366)
    records.append(data)
    data, _ = scrub(9 * STEP_TICKS, 58, 366)
    records.append(data)
    header = struct.pack(">HHHHH", 0, 2, len(records), RATE, 0) + bytes(14)
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[2])), exist_ok=True)
    with open(sys.argv[2], "wb") as output:
        output.write(header + b"".join(records))


if __name__ == "__main__":
    main()

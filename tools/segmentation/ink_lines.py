#!/usr/bin/env python3
"""Writes synthetic pages of handwritten lines for the word segmenter's training and tests, from the
single-stroke cursive glyphs of Debian's hershey-fonts-data (scripts.jhf and cursive.jhf) and words of
a Debian word list (wamerican).

Usage: ink_lines.py <hershey-fonts directory> <word list> <output file> <pages> <seed> [<lines a page>]

Every page is one writer: a font, a size, a slant, a letter spacing and a word spacing, all drawn from
the seed. Its lines hold three to seven words; each word is laid out letter by letter (strokes whose
ends meet are joined, so a word is mostly one stroke; dots and bars come after the word), then given
its own jitter of size, slant, baseline and point noise, and the gap before it varies about the
writer's word spacing. Letters are spaced by the writer's letter spacing, so some words fall apart
into several strokes, as loosely written cursive does. The same arguments always give the same file.

Output, one record a line:
    page <page number> <lines>
    s <line> <word> x,y x,y ...      one stroke in writing order; line and word count from 0 on the
                                     page, words across all its lines
Coordinates are trace units (an eighth of a screen pixel); y grows downward.
"""

import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cursive-words"))
import cursive_words  # noqa: E402  (the Hershey reader, stroke order and resampling)

FONTS = ("scripts.jhf", "cursive.jhf")
# Hershey units to trace units: the small letters come out about 45 units high.
SCALE = 5.0
SAMPLE_STEP = 4.0
JOIN_DISTANCE = 1.5
LINE_PITCH = 40.0  # Hershey units from one base line to the next
LEFT_MARGIN = 60


def read_words(path):
    words = []
    with open(path, encoding="latin-1") as source:
        for line in source:
            word = line.strip()
            if 2 <= len(word) <= 9 and word.isalpha() and word.islower() and word.isascii():
                words.append(word)
    return words


def lay_out(word, glyphs, letter_gap):
    """The word's strokes in Hershey units, the connected writing first and the delayed strokes after,
    with `letter_gap` more units between letters."""
    cursor = 0.0
    main, late = [], []
    for letter in word:
        left, right, strokes = glyphs[ord(letter)]
        for index, stroke in enumerate(strokes):
            placed = [(cursor - left + x, y) for x, y in stroke]
            if cursive_words.delayed(letter, index, strokes):
                late.append(placed)
            elif main and math.dist(main[-1][-1], placed[0]) <= JOIN_DISTANCE:
                main[-1].extend(placed[1:])
            else:
                main.append(placed)
        cursor += right - left + letter_gap
    return main + late, cursor


def page_strokes(rng, glyph_sets, words, lines):
    """The strokes of one page: a list of (line, word, points)."""
    font = rng.randrange(len(glyph_sets))
    glyphs = glyph_sets[font]
    size = SCALE * rng.uniform(0.75, 1.3)
    slant = rng.uniform(-0.2, 0.4)
    letter_gap = rng.choice((0.0, 0.0, rng.uniform(0.0, 3.5)))
    word_gap = rng.uniform(4.0, 11.0)  # Hershey units between the words' ink
    strokes = []
    word_number = 0
    for line in range(lines):
        x = float(LEFT_MARGIN)
        base = 30.0 + line * LINE_PITCH * rng.uniform(0.95, 1.1)
        for _ in range(rng.randint(3, 7)):
            word = rng.choice(words)
            laid, width = lay_out(word, glyphs, letter_gap)
            word_size = size * rng.uniform(0.9, 1.1)
            word_slant = slant + rng.uniform(-0.05, 0.05)
            drift = rng.uniform(-0.03, 0.03)
            lift = rng.uniform(-1.5, 1.5)
            word_strokes = []
            for stroke in laid:
                scaled = [(px * word_size, (base + lift + py) * word_size) for px, py in stroke]
                points = []
                for px, py in cursive_words.resample(scaled, SAMPLE_STEP):
                    tx = px - (py - (base + 9) * word_size) * word_slant + rng.gauss(0, 0.5)
                    ty = py + px * drift + rng.gauss(0, 0.5)
                    points.append((tx, ty))
                word_strokes.append(points)
            # The gap is measured between ink as written: the word moves so that its leftmost point
            # lies the drawn gap right of the last word's rightmost one.
            left_ink = min(px for points in word_strokes for px, _ in points)
            right_ink = max(px for points in word_strokes for px, _ in points)
            shift = x - left_ink
            for points in word_strokes:
                strokes.append((line, word_number, [(max(0, round(px + shift)), max(0, round(py))) for px, py in points]))
            x = shift + right_ink + word_gap * size * rng.uniform(0.7, 1.35)
            word_number += 1
    return strokes


def main():
    args = sys.argv[1:]
    if len(args) not in (5, 6):
        sys.exit(__doc__)
    fonts_dir, word_list, output, pages, seed = args[0], args[1], args[2], int(args[3]), int(args[4])
    lines = int(args[5]) if len(args) == 6 else 1
    glyph_sets = [cursive_words.read_glyphs(os.path.join(fonts_dir, font)) for font in FONTS]
    words = read_words(word_list)
    rng = random.Random(seed)
    out = []
    for page in range(pages):
        page_lines = lines if lines > 0 else rng.randint(1, 3)
        out.append("page %d %d" % (page, page_lines))
        for line, word, points in page_strokes(rng, glyph_sets, words, page_lines):
            out.append("s %d %d %s" % (line, word, " ".join("%d,%d" % p for p in points)))
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output, "w", encoding="ascii") as target:
        target.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

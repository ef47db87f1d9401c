#!/usr/bin/env python3
"""Trains the word-gap classifier's cells and writes them as WordGapCells.inc.

Usage: train_word_gaps.py <segmentation_gaps program> <hershey-fonts directory> <word list> <output>

The chain: ink_lines.py draws training pages (one line each, fixed seeds); segmentation_gaps runs the
word segmenter over them and writes every interior gap's eleven classifier inputs with its true label
(a word boundary lies in the gap or not); here each gap's inputs are projected through the compiled
weight matrix of each output, and 120 cells per output are placed by seeded k-means over the
projections of that output's gaps (output 0 the gaps inside words, output 1 the word gaps). A cell's
radius factor r is its cluster's mean squared spread (whole units) times a factor chosen from a short
list by the accuracy on the training gaps, kept within 262 and 85739. Standard library only; the same
arguments always give the same bytes.
"""

import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ink_lines  # noqa: E402

PAGES = 220
PAGE_SEED = 16200
LEVEL = 6
CELLS = 120
ITERATIONS = 8
SAMPLES_PER_OUTPUT = 1600
KMEANS_SEED = 1623
RADIUS_MIN = 262
RADIUS_MAX = 85739
FACTORS = (0.5, 1.0, 2.0, 4.0, 8.0)

# The compiled projections (fixed 8.8): MATRIX[o][k][j] weighs input j in projection k of output o.
MATRIX = (
    (
        (160, -39, -14, -1, -46, -3, -50, -16, -16, 26, 14),
        (-41, 266, -7, 0, -8, 0, 11, 2, 32, 9, 24),
        (-14, -5, 233, 1, -22, -4, 7, 1, -62, -22, -2),
        (-1, 0, 1, 256, 0, 0, 1, 0, -5, -2, -3),
        (-40, -6, -21, 0, 234, -8, -41, -3, 9, -5, 40),
        (-4, -3, -3, 0, -13, 245, -5, -2, 27, 9, 11),
        (-52, 12, 4, 1, -49, -1, 286, 4, 31, 12, 5),
        (-16, 3, 0, 0, -2, 0, 5, 257, 5, -3, 11),
        (-11, 34, -58, -5, 9, 26, 34, 6, 270, 9, -43),
        (29, 5, -12, -1, -10, 6, 13, -3, 10, 214, 17),
        (0, 8, 11, 0, 22, -3, 1, 8, -46, -10, 85),
    ),
    (
        (261, -13, -9, -3, 3, 19, -29, -10, -4, -14, -8),
        (-13, 260, 12, 1, 2, -6, 11, 10, 13, 4, 7),
        (-10, 13, 267, 2, 1, 10, 43, 5, -5, -5, 2),
        (-3, 1, 2, 256, 0, -1, 4, 1, -2, 0, -1),
        (3, 2, 0, 0, 332, -8, -28, 3, 0, 17, 11),
        (19, -7, 9, -1, -8, 289, 10, -1, 13, -2, 3),
        (-28, 11, 41, 3, -27, 11, 304, 16, 7, -9, 4),
        (-10, 10, 4, 1, 3, -1, 17, 259, -1, 2, 5),
        (-4, 12, -4, -2, -1, 13, 8, -1, 274, -19, -29),
        (-14, 4, -3, 0, 14, -2, -7, 3, -21, 210, -15),
        (-8, 7, 4, 0, 9, 2, 6, 5, -31, -15, 221),
    ),
)


def project(output, inputs):
    """The projections of one gap in whole units."""
    return [sum(w * v for w, v in zip(row, inputs)) / 256.0 for row in MATRIX[output]]


def distance2(a, b):
    return sum((x - y) * (x - y) for x, y in zip(a, b))


def kmeans(points, count, rng):
    centres = [list(p) for p in rng.sample(points, min(count, len(points)))]
    while len(centres) < count:
        centres.append(list(rng.choice(points)))
    members = [0] * len(points)
    for _ in range(ITERATIONS):
        for i, p in enumerate(points):
            best, best_d = 0, None
            for c, centre in enumerate(centres):
                d = distance2(p, centre)
                if best_d is None or d < best_d:
                    best, best_d = c, d
            members[i] = best
        sums = [[0.0] * len(points[0]) for _ in centres]
        counts = [0] * len(centres)
        for i, p in enumerate(points):
            counts[members[i]] += 1
            for k, v in enumerate(p):
                sums[members[i]][k] += v
        for c in range(len(centres)):
            if counts[c] > 0:
                centres[c] = [s / counts[c] for s in sums[c]]
    spreads = [0.0] * len(centres)
    counts = [0] * len(centres)
    for i, p in enumerate(points):
        spreads[members[i]] += distance2(p, centres[members[i]])
        counts[members[i]] += 1
    spreads = [s / n if n > 0 else 0.0 for s, n in zip(spreads, counts)]
    return [[max(-32768, min(32767, round(v))) for v in centre] for centre in centres], spreads


def radius(spread, factor):
    return max(RADIUS_MIN, min(RADIUS_MAX, round(spread * factor)))


def output_value(projection, cells):
    """The probabilistic union of the cells' activations (floating point, as the trainer's guide)."""
    import math

    rest = 1.0
    for centre, r in cells:
        d = distance2(projection, centre)
        if d <= 5.0 * r:
            rest *= 1.0 - math.exp(-d / r)
    return 1.0 - rest


def confidence(o0, o1):
    u0, u1 = int(o0 * 100), int(o1 * 100)
    q = min(5 * abs(u1 - u0), 100) * (u1 if u1 >= u0 else -u0)
    return int(q / 100)


def accuracy(samples, cells):
    right = 0
    for label, inputs in samples:
        if inputs[8] >= 250:
            verdict = True
        elif inputs[8] < 0:
            verdict = False
        else:
            c = confidence(output_value(project(0, inputs), cells[0]), output_value(project(1, inputs), cells[1]))
            verdict = c >= 1
        right += 1 if verdict == (label == 1) else 0
    return right / len(samples)


def read_gaps(path):
    samples = []
    with open(path, encoding="ascii") as source:
        for line in source:
            values = [int(v) for v in line.split()]
            samples.append((values[0], values[1:]))
    return samples


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    program, fonts, word_list, output = sys.argv[1:]
    with tempfile.TemporaryDirectory() as work:
        pages = os.path.join(work, "pages.txt")
        gaps = os.path.join(work, "gaps.txt")
        subprocess.run([sys.executable, ink_lines.__file__, fonts, word_list, pages, str(PAGES), str(PAGE_SEED), "1"],
                       check=True)
        subprocess.run([program, pages, str(LEVEL), gaps], check=True)
        samples = read_gaps(gaps)
    rng = random.Random(KMEANS_SEED)
    clusters = []
    for o in (0, 1):
        points = [project(o, inputs) for label, inputs in samples if label == o and 0 <= inputs[8] < 250]
        if len(points) > SAMPLES_PER_OUTPUT:
            points = rng.sample(points, SAMPLES_PER_OUTPUT)
        clusters.append(kmeans(points, CELLS, rng))
    checked = rng.sample(samples, min(len(samples), 1500))
    best = None
    for factor in FACTORS:
        cells = [[(centre, radius(spread, factor)) for centre, spread in zip(*clusters[o])] for o in (0, 1)]
        score = accuracy(checked, cells)
        print("factor %.1f: %.2f %% of %d training gaps" % (factor, 100 * score, len(checked)), file=sys.stderr)
        if best is None or score > best[0]:
            best = (score, cells)
    lines = ["// The word-gap classifier's cells, written by tools/segmentation/train_word_gaps.py: radius",
             "// factor (high half, low half), eleven centres, 0. Cells 0-119 answer \"no break\", 120-239 \"break\"."]
    for o in (0, 1):
        for centre, r in best[1][o]:
            lines.append("    {%d, %d, {%s}, 0}," % (r >> 16, r & 0xFFFF, ", ".join(str(c) for c in centre)))
    with open(output, "w", encoding="ascii") as target:
        target.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

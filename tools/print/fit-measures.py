#!/usr/bin/env python3
"""Fits the print recognizer's per-character measures from the training writers' character boxes.

  fit-measures.py [--widths-in-words | --widths-in-pairs | --extents-at-mean-size] BOXES_FILE OUTPUT_FILE
                  [WORD_HEIGHTS_FILE [WORD_CUTS_FILE]]

BOXES_FILE is written by `print_corpus --boxes` (one line a sample: code, strokes, then in the writer's
Hershey units left, bottom, right, top, smallest stroke extent, left and right advance edges). The
measures are in the geometric context's units, where 1.0 is 22.7 Hershey units (a Hershey l, 21 units
tall, measures 0.925): P0 lower edge above the baseline, P1 height, P2 width, P3 and P4 the space
before and after (box to advance edge), P5 and P6 the smallest stroke extent of one-stroke and
several-stroke samples; P7 to P13 the inverse spreads of the lower edge, upper edge, width, space
before, space after and the two extents, kept within 4 and 13.334. The height model is the height
against the word size (25.5 Hershey units) with its spread (at least 0.05). With WORD_HEIGHTS_FILE
(`print_corpus --word-heights`: per true segment of the training writers' words, the code and its
height against the word as the character context measures it) the height model of every code with at
least 20 such heights is their mean and spread (at least 0.05); the other codes keep the box model
scaled by the median ratio of the two models over those codes, with a spread of at least the median
spread of the word heights. The same file also holds each segment's box in the writer's Hershey units
and, with the true segment after it, the ink gap to it and the pair's two boxes as the geometric
context normalises them. The spaces before and after (P3, P4) and their weights (P10, P11) of every
code with at least 20 gaps before or after it in words are those gaps' mean and spread: a writer sets
the letters of a word a gap apart ink to ink, whatever the font's advance margins (from which the
glyph boxes give them), and the geometric context expects the shift from one letter's ink to the
next's to be the mean of the one's space after and the other's space before. The widths are fitted
from the glyph boxes unless one of the two options says otherwise:
--widths-in-words gives every code with at least 20 segments its width P2 and width weight P9 from
its boxes in words; --widths-in-pairs gives them from its widths in the normalised pairs, each scaled
by the factor the geometric context fits to the pair's template (made from the measures themselves, so
the fit is repeated six times). Neither is used for the checked-in tables: the words' boxes are the
glyph boxes within 0.02 (a word's letters are drawn as the single ones are), and the pairs' widths
lower every width by the template's scale; on the word benchmark neither gained (tools/print/README.md).
--extents-at-mean-size measures each sample's smallest stroke extent (P5, P6 and their weights P12, P13)
at the code's mean size: the extent times the code's mean height plus width over the sample's own. The
geometric context brings a pair of neighbours to the size of their template, which is made from the
code's mean box over every font, so a font whose letter is larger or smaller than the mean (or the only
one whose letter is one stroke) is seen at the mean's size, not its own.
With WORD_CUTS_FILE (`print_corpus --word-cuts`: per true segment in the
words of writers who join their small letters, the code and whether the segment holds a fragment cut
at its start and at its end) the factors for segments holding a cut fragment of every small letter
with at least 20 such segments are its rate of cut segments against the mean rate of the small
letters, kept within 0.1 and 1.0; the other codes keep 1.0 (the recognizer's own rows stand above
both).

OUTPUT_FILE is a C++ fragment of two row tables that the character information compiles in; the rows
the recognizer keeps fixed (its hand-set rows) are still written here, for comparison.
"""
import math
import sys
from collections import defaultdict

UNIT = 22.7
WORD_SIZE = 25.5


def mean(v):
    return sum(v) / len(v)


def spread(v):
    m = mean(v)
    return math.sqrt(sum((x - m) ** 2 for x in v) / len(v))


def weight(v):
    return min(13.334, max(4.0, 1.0 / max(spread(v), 1e-6)))


def median(v):
    v = sorted(v)
    return v[len(v) // 2]


def word_heights(path, box_heights):
    """The height model from the heights measured in words, the box model scaled for the others."""
    measured = defaultdict(list)
    with open(path) as f:
        for line in f:
            parts = line.split()
            measured[int(parts[0])].append(float(parts[1]))
    enough = {c: v for c, v in measured.items() if len(v) >= 20}
    box = {c: (h, sp) for c, h, sp in box_heights}
    ratio = median([mean(v) / box[c][0] for c, v in enough.items() if c in box and box[c][0] > 0])
    least = median([spread(v) for v in enough.values()])
    sys.stderr.write("fit-measures.py: %d codes measured in words, box model scaled by %.3f, spread at "
                     "least %.3f for the others\n" % (len(enough), ratio, least))
    out = []
    for code, h, sp in box_heights:
        if code in enough:
            out.append((code, mean(enough[code]), max(0.05, spread(enough[code]))))
        else:
            out.append((code, h * ratio, max(least, sp * ratio)))
    return out


def widths_in_words(path):
    """The widths of the letters in the training writers' words, by code, in the measures' units."""
    widths = defaultdict(list)
    with open(path) as f:
        for line in f:
            parts = line.split()
            widths[int(parts[0])].append((float(parts[4]) - float(parts[2])) / UNIT)
    return {c: v for c, v in widths.items() if len(v) >= 20}


def spaces_in_words(path):
    """The ink gaps before and after the letters in the training writers' words, by code, in the
    measures' units: each true segment's gap to the true segment after it."""
    before = defaultdict(list)
    after = defaultdict(list)
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 8 or int(parts[6]) == 0:
                continue
            gap = float(parts[7]) / UNIT
            after[int(parts[0])].append(gap)
            before[int(parts[6])].append(gap)
    return ({c: v for c, v in before.items() if len(v) >= 20}, {c: v for c, v in after.items() if len(v) >= 20})


def pair_template_scale(p1, p2, b1, b2):
    """The factor the geometric context fits between two neighbours' normalised boxes (lower, upper,
    left, right of each) and the template made from their measures p1 and p2 (no word break between)."""
    s = 0.5 * (p1[4] + p2[3])
    top1 = p1[0] + p1[1]
    top2 = p2[0] + p2[1]
    m = (p1[0] + top1 + p2[0] + top2) / 4
    h = (p2[2] + 2 * s - p1[2]) / 4
    t = [p1[0] - m, top1 - m, -(p1[2] + h), -h, p2[0] - m, top2 - m, s - h, p2[2] + s - h]
    box = b1 + b2
    sum_squares = sum(x * x for x in t)
    dot = sum(a * b for a, b in zip(t, box))
    return sum_squares / dot if sum_squares < dot else 1.0


def fit_widths_in_pairs(path, rows):
    """P2 and P9 of every code met at least 20 times in the normalised pairs, fitted six times over."""
    pairs = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 18 or int(parts[6]) == 0:
                continue
            v = [float(x) for x in parts[8:18]]
            pairs.append((int(parts[0]), int(parts[6]), v[0], v[1:5], v[5], v[6:10]))
    measures = dict(rows)
    for _ in range(6):
        widths = defaultdict(list)
        for c1, c2, w1, b1, w2, b2 in pairs:
            if c1 in measures and c2 in measures:
                k = pair_template_scale(measures[c1], measures[c2], b1, b2)
                widths[c1].append(k * w1)
                widths[c2].append(k * w2)
        for c, v in widths.items():
            if len(v) >= 20:
                measures[c][2] = mean(v)
                measures[c][9] = weight(v)
    return sum(1 for v in widths.values() if len(v) >= 20)


def word_cuts(path):
    """The factors of the small letters measured in joined words: their rates against the mean rate."""
    counts = defaultdict(lambda: [0, 0, 0])
    with open(path) as f:
        for line in f:
            code, start, end = (int(x) for x in line.split())
            counts[code][0] += 1
            counts[code][1] += start
            counts[code][2] += end
    letters = {c: v for c, v in counts.items() if ord("a") <= c <= ord("z") and v[0] >= 20}
    total = sum(v[0] for v in letters.values())
    mean_start = sum(v[1] for v in letters.values()) / total
    mean_end = sum(v[2] for v in letters.values()) / total
    sys.stderr.write("fit-measures.py: cut factors of %d small letters, mean rates %.3f and %.3f\n" % (
        len(letters), mean_start, mean_end))
    out = []
    for c in sorted(letters):
        n, start, end = letters[c]
        out.append((c, min(1.0, max(0.1, start / n / mean_start)), min(1.0, max(0.1, end / n / mean_end))))
    return out


def main(argv):
    option = argv[1] if len(argv) > 1 and argv[1].startswith("--") else None
    if option is not None:
        argv = argv[:1] + argv[2:]
    if len(argv) not in (3, 4, 5) or option not in (None, "--widths-in-words", "--widths-in-pairs",
                                                     "--extents-at-mean-size"):
        sys.stderr.write(__doc__)
        return 2
    samples = defaultdict(list)
    with open(argv[1]) as f:
        for line in f:
            parts = line.split()
            code, strokes = int(parts[0]), int(parts[1])
            left, bottom, right, top, extent, adv_l, adv_r = (float(x) for x in parts[2:])
            samples[code].append((strokes, left, bottom, right, top, extent, adv_l, adv_r))
    rows = []
    heights = []
    for code in sorted(samples):
        s = samples[code]
        lower = [b / UNIT for _, _, b, _, _, _, _, _ in s]
        upper = [t / UNIT for _, _, _, _, t, _, _, _ in s]
        height = [(t - b) / UNIT for _, _, b, _, t, _, _, _ in s]
        width = [(r - l) / UNIT for _, l, _, r, _, _, _, _ in s]
        before = [(l - al) / UNIT for _, l, _, _, _, _, al, _ in s]
        after = [(ar - r) / UNIT for _, _, _, r, _, _, _, ar in s]
        # Each sample's extent, at its own size or at the code's mean size.
        sizes = [h + w for h, w in zip(height, width)]
        mean_size = mean(sizes)
        at = [mean_size / z if option == "--extents-at-mean-size" and z > 0 else 1.0 for z in sizes]
        one = [e / UNIT * k for (n, _, _, _, _, e, _, _), k in zip(s, at) if n == 1]
        several = [e / UNIT * k for (n, _, _, _, _, e, _, _), k in zip(s, at) if n > 1]
        all_ext = [e / UNIT * k for (_, _, _, _, _, e, _, _), k in zip(s, at)]
        one = one or all_ext
        several = several or all_ext
        rows.append((code, [mean(lower), mean(height), mean(width), mean(before), mean(after), mean(one),
                            mean(several), weight(lower), weight(upper), weight(width), weight(before),
                            weight(after), weight(one), weight(several)]))
        h = [(t - b) / WORD_SIZE for _, _, b, _, t, _, _, _ in s]
        heights.append((code, mean(h), max(0.05, spread(h))))
    source = "// (build/tools/print/print_corpus --boxes). Do not edit."
    if len(argv) > 3:
        heights = word_heights(argv[3], heights)
        before, after = spaces_in_words(argv[3])
        for code, v in rows:
            if code in before:
                v[3] = mean(before[code])
                v[10] = weight(before[code])
            if code in after:
                v[4] = mean(after[code])
                v[11] = weight(after[code])
        sys.stderr.write("fit-measures.py: spaces before %d and after %d codes measured in words\n" % (
            len(before), len(after)))
        source = ("// (build/tools/print/print_corpus --boxes) and their characters' heights and spaces in"
                  "\n// words (--word-heights). Do not edit.")
        if option == "--widths-in-words":
            in_words = widths_in_words(argv[3])
            for code, v in rows:
                if code in in_words:
                    v[2] = mean(in_words[code])
                    v[9] = weight(in_words[code])
            sys.stderr.write("fit-measures.py: widths of %d codes measured in words\n" % len(in_words))
        elif option == "--widths-in-pairs":
            count = fit_widths_in_pairs(argv[3], rows)
            sys.stderr.write("fit-measures.py: widths of %d codes measured in pairs\n" % count)
        if option in ("--widths-in-words", "--widths-in-pairs"):
            source = source.replace("heights and spaces", "heights, spaces and widths")
        elif option is not None:
            source = ("// (build/tools/print/print_corpus --boxes; the stroke extents at each code's mean size) and"
                      "\n// their characters' heights and spaces in words (--word-heights). Do not edit.")
    out = ["// Written by tools/print/fit-measures.py from the training writers' character boxes",
           source,
           "// code, P0 .. P13",
           "constexpr CharMeasureRow kCharFittedMeasures[] = {"]
    for code, v in rows:
        out.append("    {0x%02X, {%s}}," % (code, ", ".join("%.3f" % x for x in v)))
    out.append("};")
    out.append("// code, height against the word size, spread")
    out.append("constexpr CharHeightRow kCharFittedHeights[] = {")
    for code, h, sp in heights:
        out.append("    {0x%02X, %.3f, %.3f}," % (code, h, sp))
    out.append("};")
    out.append("// code, factor for a fragment cut at the start, at the end")
    out.append("constexpr CharCut kCharFittedCuts[] = {")
    for code, start, end in (word_cuts(argv[4]) if len(argv) > 4 else [(0, 1.0, 1.0)]):
        out.append("    {0x%02X, %.3f, %.3f}," % (code, start, end))
    out.append("};")
    with open(argv[2], "w") as f:
        f.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

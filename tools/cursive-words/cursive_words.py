#!/usr/bin/env python3
"""Writes pen traces of cursively written words for the trajectory analysis's tests, fuzz seeds and
benchmark, from the single-stroke cursive glyphs of Debian's hershey-fonts-data (cursive.jhf).

Usage: cursive_words.py <cursive.jhf> <output file> [--seeds <directory>]

Each word of a fixed list is laid out letter by letter; strokes that meet are joined, so a word is
mostly one stroke; the strokes are resampled at pen-sample spacing and given seeded jitter (slant,
size, baseline drift, noise); i-dots, j-dots and t-bars are written last, as a hand writes them.
The same input always gives the same output.

Output, one word a line: the word, a tab, then the points separated by spaces, each "x,y", a pen lift
written "U". Every trace begins and ends with a pen lift.

With --seeds, the first words are also written as fuzz seeds for the trajectory analysis's fuzz target:
22 bytes of control fields (11 big-endian 16-bit values for the control block's offsets 4, 6, 144,
146, 172, 174, 182, 226, 228, 230 and 232), then the points, 4 bytes each (x, y, big-endian 16-bit;
a pen lift has y = -1).
"""

import math
import os
import random
import struct
import sys

WORDS = """
a about above across act add after again against age ago air all almost alone along already also always
am among an and animal another answer any appear are area arm around as ask at away back bad ball be
bear beat beautiful became because become bed been before began begin being believe below best better
between big bird black blue boat body book both bottom box boy bring brought build built burn busy but
buy by call came can car care carry case catch cause center certain change check child children circle
city class clean clear close cold color come common complete could country course cover cross cry cut
dark day dead deep did differ direct do does dog done door down draw dream drive drop dry during each
early earth ease east eat edge egg end enough even ever every example eye face fact fall family far
farm fast father feel feet few field fill final find fine fire first fish five fly follow food foot
for force form found four free friend from front full game gave get girl give glass go gold good got
great green ground group grow had half hand happen happy hard has hat have he head hear heard heart heat
help her here high hill him his hold hole home hope horse hot hour house how huge hundred hunt idea if
in inch into iron is island it its job join jump just keep kept key kill kind king knew know lady land
language large last late laugh law lay lead learn least leave left leg length less let letter level
lie life light like line list listen little live long look lost lot love low machine made main make
man many map mark may me mean measure meet men middle might mile milk mind minute miss money month moon
more morning most mother mountain move much music must my name nation near need never new next night
no noon north nose not note nothing notice now number object of off offer often oil old on once one
only open or order other our out over own page paint pair paper part party pass past path people
perhaps person pick picture piece place plain plan plant play please point poor position possible
pound power press pretty print problem produce pull push put quick quiet quite rain ran reach read
ready real reason red remember rest rich ride right ring river road rock roll room root rope round
row rule run safe said sail same sand save saw say school science sea season seat second see seem
seen self sell send sense sent serve set seven shall shape she ship shoe shop short should show side
sign silent simple since sing sister sit six size skin sky sleep slow small smile snow so soft soil
some son song soon sound south space speak special speed spell spend spot spring square stand star
start state stay step still stone stood stop store story straight strange street strong study such
sudden summer sun sure swim table tail take talk tall teach tell ten test than that the their them
then there these they thick thin thing think this those though three through time tiny to today
together told tone too took top total touch town track trade train travel tree trip true try turn
twenty two type under unit until up us use usual valley value very view visit voice vowel wait walk
wall want warm was wash watch water wave way we wear weather week weight well went were west what
wheel when where which while white who whole why wide wife wild will win wind window winter wish with
without woman wonder wood word work world would write written wrong yard year yellow yes yet you young
""".split()

# Hershey units to tablet points, before the per-word size jitter: the core letters come out about 30
# points high.
SCALE = 3.4
# Pen samples lie about this far apart.
SAMPLE_STEP = 2.2
# Strokes whose ends lie this close (Hershey units) are joined.
JOIN_DISTANCE = 1.5
SEED_WORDS = 16
CONTROL_OFFSETS = (4, 6, 144, 146, 172, 174, 182, 226, 228, 230, 232)


def read_glyphs(path):
    """The glyphs of a .jhf file by character code (32 on): (left, right, strokes)."""
    with open(path, encoding="ascii") as source:
        lines = source.read().splitlines()
    glyphs = []
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if len(line) < 8:
            continue
        count = int(line[5:8])
        data = line[8:]
        while len(data) < 2 * count and i < len(lines):
            data += lines[i]
            i += 1
        left, right = ord(data[0]) - ord("R"), ord(data[1]) - ord("R")
        strokes, stroke = [], []
        for k in range(2, 2 * count, 2):
            pair = data[k:k + 2]
            if pair == " R":
                if stroke:
                    strokes.append(stroke)
                stroke = []
            else:
                stroke.append((ord(pair[0]) - ord("R"), ord(pair[1]) - ord("R")))
        if stroke:
            strokes.append(stroke)
        glyphs.append((left, right, strokes))
    return {32 + index: glyph for index, glyph in enumerate(glyphs)}


def delayed(letter, index, strokes):
    """Whether stroke `index` of a letter is written after the word: dots over i and j, the t's bar."""
    if letter in "ij" and len(strokes) > 1:
        return index == 0
    if letter == "t" and len(strokes) > 1:
        ys = [y for _, y in strokes[index]]
        return max(ys) - min(ys) <= 1 and index == len(strokes) - 1
    return False


def lay_out(word, glyphs):
    """The word's strokes in Hershey units: the connected writing first, the delayed strokes after."""
    cursor = 0
    main, late = [], []
    for letter in word:
        left, right, strokes = glyphs[ord(letter)]
        for index, stroke in enumerate(strokes):
            placed = [(cursor - left + x, y) for x, y in stroke]
            if delayed(letter, index, strokes):
                late.append(placed)
            elif main and math.dist(main[-1][-1], placed[0]) <= JOIN_DISTANCE:
                main[-1].extend(placed[1:])
            else:
                main.append(placed)
        cursor += right - left
    return main + late


def resample(stroke, step):
    """Points along the stroke at about `step` apart, its ends kept."""
    if len(stroke) == 1:
        return list(stroke)
    points = [stroke[0]]
    carried = 0.0
    for a, b in zip(stroke, stroke[1:]):
        length = math.dist(a, b)
        t = step - carried
        while t <= length:
            points.append((a[0] + (b[0] - a[0]) * t / length, a[1] + (b[1] - a[1]) * t / length))
            t += step
        carried = length - (t - step)
    if math.dist(points[-1], stroke[-1]) > step / 4:
        points.append(stroke[-1])
    return points


def trace_of(index, word, glyphs):
    """The word's trace: a list of (x, y) points and None for each pen lift."""
    jitter = random.Random(146000 + index)
    size = SCALE * jitter.uniform(0.8, 1.25)
    slant = jitter.uniform(-0.25, 0.35)
    drift = jitter.uniform(-0.06, 0.06)
    origin = (40 + jitter.uniform(0, 30), 150 + jitter.uniform(0, 40))
    trace = [None]
    for stroke in lay_out(word, glyphs):
        scaled = [(x * size, y * size) for x, y in stroke]
        for x, y in resample(scaled, SAMPLE_STEP):
            noise_x, noise_y = jitter.gauss(0, 0.35), jitter.gauss(0, 0.35)
            px = origin[0] + x - y * slant + noise_x
            py = origin[1] + y + x * drift + noise_y
            trace.append((max(0, round(px)), max(0, round(py))))
        trace.append(None)
    return trace


def write_seed(path, index, trace):
    fields = [0] * len(CONTROL_OFFSETS)
    # A few seeds ask for the other modes: the base line only, the line given, numbers.
    if index % 4 == 1:
        fields[CONTROL_OFFSETS.index(144)] = 0x40
    elif index % 4 == 2:
        fields[CONTROL_OFFSETS.index(144)] = 0x01
        fields[CONTROL_OFFSETS.index(226)] = 30
        fields[CONTROL_OFFSETS.index(228)] = 180
    elif index % 4 == 3:
        fields[CONTROL_OFFSETS.index(146)] = 2
    data = b"".join(struct.pack(">H", value) for value in fields)
    for point in trace:
        x, y = (0, -1) if point is None else point
        data += struct.pack(">hh", x, y)
    with open(path, "wb") as seed:
        seed.write(data)


def main():
    args = sys.argv[1:]
    seeds = None
    if "--seeds" in args:
        at = args.index("--seeds")
        seeds = args[at + 1]
        del args[at:at + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    glyphs = read_glyphs(args[0])
    os.makedirs(os.path.dirname(os.path.abspath(args[1])), exist_ok=True)
    lines = []
    for index, word in enumerate(WORDS):
        trace = trace_of(index, word, glyphs)
        points = " ".join("U" if p is None else "%d,%d" % p for p in trace)
        lines.append(word + "\t" + points)
        if seeds is not None and index < SEED_WORDS:
            os.makedirs(seeds, exist_ok=True)
            write_seed(os.path.join(seeds, "word-%02d-%s" % (index, word)), index, trace)
    with open(args[1], "w", encoding="ascii") as output:
        output.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

# Writes the shell command that draws a stroke journal's strokes in the window with xdotool, as a
# person writes them: the pointer moving from sample to sample at the journal's 80 samples a second
# with the button held, and resting between strokes as long as the journal's ticks (sixtieths of a
# second) say. All strokes go in one xdotool call, so that no program's start between two strokes
# lengthens the rest the journal gives. Only the strokes that lie wholly between two screen lines are
# drawn, moved down by a number of screen pixels (up if negative); the window shows the screen at
# zoom 2.
#
#   journal-strokes.py <journal> <window> <from screen y> <to screen y> <down screen pixels>
#
# The journal is either a binary stroke journal or a script's `cursiveStrokes` records:
#   binary (big-endian): a 24-byte head whose half-word at 4 counts the records, then per record its
#     length (4 bytes, 16 + 12 n), n samples (4), start and end ticks (4 each), then per sample x and y
#     (4 each, 16.16 pixels), the pen flags and a zero half-word (4).
#   script: `cursiveStrokes := [` then per stroke `[start, end, x, y, x, y, ...]`, x and y in eighths
#     of a pixel.
import re
import struct
import sys

kZoom = 2
kSampleSeconds = 1 / 80


def binary_strokes(data):
    count = struct.unpack_from(">H", data, 4)[0]
    at = 24
    for _ in range(count):
        length, samples, start, end = struct.unpack_from(">IIII", data, at)
        points = [struct.unpack_from(">ii", data, at + 16 + 12 * k) for k in range(samples)]
        yield start, end, [(x / 65536, y / 65536) for x, y in points]
        at += length


def script_strokes(text):
    body = text[text.index("cursiveStrokes := [") + len("cursiveStrokes := ["):]
    for record in re.findall(r"\[([^\[\]]*)\]", body):
        values = [int(v) for v in record.replace("\n", " ").split(",") if v.strip()]
        yield values[0], values[1], [(x / 8, y / 8) for x, y in zip(values[2::2], values[3::2])]


def main():
    path, window = sys.argv[1], sys.argv[2]
    top, below, down = float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
    data = open(path, "rb").read()
    strokes = script_strokes(data.decode()) if path.endswith(".vs") else binary_strokes(data)
    steps = []
    last_end = None
    for start, end, points in strokes:
        if min(y for _, y in points) < top or max(y for _, y in points) >= below:
            continue
        if last_end is not None:
            steps.append("sleep %.3f" % (max(start - last_end, 1) / 60.0))
        moves = ["mousemove --window %s %d %d" % (window, round(x * kZoom), round((y + down) * kZoom))
                 for x, y in points]
        steps.append(moves[0] + " mousedown 1 " +
                     " ".join("%s sleep %g" % (m, kSampleSeconds) for m in moves[1:]) + " mouseup 1")
        last_end = end
    print("xdotool " + " ".join(steps))


main()

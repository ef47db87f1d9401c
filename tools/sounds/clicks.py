#!/usr/bin/env python3
"""Writes the samples of the system's short click sounds, for the ROM source tree's sound frames.

    clicks.py <output directory>

Each sound is a few milliseconds of a sine burst that dies away (or, for a frequency of 0, of noise
from a fixed pseudo-random sequence, softened by averaging neighbours), as 16-bit signed big-endian
samples at 22,026.43 Hz, in a file "<name>.samples" of the output directory. Python 3, standard
library only; the same bytes on every run.
"""

import math
import os
import struct
import sys

RATE = 22026.43

# name: (frequency in Hz, length in milliseconds, peak amplitude, decay time constant in milliseconds)
SOUNDS = {
    "click-1": (2000.0, 4.0, 12000, 1.2),
    "click-2": (2600.0, 4.0, 11000, 1.0),
    "click-3": (3200.0, 3.5, 10000, 0.9),
    "click-4": (1600.0, 5.0, 12000, 1.5),
    "pen-down": (3000.0, 3.0, 9000, 0.8),
    "pen-up": (2200.0, 3.0, 6000, 0.8),
    # The boot sound: a short chime as the system starts.
    "boot": (880.0, 120.0, 9000, 45.0),
    # The tick of a hilite gesture as it starts selecting.
    "hilite": (1800.0, 8.0, 9000, 2.5),
    # The puff of a scrub that deletes: a short burst of soft noise.
    "poof": (0.0, 90.0, 8000, 25.0),
}


def noise(count):
    """count values in [-1, 1) from a fixed linear congruential sequence, each averaged with the one
    before so that the hiss is softer."""
    state = 12345
    previous = 0.0
    out = []
    for _ in range(count):
        state = (state * 1103515245 + 12345) % (1 << 31)
        value = state / float(1 << 30) - 1.0
        out.append((value + previous) / 2.0)
        previous = value
    return out


def samples(frequency, milliseconds, amplitude, decay):
    count = int(round(RATE * milliseconds / 1000.0))
    count -= count % 4  # whole groups of four, as the sound hardware plays them
    hiss = noise(count) if frequency == 0 else None
    out = []
    for i in range(count):
        t = i / RATE
        envelope = math.exp(-t * 1000.0 / decay)
        wave = hiss[i] if hiss is not None else math.sin(2 * math.pi * frequency * t)
        out.append(int(round(amplitude * envelope * wave)))
    return out


def main(arguments):
    if len(arguments) != 1:
        sys.stderr.write("usage: clicks.py <output directory>\n")
        return 2
    directory = arguments[0]
    os.makedirs(directory, exist_ok=True)
    for name, parameters in SOUNDS.items():
        data = b"".join(struct.pack(">h", s) for s in samples(*parameters))
        path = os.path.join(directory, name + ".samples")
        with open(path + ".new", "wb") as f:
            f.write(data)
        os.replace(path + ".new", path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Renders an outline font of the desktop into 1-bit bitmap strikes and writes them as a strike font in
the form that the system's font engine reads (`cmap`, `bloc`, `bdat`), like strike-font.py does for
bitmap fonts.

  outline-strikes.py SOURCE OUTPUT --name NAME [--sizes 9,10,12,14,18,24]

Each strike holds the printable characters of U+0020 to U+017F and the common punctuation of U+2010
to U+20AC that the font has, rendered by FreeType (through Pillow) without smoothing at that many
pixels per em; glyph 0 is an empty box that stands for every other character. The font's names are
replaced by NAME, since a derived font may not carry the original's reserved name.
"""
import argparse
import importlib.util
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.DefaultTable import DefaultTable
from PIL import ImageFont

# The strike writer of strike-font.py.
_path = os.path.join(os.path.dirname(__file__), "strike-font.py")
_spec = importlib.util.spec_from_file_location("strike_font", _path)
strike_font = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(strike_font)

EXTRA_CHARACTERS = [0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022,
                    0x2026, 0x2030, 0x2039, 0x203A, 0x20AC]


def characters(source):
    """The characters to render, those that the font maps, in code order."""
    cmap = TTFont(source, lazy=True).getBestCmap()
    wanted = [c for c in range(0x20, 0x180) if not 0x7F <= c < 0xA0] + EXTRA_CHARACTERS
    return [c for c in wanted if c in cmap]


def rows_of(mask):
    width, height = mask.size
    rows = []
    for y in range(height):
        row = bytearray((width + 7) // 8)
        for x in range(width):
            if mask.getpixel((x, y)):
                row[x >> 3] |= 0x80 >> (x & 7)
        rows.append(bytes(row))
    return rows


def clamp8(value):
    return max(-128, min(127, value))


def render_strike(source, size, codes):
    """The strike record's bytes and its glyphs {glyph: (h, w, bx, by, adv, rows)} at size pixels."""
    font = ImageFont.truetype(source, size)
    ascent, descent = font.getmetrics()
    glyphs = {}
    for glyph, code in enumerate(codes, start=1):
        mask, (left, top) = font.getmask2(chr(code), mode="1", anchor="ls")
        advance = max(0, round(font.getlength(chr(code))))
        width, height = mask.size
        if width == 0 or height == 0:
            glyphs[glyph] = (0, 0, 0, 0, advance, [])
            continue
        glyphs[glyph] = (height, width, clamp8(left), clamp8(-top), min(advance, 255), rows_of(mask))
    # Glyph 0: an empty box as tall as a capital.
    box_width, box_height = max(3, size // 2 - 1), max(3, ascent * 2 // 3)
    edge = bytes([0xFF] * ((box_width + 7) // 8))
    inner = bytearray((box_width + 7) // 8)
    inner[0] |= 0x80
    inner[(box_width - 1) >> 3] |= 0x80 >> ((box_width - 1) & 7)
    glyphs[0] = (box_height, box_width, 1, box_height, box_width + 2,
                 [edge] + [bytes(inner)] * (box_height - 2) + [edge])

    images = [g for g in glyphs.values() if g[1] > 0]
    width_max = max(g[4] for g in glyphs.values())
    min_origin = min(g[2] for g in images)
    min_advance = min(g[4] - (g[2] + g[1]) for g in images)
    max_before = max(g[3] for g in images)
    min_after = min(g[3] - g[0] for g in images)
    metrics = bytes(b & 0xFF for b in (clamp8(ascent), clamp8(-descent), min(width_max, 255), 1, 0, 0,
                                       clamp8(min_origin), clamp8(min_advance), clamp8(max_before),
                                       clamp8(min_after), 0, 0))
    record = bytearray(strike_font.STRIKE_RECORD)
    record[16:28] = metrics
    record[28:40] = metrics
    record[47] = 1  # horizontal metrics
    return bytes(record), glyphs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("output")
    parser.add_argument("--name", required=True)
    parser.add_argument("--sizes", default="9,10,12,14,18,24")
    args = parser.parse_args()

    codes = characters(args.source)
    strikes = []
    for size in (int(s) for s in args.sizes.split(",")):
        record, glyphs = render_strike(args.source, size, codes)
        strikes.append((record, glyphs, size, 1))
    bloc, bdat = strike_font.write_tables(strikes)

    names = [".notdef"] + ["uni%04X" % c for c in codes]
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap({c: names[k + 1] for k, c in enumerate(codes)})
    builder.setupNameTable({"familyName": args.name, "styleName": "Regular"})
    font = builder.font
    # The source font's dates, so that the output depends on nothing but its inputs.
    source_head = TTFont(args.source, lazy=True)["head"]
    font["head"].created = source_head.created
    font["head"].modified = source_head.modified
    font.recalcTimestamp = False
    for tag, data in (("bloc", bloc), ("bdat", bdat)):
        table = DefaultTable(tag)
        table.data = data
        font[tag] = table
    font.save(args.output)


if __name__ == "__main__":
    sys.exit(main())

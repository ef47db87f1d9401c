#!/usr/bin/env python3
"""Converts a 1-bit bitmap font of the desktop (an sfnt with EBLC/EBDT strikes) into the strike form
that the system's font engine reads, and writes a copy with the standard table tags for independent
readers.

  strike-font.py SOURCE OUTPUT [--standard COPY] [--name NAME] [--strikes 12=9,14=10:2,...]

Every glyph of every strike is re-encoded byte-aligned: image format 1 (small metrics) in even
strikes, 6 (big metrics) in odd ones; one index subtable per strike covers glyphs 0 to the last, with
index format 3 (16-bit offsets) where the images fit in 64 KB, else format 1 (32-bit offsets). The
`cmap` is kept; EBLC and EBDT become `bloc` and `bdat`. The font's names are replaced by NAME, since a
derived font may not carry the original's reserved name.

--strikes keeps only the listed source strikes, in the listed order, relabelled: "12=9" writes the
12-pixel strike as a 9-pixel one, "14=10:2" as a 10-pixel one that claims bit depth 2. --minimal N
keeps glyphs 0 to N - 1, the codes that map to them and the tables `cmap`, `bloc` and `bdat` alone
(small seed files for fuzzing).
"""
import argparse
import struct
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.DefaultTable import DefaultTable

STRIKE_RECORD = 48


def bit_rows(data, bit_offset, width, height):
    """Rows of a bit-aligned image, each as bytes of (width + 7) // 8, most significant bit first."""
    rows = []
    row_bytes = (width + 7) // 8
    for y in range(height):
        row = bytearray(row_bytes)
        for x in range(width):
            bit = bit_offset + y * width + x
            if data[bit >> 3] & (0x80 >> (bit & 7)):
                row[x >> 3] |= 0x80 >> (x & 7)
        rows.append(bytes(row))
    return rows


def byte_rows(data, offset, width, height):
    row_bytes = (width + 7) // 8
    return [bytes(data[offset + y * row_bytes:offset + (y + 1) * row_bytes]) for y in range(height)]


def read_image(ebdt, image_format, offset, big):
    """(height, width, bearingX, bearingY, advance, rows) of one glyph image."""
    if image_format in (1, 2):
        h, w, bx, by, adv = struct.unpack_from(">BBbbB", ebdt, offset)
        body = offset + 5
    elif image_format in (6, 7):
        h, w, bx, by, adv = struct.unpack_from(">BBbbB", ebdt, offset)
        body = offset + 8
    elif image_format == 5:
        h, w, bx, by, adv = big
        body = offset
    else:
        raise SystemExit(f"image format {image_format} is not read")
    if image_format in (1, 6):
        rows = byte_rows(ebdt, body, w, h)
    else:
        rows = bit_rows(ebdt, body * 8, w, h)
    return h, w, bx, by, adv, rows


def read_strike(eblc, ebdt, record_offset):
    """The strike record's bytes and its glyphs: {glyph: (h, w, bx, by, adv, rows)}."""
    record = eblc[record_offset:record_offset + STRIKE_RECORD]
    array_offset, _, count = struct.unpack_from(">III", record, 0)
    glyphs = {}
    for k in range(count):
        first, last, extra = struct.unpack_from(">HHI", eblc, array_offset + 8 * k)
        sub = array_offset + extra
        index_format, image_format, image_offset = struct.unpack_from(">HHI", eblc, sub)
        if index_format in (1, 3):
            fmt, step = (">I", 4) if index_format == 1 else (">H", 2)
            offsets = [struct.unpack_from(fmt, eblc, sub + 8 + step * i)[0]
                       for i in range(last - first + 2)]
            for i, g in enumerate(range(first, last + 1)):
                if offsets[i + 1] > offsets[i]:
                    glyphs[g] = read_image(ebdt, image_format, image_offset + offsets[i], None)
        elif index_format in (2, 5):
            image_size = struct.unpack_from(">I", eblc, sub + 8)[0]
            big = struct.unpack_from(">BBbbB", eblc, sub + 12)
            if index_format == 2:
                ids = list(range(first, last + 1))
            else:
                n = struct.unpack_from(">I", eblc, sub + 20)[0]
                ids = [struct.unpack_from(">H", eblc, sub + 24 + 2 * i)[0] for i in range(n)]
            for i, g in enumerate(ids):
                glyphs[g] = read_image(ebdt, image_format, image_offset + i * image_size, big)
        else:
            raise SystemExit(f"index format {index_format} is not read")
    return record, glyphs


def encode_image(glyph, image_format):
    h, w, bx, by, adv, rows = glyph
    if image_format == 1:
        head = struct.pack(">BBbbB", h, w, bx, by, adv)
    else:  # 6: big metrics, the vertical ones zero
        head = struct.pack(">BBbbBbbB", h, w, bx, by, adv, 0, 0, 0)
    return head + b"".join(rows)


def write_tables(strikes):
    """The `bloc` and `bdat` bytes for [(record, glyphs, ppem, depth)]."""
    bdat = bytearray(struct.pack(">I", 0x00020000))
    header = bytearray(struct.pack(">II", 0x00020000, len(strikes)))
    records = bytearray()
    arrays = bytearray()
    array_base = 8 + STRIKE_RECORD * len(strikes)
    for n, (record, glyphs, ppem, depth) in enumerate(strikes):
        image_format = 1 if n % 2 == 0 else 6
        last = max(glyphs)
        images = [encode_image(glyphs[g], image_format) if g in glyphs else b"" for g in range(last + 1)]
        offsets = [0]
        for image in images:
            offsets.append(offsets[-1] + len(image))
        index_format = 3 if offsets[-1] < 0x10000 else 1
        image_offset = len(bdat)
        bdat += b"".join(images)
        sub = bytearray(struct.pack(">HHI", index_format, image_format, image_offset))
        for value in offsets:
            sub += struct.pack(">H" if index_format == 3 else ">I", value)
        while len(sub) % 4:
            sub += b"\0"
        array_offset = array_base + len(arrays)
        arrays += struct.pack(">HHI", 0, last, 8) + sub
        rec = bytearray(record)
        struct.pack_into(">III", rec, 0, array_offset, 8 + len(sub), 1)
        struct.pack_into(">HHBBB", rec, 40, 0, last, ppem, ppem, depth)
        records += rec
    return bytes(header + records + arrays), bytes(bdat)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("output")
    parser.add_argument("--standard")
    parser.add_argument("--name", default="Veltor Strike")
    parser.add_argument("--strikes")
    parser.add_argument("--minimal", type=int)
    args = parser.parse_args()

    # The source's own modification time is kept, so that the output is the same at every build.
    font = TTFont(args.source, recalcTimestamp=False)
    eblc = font.reader["EBLC"]
    ebdt = font.reader["EBDT"]
    count = struct.unpack_from(">I", eblc, 4)[0]
    source = {}
    order = []
    for k in range(count):
        record, glyphs = read_strike(eblc, ebdt, 8 + STRIKE_RECORD * k)
        ppem, depth = record[44], record[46]
        source[ppem] = (record, glyphs)
        order.append((ppem, ppem, depth))
    if args.strikes:
        order = []
        for item in args.strikes.split(","):
            old, new = item.split("=")
            new, _, depth = new.partition(":")
            order.append((int(old), int(new), int(depth or 1)))
    strikes = [(source[old][0], source[old][1], new, depth) for old, new, depth in order]
    if args.minimal:
        strikes = [(record, {g: image for g, image in glyphs.items() if g < args.minimal}, new, depth)
                   for record, glyphs, new, depth in strikes]
        font.getGlyphOrder()
        for tag in list(font.keys()):
            if tag not in ("cmap", "GlyphOrder"):
                del font[tag]
        for table in font["cmap"].tables:
            table.cmap = {code: name for code, name in table.cmap.items() if font.getGlyphID(name) < args.minimal}
    bloc, bdat = write_tables(strikes)

    for tag in ("EBLC", "EBDT", "EBSC", "BDF ", "FFTM"):
        if tag in font:
            del font[tag]
    for record in font["name"].names if "name" in font else []:
        text = record.toUnicode()
        if "Terminus" in text or "terminus" in text:
            record.string = args.name if record.nameID in (1, 4, 16) else args.name.replace(" ", "")

    def save(path, tags):
        for tag, data in zip(tags, (bloc, bdat)):
            table = DefaultTable(tag)
            table.data = data
            font[tag] = table
        font.save(path)
        for tag in tags:
            del font[tag]

    save(args.output, ("bloc", "bdat"))
    if args.standard:
        save(args.standard, ("EBLC", "EBDT"))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the ROM's text tables from the host's Unicode data (Python's unicodedata module).

  unicode-tables.py OUTPUT_DIRECTORY

Every file is a binary that the ROM source tree takes as a build product:

  charclass.bin        256 bytes: the class number of each byte of the system encoding
  typelist.bin         one byte per class: the kind of character of the class (see TYPES)
  upperlist.bin, lowerlist.bin, uppernomarklist.bin, nomarklist.bin
                       one signed byte per class: the amount to add, modulo 256, to a byte of the
                       class to get its upper-case form, its lower-case form, its upper-case form
                       without diacritical marks and its form without marks
  asciibreak.bin       256 bytes: 1 for each byte that delimits words, else 0
  linebreak.bin, wordbreak.bin
                       the locale's break tables (a header, the class of each byte and the backward
                       and forward state tables): words as lines break them (runs of anything but
                       blanks, a break after a hyphen) and as a double tap selects them (runs of
                       letters and digits, runs of blanks, each other character alone)
  tounicode-1.bin      the system encoding to Unicode (format 0: 256 characters by byte)
  fromunicode-1.bin    Unicode to the system encoding (format 4: segments)
  sorttable-1.bin      the sort table of the Latin, Greek and Cyrillic alphabets (id 1)

The system encoding is the one whose bytes widen to the characters of the same value (U+0000 to
U+00FF), the form in which bytes already become characters without tables. All numbers are
big-endian. The output depends only on the Unicode data of the interpreter that runs this.
"""
import os
import re
import struct
import sys
import unicodedata

NO_BYTE = 26

# The kinds of character in typelist.bin.
TYPES = {"control": 0, "blank": 1, "punctuation": 2, "symbol": 3, "digit": 4, "upper": 5, "lower": 6,
         "letter": 7, "number": 8}

# Latin letters that have no A-Z form without marks, by name: the first letter of their usual spelling.
SPELLED_LETTERS = {"AE": "A", "ETH": "D", "THORN": "T"}

SORT_ID = 1
# The ranges of characters that the sort table gives an entry each, and the characters it lists
# one by one (the two-letter ligatures of the alphabetic presentation forms).
SORT_RANGES = [(0x0000, 0x052F), (0x1E00, 0x1EFF), (0x2000, 0x206F), (0x20A0, 0x20BF)]
SORT_SINGLES = [0xFB00, 0xFB01, 0xFB02, 0xFB05, 0xFB06]
LIGATURE = 0xFFFF
SCRIPTS = {"LATIN": 0, "GREEK": 1, "CYRILLIC": 2}


def in_encoding(c):
    return len(c) == 1 and ord(c) < 256


def is_mark(ch):
    return unicodedata.category(ch).startswith("M")


def marks_removed(text):
    """The text in canonical decomposition without its combining marks."""
    return "".join(ch for ch in unicodedata.normalize("NFD", text) if not is_mark(ch))


def marks_of(text):
    return "".join(ch for ch in unicodedata.normalize("NFD", text) if is_mark(ch))


def is_letter(c):
    return len(c) == 1 and unicodedata.category(c).startswith("L")


def named_base(c):
    """The letter that a letter's name builds it on ("LATIN SMALL LETTER L WITH STROKE": l), or None."""
    m = re.fullmatch(r"(LATIN|GREEK|CYRILLIC) (SMALL|CAPITAL) LETTER (?:DOTLESS (\w+)|(\w+) WITH .*)",
                     unicodedata.name(c, ""))
    if m is None:
        return None
    try:
        base = unicodedata.lookup("%s %s LETTER %s" % (m.group(1), m.group(2), m.group(3) or m.group(4)))
    except KeyError:
        return None
    return base if base != c else None


def spelled(c):
    """The two letters that a letter or ligature's name spells ("LATIN SMALL LETTER AE": a, e), or None."""
    m = re.fullmatch(r"LATIN (SMALL|CAPITAL) (?:LETTER|LIGATURE) ([A-Z])([A-Z])", unicodedata.name(c, ""))
    if m is None:
        return None
    pair = m.group(2) + m.group(3)
    return pair.lower() if m.group(1) == "SMALL" else pair


# ------------------------------------------------------------------------------------------------
# The character tables of the system encoding.


def upper1(c):
    u = c.upper()
    return u if in_encoding(u) else c


def lower1(c):
    u = c.lower()
    return u if in_encoding(u) else c


def no_mark(c):
    """c without its diacritical marks (a stroke counts as one), within the encoding."""
    d = marks_removed(c)
    if in_encoding(d) and d != c:
        return d
    if is_letter(c):
        base = named_base(c)
        if base is not None and in_encoding(base):
            return no_mark(base)
    return c


def upper_no_mark(c):
    """The upper-case form of c without marks. A letter that has no A-Z form without marks takes the
    first letter of its usual Latin spelling, so that every Latin letter of the encoding counts as a
    letter (a letter is one whose upper-case form without marks is A-Z or sharp s)."""
    u = upper1(no_mark(c))
    m = re.fullmatch(r"LATIN (SMALL|CAPITAL) LETTER (\w+)", unicodedata.name(u, ""))
    if m is not None and m.group(2) in SPELLED_LETTERS:
        return SPELLED_LETTERS[m.group(2)]
    return u


def char_type(c):
    category = unicodedata.category(c)
    if category in ("Zs",) or c in "\t\n\r":
        return TYPES["blank"]
    if category.startswith("C"):
        return TYPES["control"]
    if category.startswith("P"):
        return TYPES["punctuation"]
    if category.startswith("S"):
        return TYPES["symbol"]
    if category == "Nd":
        return TYPES["digit"]
    if category.startswith("N"):
        return TYPES["number"]
    if category == "Lu":
        return TYPES["upper"]
    if category == "Ll":
        return TYPES["lower"]
    return TYPES["letter"]


def delta(to, frm):
    return (ord(to) - ord(frm)) & 0xFF


def character_tables():
    classes = {}
    char_class = bytearray(256)
    for b in range(256):
        c = chr(b)
        key = (char_type(c), delta(upper1(c), c), delta(lower1(c), c), delta(upper_no_mark(c), c),
               delta(no_mark(c), c))
        char_class[b] = classes.setdefault(key, len(classes))
    assert len(classes) <= 256
    ordered = sorted(classes, key=classes.get)
    lists = [bytes(key[k] for key in ordered) for k in range(5)]
    return char_class, lists


def ascii_break():
    """Every byte that is neither a letter nor a digit delimits words."""
    table = bytearray(256)
    for b in range(256):
        category = unicodedata.category(chr(b))
        table[b] = 0 if category.startswith("L") or category == "Nd" else 1
    return bytes(table)


# The break tables' character classes; class 0 is what lies past the end of the text.
BREAK_END, BREAK_WORD, BREAK_BLANK, BREAK_OTHER = 0, 1, 2, 3
BREAK_BLANKS = {0x09, 0x0A, 0x0D, 0x20, 0xA0}
BREAK_HYPHENS = {0x2D, 0xAD}
# A next state with this bit breaks at the character read; state 0 ends a scan, and both scans start
# in state 2. States are byte offsets into the table's row index, so they are even.
MARK = 0x80


def break_table(classes, backward, forward):
    """A break table: a 16-byte header (the class table's offset at 4, the backward and forward state
    tables' at 8 and 10, a backup limit of 0 at 12 so that every search scans backward first), the
    256 classes, then each state table: a row offset for every state number, then the rows."""
    def state_table(rows):
        count = max(rows) + 2
        index_size = count
        offsets, body = [], b""
        for state in range(0, count, 2):
            offsets.append(index_size + len(body) if state in rows else 0)
            if state in rows:
                body += bytes(rows[state])
        return b"".join(struct.pack(">H", o) for o in offsets) + body
    class_offset = 16
    back = state_table(backward)
    back_offset = class_offset + 256
    fore_offset = back_offset + len(back)
    header = struct.pack(">4sHHHHh2s", b"brk1", class_offset, 0, back_offset, fore_offset, 0, b"\0\0")
    return header + bytes(classes) + back + state_table(forward)


def break_tables():
    """The line and word break tables over the system encoding."""
    def word_class(b):
        category = unicodedata.category(chr(b))
        if b in BREAK_BLANKS:
            return BREAK_BLANK
        if category.startswith("L") or category.startswith("M") or category == "Nd":
            return BREAK_WORD
        return BREAK_OTHER
    # Line breaking: class 3 is a hyphen, which ends its word.
    line_classes = [BREAK_BLANK if b in BREAK_BLANKS else BREAK_OTHER if b in BREAK_HYPHENS else BREAK_WORD
                    for b in range(256)]
    line = break_table(
        line_classes,
        # Backward from the character at the position: a run of word characters (a hyphen at the
        # position ends the word before it; one before it ends the scan), or a run of blanks.
        {2: [0, MARK | 4, MARK | 6, MARK | 4], 4: [0, MARK | 4, 0, 0], 6: [0, 0, MARK | 6, 0]},
        # Forward: a word with the hyphens that end it, or a run of blanks.
        {2: [MARK, 4, 6, 8], 4: [MARK, 4, MARK, 8], 6: [MARK, MARK, 6, MARK], 8: [MARK, MARK, MARK, 8]})
    word_classes = [word_class(b) for b in range(256)]
    word = break_table(
        word_classes,
        {2: [0, MARK | 4, MARK | 6, MARK | 8], 4: [0, MARK | 4, 0, 0], 6: [0, 0, MARK | 6, 0],
         8: [0, 0, 0, 0]},
        {2: [MARK, 4, 6, 8], 4: [MARK, 4, MARK, MARK], 6: [MARK, MARK, 6, MARK], 8: [MARK, MARK, MARK, MARK]})
    return line, word


def encoding_maps():
    to_unicode = struct.pack(">4H", 0, 0, 0, 0) + b"".join(struct.pack(">H", b) for b in range(256))
    # Two segments: U+0000-U+00FF to the byte of the same value; the last (U+FFFF) to the byte array's
    # entry 256, which says that the character has no byte.
    ends, starts, deltas = [0x00FF, 0xFFFF], [0x0000, 0xFFFF], [0, (256 - 0xFFFF) & 0xFFFF]
    from_unicode = struct.pack(">4H", 4, 0, 0, 2) + struct.pack(">6H", *ends, *starts, *deltas)
    from_unicode += bytes(range(256)) + bytes([NO_BYTE])
    return from_unicode, to_unicode


# ------------------------------------------------------------------------------------------------
# The sort table.


def sort_characters():
    chars = []
    for first, last in SORT_RANGES:
        chars.extend(chr(c) for c in range(first, last + 1))
    chars.extend(chr(c) for c in SORT_SINGLES)
    return chars


def letter_form(c):
    """A letter's place in the alphabet: ("letter", base) or ("ligature", first, second)."""
    d = marks_removed(c)
    if len(d) == 1 and d != c and is_letter(d):
        return letter_form(d)
    k = marks_removed(unicodedata.normalize("NFKD", c))
    if len(k) == 1 and k != c and is_letter(k):
        return letter_form(k)
    if len(k) == 2 and all(is_letter(ch) for ch in k):
        return ("ligature", k[0], k[1])
    base = named_base(c)
    if base is not None:
        return letter_form(base)
    pair = spelled(c)
    if pair is not None:
        return ("ligature", pair[0], pair[1])
    folded = c.casefold()
    if len(folded) == 2 and all(is_letter(ch) for ch in folded):
        if c.isupper():
            folded = folded.upper()
        return ("ligature", folded[0], folded[1])
    return ("letter", c)


def group_of(c):
    """The first-level group of a character: None for an ignorable one, ("ligature", a, b) for a
    ligature, else a sortable key naming the group."""
    category = unicodedata.category(c)
    if category == "Cn":
        return (6, ord(c))
    if c.isspace() or category == "Zs":
        k = unicodedata.normalize("NFKD", c)
        return (0, ord(k) if len(k) == 1 and k.isspace() else ord(c))
    if category.startswith("M") or category in ("Cc", "Cf"):
        return None
    if category.startswith("L"):
        form = letter_form(c)
        if form[0] == "ligature":
            return form
        base = form[1]
        folded = base.casefold()
        rep = folded if len(folded) == 1 else base.lower() if len(base.lower()) == 1 else base
        script = SCRIPTS.get(unicodedata.name(rep, "").split(" ")[0], len(SCRIPTS))
        return (4, script, ord(rep))
    if category.startswith("N"):
        digit = unicodedata.digit(c, None)
        if digit is not None:
            return (3, digit)
        return (5, ord(c))
    # Punctuation and symbols, a compatibility form with its plain one.
    k = unicodedata.normalize("NFKD", c)
    if len(k) == 1 and k != c:
        return group_of(k)
    return (1 if category.startswith("P") else 2, ord(c))


def second_level_key(c):
    """Within a group: the plain letter first, then its forms by their marks; upper case first."""
    category = unicodedata.category(c)
    plain = 0
    if category.startswith("L"):
        form = letter_form(c)
        plain = 0 if form[0] == "letter" and form[1] == c else 1
    elif unicodedata.normalize("NFKD", c) != c:
        plain = 1
    return (plain, marks_of(c), 0 if c.isupper() else 1, ord(c))


def sort_table():
    chars = sort_characters()
    groups = {c: group_of(c) for c in chars}
    keys = sorted({g for g in groups.values() if g is not None and g[0] != "ligature"})
    primary = {key: n + 1 for n, key in enumerate(keys)}
    weights = {}
    for c in chars:
        g = groups[c]
        weights[c] = 0 if g is None else LIGATURE if g[0] == "ligature" else primary[g]
    assert len(keys) + 1 < LIGATURE
    order = sorted(chars, key=lambda c: (weights[c], second_level_key(c)))
    secondary = {c: n + 1 for n, c in enumerate(order)}

    lowest = {}
    for c in order:
        if weights[c] == LIGATURE or (weights[c] == 0 and c == "\0"):
            continue
        lowest.setdefault(weights[c], c)
    count = len(keys) + 1
    lowest_table = b"".join(struct.pack(">H", ord(lowest[w])) for w in range(count))

    ligatures = []
    for c in chars:
        g = groups[c]
        if g is not None and g[0] == "ligature":
            for part in g[1:]:
                assert part in weights and weights[part] not in (0, LIGATURE), (c, part)
            ligatures.append(struct.pack(">4H", ord(c), ord(g[1]), ord(g[2]), ord(lowest[weights[g[1]]])))

    def entry(c):
        return struct.pack(">2H", weights[c], secondary[c])

    projections = b"".join(entry(chr(c)) for first, last in SORT_RANGES for c in range(first, last + 1))
    singles = b"".join(struct.pack(">H", c) + entry(chr(c)) for c in SORT_SINGLES)
    ligature_table = b"".join(ligatures)
    ligature_offset = len(projections) + len(singles)
    lowest_offset = ligature_offset + len(ligature_table)

    header = struct.pack(">hIh", SORT_ID, 0, len(SORT_RANGES))
    header += b"".join(struct.pack(">2H", first, last) for first, last in SORT_RANGES)
    header = header.ljust(32, b"\0")
    header += struct.pack(">hHhHhH", len(SORT_SINGLES), 0, ligature_offset, len(ligatures), lowest_offset,
                          count)
    header = header.ljust(68, b"\0")
    return header + projections + singles + ligature_table + lowest_table


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    char_class, lists = character_tables()
    from_unicode, to_unicode = encoding_maps()
    line_break, word_break = break_tables()
    files = {"charclass.bin": bytes(char_class), "typelist.bin": lists[0], "upperlist.bin": lists[1],
             "lowerlist.bin": lists[2], "uppernomarklist.bin": lists[3], "nomarklist.bin": lists[4],
             "asciibreak.bin": ascii_break(), "fromunicode-1.bin": from_unicode,
             "tounicode-1.bin": to_unicode, "sorttable-%d.bin" % SORT_ID: sort_table(),
             "linebreak.bin": line_break, "wordbreak.bin": word_break}
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

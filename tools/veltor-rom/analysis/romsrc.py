#!/usr/bin/env python3
"""Builds the ROM source tree (romsrc/) into a built-objects file that veltorscript boots from.

The tree holds a manifest of magic pointer table 0 ("magic-pointers.txt": "<index> <name>" lines,
and "<index> -" lines that keep an index for an object known by that number) and source files ("*.vs")
of definitions, each beginning at the start of a line with "name :=" and running to the next
definition. A definition reaches another object of the tree by name as "@name": the builder writes its
table 0 index in its place, so that the object holds a magic pointer to it, which the program resolves
through table 0. Every definition is compiled by veltorscript itself
("--no-objects --compile-records"); the object notation it writes is read back and laid out as one
big-endian object run, which is written with magic pointer table 0 and the program's build stamp.

    romsrc.py build <tree> --relayout -o <file> --veltorscript <veltorscript> [--products <dir>]
        the tree's '@product("<path>")' (or '@product("<path>", '<class>)') is a binary of that class
        ('binary without one) holding the bytes of the file <dir>/<path>, made by the build
    romsrc.py records <tree> -o <records file>
        the tree's functions as a records file, each labelled with its ROM reference (its address
        with the pointer tag), for "--roundtrip"
    romsrc.py check <tree> --objects <file> --veltorscript <veltorscript>
        every object of the built file prints back as its source compiles
    romsrc.py embed <tree> -o <file.cpp> [--slots <frame>] <name>...
        the named objects' sources as a C++ table (`gROMTreeSources`), each with the objects it
        reaches by name written out in place, for the program to compile without ROM objects; with
        --slots, also each slot of that frame constructor as its own source (`gROMTreeSlotSources`),
        so that each value compiles alone

Python 3 with its standard library only.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

MANIFEST = "magic-pointers.txt"
# The ROM rows that take build products as built blocks at fixed addresses.
ROWS_MANIFEST = "dictionary-rows.txt"
SOURCE_SUFFIX = ".vs"
# The handheld address of the object run's first byte, where the program looks for the ROM's symbol
# table, which the run begins with.
RUN_BASE = 0x570DA0
ALIGN = 4
FILE_MAGIC = b"VeltObjs"
FILE_VERSION = 4
STAMP_MARKER = b"VeltorObjectsStamp:"
STAMP_LENGTH = 16
MAGIC_INDEX_LIMIT = 4096

NIL = 0x2
TRUE = 0x1A
SYMBOL_CLASS = 0x55552
FLAGS_BINARY = 0x40
FLAGS_ARRAY = 0x41
FLAGS_FRAME = 0x43
MAP_SORTED = 1
MAP_SHARED = 2
MAP_PROTO = 4
# The objects laid out as frames whose map holds its tags in the program's symbol order (by stored
# hash, then by name with a to z folded to A to Z) and says so, so that a look-up halves the tags
# instead of reading each: the frame of bound natives that start-up clones into the functions frame, and
# the stores' and plain soups' methods, whose frames the program sorts so as it makes them.
SORTED_MAP_OBJECTS = {"hostnatives", "storemethods", "plainsoupmethods"}
# The objects that the builder joins from others, each a frame of every slot of the frames it names,
# each value the very object placed for that frame (no copy), under a sorted map; the definition's own
# value is not used. Start-up clones the functions frame from it: the bound natives and the ROM's
# global functions, which it would otherwise copy in one by one.
JOINED_OBJECTS = {"hostfunctions": ("hostnatives", "gfunky")}

DEFINITION = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)\s*:=(.*)$")


class TreeError(Exception):
    """An error in the tree: the file, the object and the reason."""

    def __init__(self, path, name, reason):
        where = path if name is None else "%s: %s" % (path, name)
        super().__init__("%s: %s" % (where, reason))


# ------------------------------------------------------------------------------------------------
# Reading the tree.


class Definition:
    def __init__(self, name, path, line, text):
        self.name = name
        self.path = path
        self.line = line
        self.text = text
        self.index = None


def read_manifest(tree):
    """The manifest's objects by lower-case name: (index, name). Kept indices ("<index> -") may be
    named by one object line too, the object that the index is kept for."""
    path = os.path.join(tree, MANIFEST)
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise TreeError(path, None, "cannot be read (%s)" % e.strerror)
    by_name = {}
    by_index = {}
    kept = set()
    for number, line in enumerate(lines, 1):
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        parts = text.split()
        if len(parts) != 2 or not parts[0].isdigit() or not re.match(r"^([A-Za-z_][A-Za-z0-9_]*|-)$", parts[1]):
            raise TreeError("%s:%d" % (path, number), None, "not an \"<index> <name>\" line")
        index, name = int(parts[0]), parts[1]
        if index >= MAGIC_INDEX_LIMIT:
            raise TreeError("%s:%d" % (path, number), name, "index %d is beyond table 0" % index)
        if name == "-":
            if index in kept:
                raise TreeError("%s:%d" % (path, number), None, "index %d is kept twice" % index)
            kept.add(index)
            continue
        if name.lower() in by_name:
            raise TreeError("%s:%d" % (path, number), name, "named twice in the manifest")
        if index in by_index:
            raise TreeError("%s:%d" % (path, number), name,
                            "index %d is already %s's" % (index, by_index[index]))
        by_name[name.lower()] = (index, name)
        by_index[index] = name
    return by_name


def read_source(path):
    """The definitions of one source file, in order."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    definitions = []
    current = None
    body = []

    def close():
        if current is None:
            return
        # Comments and blank lines after a definition belong to what follows it.
        while body and (not body[-1].strip() or body[-1].lstrip().startswith("//")):
            body.pop()
        text = "\n".join(body).rstrip()
        if text.endswith(";"):
            text = text[:-1].rstrip()
        if not text:
            raise TreeError("%s:%d" % (path, current.line), current.name, "the definition is empty")
        current.text = text + "\n"
        definitions.append(current)

    for number, line in enumerate(lines, 1):
        match = DEFINITION.match(line)
        if match:
            close()
            current = Definition(match.group(1), path, number, "")
            body = [match.group(2)]
        elif current is not None:
            body.append(line)
        elif line.strip() and not line.lstrip().startswith("//"):
            raise TreeError("%s:%d" % (path, number), None, "text before the first definition")
    close()
    return definitions


NAME_START = re.compile(r"[A-Za-z_]")
# '@product("<path>")' or '@product("<path>", '<class>)': a binary of that class (else 'binary) holding
# the bytes of a build product, the file at <path> under the builder's products directory.
PRODUCT = re.compile(r"""@product\(\s*"([^"\\|]+)"\s*(?:,\s*'([A-Za-z_][A-Za-z0-9_]*)\s*)?\)""")
PRODUCT_MARK = "romsrc.product:"
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def passed_over_end(text, at):
    """Where the string, name between bars, comment or character that begins at text[at] ends, or
    None when none begins there: what the readers of a definition's text pass over whole."""
    c = text[at]
    end = at + 1
    if c == '"' or c == "|":
        # A string or a name between bars, with backslash escapes.
        while end < len(text) and text[end] != c:
            end += 2 if text[end] == "\\" else 1
        return end + 1
    if text.startswith("//", at):
        end = text.find("\n", at)
        return len(text) if end < 0 else end
    if text.startswith("/*", at):
        end = text.find("*/", at + 2)
        return len(text) if end < 0 else end + 2
    if c == "$":
        # A character: "$x", a backslash and x, or a backslash, "u" and four hexadecimal digits.
        if text.startswith("\\u", at + 1) or text.startswith("\\U", at + 1):
            return at + 7
        return at + (3 if text.startswith("\\", at + 1) else 2)
    return None


def resolve_names(definition, manifest, replace=None):
    """The definition's text with each "@name" replaced by the named object's "@<index>" (or by what
    replace(name) gives). Strings, comments, characters and names between bars are passed over
    unchanged."""
    text = definition.text
    out = []
    at = 0
    while at < len(text):
        c = text[at]
        end = passed_over_end(text, at)
        if end is not None:
            pass
        elif c == "@" and PRODUCT.match(text, at):
            # A binary whose bytes are a build product: a placeholder symbol that the builder replaces
            # by the binary once the definition is compiled.
            match = PRODUCT.match(text, at)
            path, cls = match.group(1), match.group(2) or "binary"
            if os.path.isabs(path) or ".." in path.replace("\\", "/").split("/"):
                line = definition.line + text.count("\n", 0, at)
                raise TreeError("%s:%d" % (definition.path, line), definition.name,
                                "names the build product %s outside the products directory" % path)
            out.append("'|%s%s %s|" % (PRODUCT_MARK, cls, path))
            at = match.end()
            continue
        elif c == "@" and NAME_START.match(text, at + 1):
            name = IDENTIFIER.match(text, at + 1).group(0)
            end = at + 1 + len(name)
            if name.lower() not in manifest:
                line = definition.line + text.count("\n", 0, at)
                raise TreeError("%s:%d" % (definition.path, line), definition.name,
                                "refers to @%s, which is not in the manifest %s" % (name, MANIFEST))
            out.append(replace(name) if replace else "@%d" % manifest[name.lower()][0])
            at = end
            continue
        else:
            end = at + 1
        out.append(text[at:end])
        at = end
    return "".join(out)


def read_tree(tree):
    """The definitions of every source file (in file-name order), each with its manifest index."""
    manifest = read_manifest(tree)
    try:
        names = sorted(n for n in os.listdir(tree) if n.endswith(SOURCE_SUFFIX))
    except OSError as e:
        raise TreeError(tree, None, "cannot be read (%s)" % e.strerror)
    definitions = []
    seen = {}
    for name in names:
        for definition in read_source(os.path.join(tree, name)):
            key = definition.name.lower()
            where = "%s:%d" % (definition.path, definition.line)
            if key in seen:
                raise TreeError(where, definition.name, "already defined at %s" % seen[key])
            if key not in manifest:
                raise TreeError(where, definition.name, "missing from the manifest %s" % MANIFEST)
            seen[key] = where
            definition.index = manifest[key][0]
            definitions.append(definition)
    for definition in definitions:
        definition.source = definition.text
        definition.text = resolve_names(definition, manifest)
    for key, (index, name) in sorted(manifest.items(), key=lambda item: item[1][0]):
        if key not in seen:
            raise TreeError(os.path.join(tree, MANIFEST), name, "is in the manifest but defined nowhere")
    return definitions


def write_records(definitions, path, header=lambda d, k: "@@ %#x" % (k + 1), text=lambda d: d.text):
    with open(path, "w", encoding="utf-8") as f:
        for k, definition in enumerate(definitions):
            f.write(header(definition, k) + "\n")
            f.write(text(definition))
            f.write("@@end\n")


# ------------------------------------------------------------------------------------------------
# Compiling with veltorscript and reading its object notation.


def compile_records(veltorscript, records, output, objects=None):
    command = [veltorscript]
    command += ["--objects", objects] if objects else ["--no-objects"]
    command += ["--compile-records", records, output]
    env = dict(os.environ)
    env.pop("VELTOR_ROM", None)
    env.pop("VELTOR_OBJECTS", None)
    try:
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    except OSError as e:
        raise TreeError(veltorscript, None, "cannot be run (%s)" % e.strerror)
    try:
        with open(output, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        raise TreeError(veltorscript, None, "wrote no object notation: %s" % run.stderr.decode(errors="replace"))
    results = {}
    failures = {}
    for match in re.finditer(r"^@@ (0x[0-9a-f]+|0)( FAIL (.*))?$", text, re.M):
        address = int(match.group(1), 16)
        if match.group(2):
            failures[address] = match.group(3)
            results.pop(address, None)
            continue
        end = text.find("\n@@end\n", match.end())
        if end >= 0:
            results[address] = text[match.end() + 1:end]
    return results, failures


class Symbol:
    def __init__(self, name):
        self.name = name


class Frame:
    def __init__(self, slots):
        self.slots = slots  # [(name, value)]


class Array:
    def __init__(self, cls, elements):
        self.cls = cls
        self.elements = elements


class Binary:
    def __init__(self, cls, data):
        self.cls = cls
        self.data = data


class NotationError(Exception):
    pass


class NotationReader:
    """Reads one object of the notation that "--compile-records" writes."""

    def __init__(self, text):
        self.text = text
        self.at = 0

    def fail(self, what):
        raise NotationError("%s at column %d of the object notation" % (what, self.at + 1))

    def peek(self, literal):
        return self.text.startswith(literal, self.at)

    def expect(self, literal):
        if not self.peek(literal):
            self.fail("expected %r" % literal)
        self.at += len(literal)

    def read_all(self):
        value = self.value(0)
        if self.at != len(self.text):
            self.fail("unexpected text")
        return value

    def name(self):
        if self.peek("|"):
            self.at += 1
            out = []
            while True:
                if self.at >= len(self.text):
                    self.fail("unterminated name")
                c = self.text[self.at]
                if c == "\\" and self.at + 1 < len(self.text):
                    out.append(self.text[self.at + 1])
                    self.at += 2
                elif c == "|":
                    self.at += 1
                    return "".join(out)
                else:
                    out.append(c)
                    self.at += 1
        match = re.compile(r"[A-Za-z_][A-Za-z0-9_]*").match(self.text, self.at)
        if not match:
            self.fail("expected a name")
        self.at = match.end()
        return match.group(0)

    def quoted(self):
        self.expect('"')
        out = []
        while True:
            if self.at >= len(self.text):
                self.fail("unterminated text")
            c = self.text[self.at]
            if c == '"':
                self.at += 1
                return "".join(out)
            if c == "\\":
                following = self.text[self.at + 1:self.at + 2]
                if following == "u":
                    out.append(chr(int(self.text[self.at + 2:self.at + 6], 16)))
                    self.at += 6
                    continue
                out.append(following)
                self.at += 2
                continue
            out.append(c)
            self.at += 1

    def elements(self, closing):
        values = []
        if self.peek(closing):
            return values
        while True:
            values.append(self.value(1))
            if self.peek(", "):
                self.at += 2
                continue
            return values

    def value(self, depth):
        if depth > 64:
            self.fail("objects nested too deep")
        t = self.text
        match = re.compile(r"-?[0-9]+").match(t, self.at)
        if match:
            self.at = match.end()
            return ("int", int(match.group(0)))
        if self.peek("true"):
            self.at += 4
            return ("ref", TRUE)
        if self.peek("nil"):
            self.at += 3
            return ("ref", NIL)
        if self.peek("$\\u"):
            code = int(t[self.at + 3:self.at + 7], 16)
            self.at += 7
            return ("ref", (code << 4) | 6)
        if self.peek("@"):
            match = re.compile(r"@([0-9]+)").match(t, self.at)
            if not match:
                self.fail("expected a magic pointer")
            self.at = match.end()
            return ("ref", (int(match.group(1)) << 2) | 3)
        if self.peek("#"):
            match = re.compile(r"#([0-9a-f]+)").match(t, self.at)
            if not match:
                self.fail("expected an immediate")
            self.at = match.end()
            return ("immediate", int(match.group(1), 16))
        if self.peek("'"):
            self.at += 1
            return Symbol(self.name())
        if self.peek("{"):
            self.at += 1
            slots = []
            while not self.peek("}"):
                if slots:
                    self.expect(", ")
                tag = self.name()
                self.expect(": ")
                slots.append((tag, self.value(depth + 1)))
            self.at += 1
            return Frame(slots)
        if self.peek("["):
            self.at += 1
            cls = Symbol(self.name())
            self.expect(": ")
            values = self.elements("]") if depth < 64 else []
            self.expect("]")
            return Array(cls, values)
        if self.peek("array("):
            self.at += 6
            cls = self.value(depth + 1)
            values = []
            if self.peek(", "):
                self.at += 2
                values = self.elements(")")
            self.expect(")")
            return Array(cls, values)
        if self.peek("string('"):
            self.at += 8
            cls = Symbol(self.name())
            self.expect(", ")
            text = self.quoted()
            self.expect(")")
            data = text.encode("utf-16-be", "surrogatepass") + b"\0\0"
            return Binary(cls, data)
        if self.peek("real('"):
            self.at += 6
            cls = Symbol(self.name())
            self.expect(", ")
            match = re.compile(r"[-+0-9.eEinfa]+").match(t, self.at)
            if not match:
                self.fail("expected a number")
            self.at = match.end()
            self.expect(")")
            return Binary(cls, struct.pack(">d", float(match.group(0))))
        if self.peek("bytes("):
            self.at += 6
            cls = self.value(depth + 1)
            self.expect(", ")
            hex_text = self.quoted()
            self.expect(")")
            try:
                data = bytes.fromhex(hex_text)
            except ValueError:
                self.fail("expected hexadecimal bytes")
            return Binary(cls, data)
        self.fail("unexpected text")


# ------------------------------------------------------------------------------------------------
# Laying the objects out as one run.


def symbol_hash(name):
    total = 0
    for c in name.encode("latin-1"):
        total += c - 0x20 if 0x61 <= c <= 0x7A else c
    return (total * 0x9E3779B9) & 0xFFFFFFFF


def symbol_table_hash(name):
    """Where the program's symbol tables probe for a name (its SymbolTableHash): FNV-1a over the bytes,
    a to z folded to A to Z, then a finalizer. The stored hash only sums the bytes, so many names share
    it; probing by it made long clusters."""
    value = 2166136261
    for c in name.encode("latin-1"):
        value ^= c - 0x20 if 0x61 <= c <= 0x7A else c
        value = (value * 16777619) & 0xFFFFFFFF
    value ^= value >> 16
    value = (value * 0x85EBCA6B) & 0xFFFFFFFF
    value ^= value >> 13
    value = (value * 0xC2B2AE35) & 0xFFFFFFFF
    value ^= value >> 16
    return value


def symbol_order(name):
    """The key by which the program orders symbols of one hash: their bytes, a to z folded to A to Z."""
    return bytes(c - 0x20 if 0x61 <= c <= 0x7A else c for c in name.encode("latin-1"))


def symbol_table(hashes):
    """The slots of the ROM's symbol table: a power of two at most half full, each symbol at the first
    free place of its probe sequence (the top bits of its symbol_table_hash, then steps of
    1 | (place & 7) * 2)."""
    size = 2
    while size < 2 * len(hashes):
        size *= 2
    bits = size.bit_length() - 1
    slots = [None] * size
    for hash_value, ref in hashes:
        probe = (hash_value >> (32 - bits)) & (size - 1)
        step = 1 | ((probe & 7) * 2)
        while slots[probe] is not None:
            probe = (probe + step) & (size - 1)
        slots[probe] = ref
    return slots


class Layout:
    """One big-endian object run: the symbol table of every symbol of the run, then each symbol and
    each frame map once and the other objects as they come."""

    def __init__(self, base):
        self.base = base
        self.prefix = None  # the symbol table's size, known once every object is placed
        self.objects = []  # [flags, class (a value), payload items]
        self.addresses = []
        self.symbols = {}  # the folded name: (its first spelling, the symbol)
        self.maps = {}
        self.size = 0
        self.frame_slots = {}  # a placed frame: its (tag, placed value) pairs in its order

    def add(self, flags, cls, items, data=None):
        offset = self.size
        self.addresses.append(offset)
        length = 12 + (len(data) if data is not None else 4 * len(items))
        self.objects.append((flags, cls, items, data))
        self.size = offset + ((length + ALIGN - 1) // ALIGN) * ALIGN
        return ("object", len(self.objects) - 1)

    def symbol(self, name):
        """One symbol per name ignoring the case of a to z, spelled as first met: the program takes
        two symbols of the ROM for different names without comparing their text."""
        try:
            key = symbol_order(name)
        except UnicodeEncodeError:
            raise NotationError("the symbol %r is not one-byte text" % name)
        if key not in self.symbols:
            data = struct.pack(">I", symbol_hash(name)) + name.encode("latin-1") + b"\0"
            self.symbols[key] = (name, self.add(FLAGS_BINARY, ("ref", SYMBOL_CLASS), None, data))
        return self.symbols[key][1]

    def frame_map(self, tags):
        key = tuple(tags)
        if key not in self.maps:
            flags = MAP_SHARED | (MAP_PROTO if "_proto" in tags else 0)
            items = [("ref", NIL)] + [self.symbol(tag) for tag in tags]
            self.maps[key] = self.add(FLAGS_ARRAY, ("int", flags), items)
        return self.maps[key]

    def place_sorted(self, value):
        """A frame as a 32-bit ref, its slots in symbol order under a map that says it is sorted."""
        if not isinstance(value, Frame):
            raise NotationError("only a frame can be laid out with a sorted map")
        slots = sorted(value.slots, key=lambda slot: (symbol_hash(slot[0]), symbol_order(slot[0])))
        tags = [tag for tag, _ in slots]
        key = ("sorted",) + tuple(tags)
        if key not in self.maps:
            flags = MAP_SHARED | MAP_SORTED | (MAP_PROTO if "_proto" in tags else 0)
            items = [("ref", NIL)] + [self.symbol(tag) for tag in tags]
            self.maps[key] = self.add(FLAGS_ARRAY, ("int", flags), items)
        return self.add_frame(self.maps[key], slots)

    def add_frame(self, the_map, slots):
        values = [self.place(v) for _, v in slots]
        ref = self.add(FLAGS_FRAME, the_map, values)
        self.frame_slots[ref] = [(tag, value) for (tag, _), value in zip(slots, values)]
        return ref

    def place_joined(self, frames):
        """The frames' slots as one frame under a sorted map, each value the one already placed."""
        slots = []
        seen = set()
        for ref in frames:
            for tag, value in self.frame_slots[ref]:
                if symbol_order(tag) in seen:
                    raise NotationError("the slot %s is in more than one of the joined frames" % tag)
                seen.add(symbol_order(tag))
                slots.append((tag, value))
        return self.place_sorted(Frame(slots))

    def place(self, value):
        """The value as a 32-bit ref, placing the objects it needs."""
        if isinstance(value, tuple):
            return value
        if isinstance(value, Symbol):
            return self.symbol(value.name)
        if isinstance(value, Frame):
            tags = [tag for tag, _ in value.slots]
            the_map = self.frame_map(tags)
            return self.add_frame(the_map, value.slots)
        if isinstance(value, Array):
            cls = self.place(value.cls)
            return self.add(FLAGS_ARRAY, cls, [self.place(v) for v in value.elements])
        if isinstance(value, Binary):
            cls = self.place(value.cls)
            return self.add(FLAGS_BINARY, cls, None, value.data)
        raise NotationError("cannot lay out %r" % (value,))

    def word(self, value):
        kind, number = value
        if kind == "object":
            return self.base + self.prefix + self.addresses[number] + 1
        if kind == "int":
            if not -(1 << 29) <= number < (1 << 29):
                raise NotationError("the integer %d does not fit the handheld's 30 bits" % number)
            return (number << 2) & 0xFFFFFFFF
        if kind == "immediate":
            signed = number - (1 << 64) if number >= (1 << 63) else number
            if not -(1 << 31) <= signed < (1 << 31):
                raise NotationError("the immediate %#x does not fit 32 bits" % number)
            return signed & 0xFFFFFFFF
        return number

    def finish(self):
        """Closes the run: the symbol table goes first and every other object moves up after it."""
        hashes = [(symbol_table_hash(name), ref) for _, (name, ref) in sorted(self.symbols.items())]
        self.table = [ref if ref is not None else ("ref", NIL) for ref in symbol_table(hashes)]
        self.prefix = 12 + 4 * len(self.table)

    def run(self):
        out = bytearray()
        out += struct.pack(">III", self.prefix << 8 | FLAGS_ARRAY, 0, NIL)
        out += b"".join(struct.pack(">I", self.word(v)) for v in self.table)
        for (flags, cls, items, data), offset in zip(self.objects, self.addresses):
            assert len(out) == self.prefix + offset
            payload = data if data is not None else b"".join(struct.pack(">I", self.word(v)) for v in items)
            out += struct.pack(">III", (12 + len(payload)) << 8 | flags, 0, self.word(cls))
            out += payload
            out += b"\0" * (-len(out) % ALIGN)
        return bytes(out)


def program_stamp(veltorscript):
    """The build stamp that the program carries after its marker."""
    try:
        with open(veltorscript, "rb") as f:
            image = f.read()
    except OSError as e:
        raise TreeError(veltorscript, None, "cannot be read (%s)" % e.strerror)
    stamps = set(re.findall(re.escape(STAMP_MARKER) + rb"([0-9A-Fa-f]{%d})\0" % STAMP_LENGTH, image))
    if len(stamps) != 1:
        raise TreeError(veltorscript, None, "carries no build stamp")
    return stamps.pop()


def read_product(products, definition, cls, path):
    if products is None:
        raise TreeError("%s:%d" % (definition.path, definition.line), definition.name,
                        "takes the build product %s: give the products directory (--products)" % path)
    try:
        with open(os.path.join(products, path), "rb") as f:
            return Binary(Symbol(cls), f.read())
    except OSError as e:
        raise TreeError("%s:%d" % (definition.path, definition.line), definition.name,
                        "takes the build product %s, which cannot be read (%s)" % (path, e.strerror))


def with_products(value, products, definition):
    """The value with every product placeholder replaced by its binary."""
    if isinstance(value, Symbol) and value.name.startswith(PRODUCT_MARK):
        cls, path = value.name[len(PRODUCT_MARK):].split(" ", 1)
        return read_product(products, definition, cls, path)
    if isinstance(value, Frame):
        return Frame([(tag, with_products(v, products, definition)) for tag, v in value.slots])
    if isinstance(value, Array):
        return Array(value.cls, [with_products(v, products, definition) for v in value.elements])
    return value


def products_in_notation(text, products, definition):
    """The object notation with every product placeholder written as the binary it stands for."""
    def binary(match):
        cls, path = match.group(1).split(" ", 1)
        data = read_product(products, definition, cls, path).data
        return "bytes('%s, \"%s\")" % (cls, data.hex())
    return re.sub(r"'\|" + re.escape(PRODUCT_MARK) + r"([^|]*)\|", binary, text)


def compile_tree(tree, veltorscript, scratch, products=None):
    """The definitions and the objects they compile to."""
    definitions = read_tree(tree)
    records = os.path.join(scratch, "romsrc.records")
    output = os.path.join(scratch, "romsrc.objects")
    write_records(definitions, records)
    results, failures = compile_records(veltorscript, records, output)
    objects = []
    for k, definition in enumerate(definitions):
        where = "%s:%d" % (definition.path, definition.line)
        if k + 1 in failures:
            raise TreeError(where, definition.name, "does not compile (%s)" % failures[k + 1])
        if k + 1 not in results:
            raise TreeError(where, definition.name, "gave no object")
        try:
            objects.append(with_products(NotationReader(results[k + 1]).read_all(), products, definition))
        except NotationError as e:
            raise TreeError(where, definition.name, str(e))
        if PRODUCT_MARK in results[k + 1]:
            results[k + 1] = products_in_notation(results[k + 1], products, definition)
    return definitions, objects, results


def lay_out(definitions, objects):
    """The run and the 32-bit constants of table 0."""
    layout = Layout(RUN_BASE)
    placed = {}
    by_name = {}
    for definition, value in zip(definitions, objects):
        by_name[definition.name.lower()] = definition
        if definition.name.lower() in JOINED_OBJECTS:
            continue
        try:
            if definition.name.lower() in SORTED_MAP_OBJECTS:
                placed[definition.index] = layout.place_sorted(value)
            else:
                placed[definition.index] = layout.place(value)
        except NotationError as e:
            raise TreeError("%s:%d" % (definition.path, definition.line), definition.name, str(e))
    # The joined objects last, once the frames they take their slots from are placed.
    for definition in definitions:
        parts = JOINED_OBJECTS.get(definition.name.lower())
        if parts is None:
            continue
        where = "%s:%d" % (definition.path, definition.line)
        frames = []
        for part in parts:
            other = by_name.get(part)
            if other is None or placed[other.index] not in layout.frame_slots:
                raise TreeError(where, definition.name, "joins %s, which is not a frame of the tree" % part)
            frames.append(placed[other.index])
        try:
            placed[definition.index] = layout.place_joined(frames)
        except NotationError as e:
            raise TreeError(where, definition.name, str(e))
    count = max(placed) + 1 if placed else 0
    layout.finish()
    try:
        run = layout.run()
        constants = [layout.word(placed[k]) if k in placed else NIL for k in range(count)]
    except NotationError as e:
        raise TreeError("(the run)", None, str(e))
    return {index: layout.word(ref) for index, ref in placed.items()}, run, constants


def built_blocks(tree, products):
    """The built blocks of the tree's placed rows ("dictionary-rows.txt": "<ROM address> <name>" lines):
    each row's product dictionaries/<name>.bin, when the build made one, as a block at the row's address
    holding a big-endian length word and the bytes. A block that passes the next row's address stops the
    build. The rows' addresses lie inside the span of today's object run: blocks are found by address
    only among the blocks (never in the run), so they do not collide with objects."""
    path = os.path.join(tree, ROWS_MANIFEST)
    if not os.path.exists(path):
        return []
    rows = []
    with open(path) as f:
        for number, line in enumerate(f, start=1):
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            if len(fields) != 2:
                raise TreeError("%s:%d" % (path, number), None, "is not \"<address> <name>\"")
            rows.append((int(fields[0], 16), fields[1]))
    rows.sort()
    blocks = []
    for k, (address, name) in enumerate(rows):
        product = os.path.join(products, "dictionaries", name + ".bin") if products is not None else None
        if product is None or not os.path.exists(product):
            continue
        with open(product, "rb") as f:
            data = f.read()
        end = address + 4 + len(data)
        if k + 1 < len(rows) and end > rows[k + 1][0]:
            raise TreeError(path, name, "takes %d bytes and passes the next row at %#x" % (len(data), rows[k + 1][0]))
        blocks.append((address, struct.pack(">I", len(data)) + data))
    return blocks


def built_objects_file(run, constants, stamp, blocks=()):
    out = bytearray(FILE_MAGIC)
    out += struct.pack(">IIIII", FILE_VERSION, RUN_BASE, len(run), 0, len(constants))
    out += run
    out += b"".join(struct.pack(">I", c) for c in constants)
    out += struct.pack(">I", len(blocks))
    for address, data in blocks:
        out += struct.pack(">II", address, len(data)) + data + b"\0" * (-len(data) % ALIGN)
    out += struct.pack(">I", 0)  # no moved addresses
    out += struct.pack(">I", len(stamp)) + stamp
    return bytes(out)


def write_atomically(path, data):
    directory = os.path.dirname(os.path.abspath(path))
    fd, scratch = tempfile.mkstemp(dir=directory, prefix=".romsrc-")
    mask = os.umask(0)
    os.umask(mask)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(scratch, 0o666 & ~mask)
        os.replace(scratch, path)
    except BaseException:
        if os.path.exists(scratch):
            os.unlink(scratch)
        raise


def command_build(arguments):
    stamp = program_stamp(arguments.veltorscript)
    with tempfile.TemporaryDirectory(prefix="romsrc-") as scratch:
        definitions, objects, _ = compile_tree(arguments.tree, arguments.veltorscript, scratch, arguments.products)
    _, run, constants = lay_out(definitions, objects)
    blocks = built_blocks(arguments.tree, arguments.products)
    write_atomically(arguments.output, built_objects_file(run, constants, stamp, blocks))
    return 0


def command_records(arguments):
    """The tree's functions, each labelled with the ROM reference by which the built file holds it:
    the round trip finds the ROM's object from the label as from any ROM reference."""
    with tempfile.TemporaryDirectory(prefix="romsrc-") as scratch:
        definitions, objects, _ = compile_tree(arguments.tree, arguments.veltorscript, scratch, arguments.products)
    refs, _, _ = lay_out(definitions, objects)
    functions = []
    for definition, value in zip(definitions, objects):
        if isinstance(value, Frame) and value.slots and value.slots[0] == ("class", ("immediate", 0x32)):
            functions.append((definition, refs[definition.index]))
    with open(arguments.output, "w", encoding="utf-8") as f:
        for definition, address in functions:
            f.write("@@ %#x\n%s@@end\n" % (address, definition.text))
    return 0


def record_number(definitions, definition):
    """The definition's record number (its place in the tree, from 1)."""
    return definitions.index(definition) + 1


def command_check(arguments):
    """Compiles every definition and prints a clone of the built file's object; both must agree."""
    failed = 0
    with tempfile.TemporaryDirectory(prefix="romsrc-") as scratch:
        definitions, _, expected = compile_tree(arguments.tree, arguments.veltorscript, scratch, arguments.products)
        records = os.path.join(scratch, "built.records")
        output = os.path.join(scratch, "built.objects")
        # A clone of a symbol is the symbol's magic pointer itself; the symbol of its name prints as
        # the source's does.
        write_records(definitions, records,
                      text=lambda d: ('Intern("" & @%d)\n' if expected[record_number(definitions, d)].startswith("'")
                                      else "Clone(@%d)\n") % d.index)
        results, failures = compile_records(arguments.veltorscript, records, output, arguments.objects)
    for k, definition in enumerate(definitions):
        # A joined object has no source of its own to print as (interpreter_tests checks its slots).
        if definition.name.lower() in JOINED_OBJECTS:
            continue
        got = results.get(k + 1, "FAIL %s" % failures.get(k + 1, "(nothing)"))
        if got != expected[k + 1]:
            print("%s: %s prints as\n  %s\nnot as its source says:\n  %s" %
                  (definition.path, definition.name, got, expected[k + 1]), file=sys.stderr)
            failed += 1
    checked = [d for d in definitions if d.name.lower() not in JOINED_OBJECTS]
    print("%d of %d objects print back as their source says" % (len(checked) - failed, len(checked)))
    return 1 if failed else 0


def self_contained(definitions, name):
    """The source of the named definition with every object it reaches by name written out in place,
    in parentheses: an expression that compiles without ROM objects. An object that reaches itself
    cannot be written out."""
    by_name = {d.name.lower(): d for d in definitions}

    def expand(key, chain):
        definition = by_name.get(key)
        if definition is None:
            raise TreeError(MANIFEST, name, "is not defined in the tree")
        if key in chain:
            raise TreeError("%s:%d" % (definition.path, definition.line), definition.name,
                            "reaches itself through %s and cannot be compiled without ROM objects"
                            % " -> ".join(chain + [key]))
        saved = definition.text
        definition.text = definition.source
        try:
            return resolve_names(definition, by_name,
                                 lambda other: "(%s)" % expand(other.lower(), chain + [key]).rstrip())
        finally:
            definition.text = saved

    return expand(name.lower(), [])


WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
SLOT_NAME = re.compile(r"\s*(?:([A-Za-z_][A-Za-z0-9_]*)|\|((?:[^|\\]|\\.)*)\|)\s*:(?![=:])")


def frame_slot_texts(definition):
    """The slots of a definition that is one frame constructor, "{name: value, ...}", as (name, value
    text) pairs in their order: each value ends at the comma that is outside every bracket and every
    begin ... end. Strings, comments, characters and names between bars are passed over as
    resolve_names passes over them."""
    text = definition.text.strip()
    where = "%s:%d" % (definition.path, definition.line)
    if not text.startswith("{") or not text.endswith("}"):
        raise TreeError(where, definition.name, "is not one frame constructor")
    body = text[1:-1]
    pieces = []
    depth = 0
    start = 0
    at = 0
    while at < len(body):
        c = body[at]
        end = passed_over_end(body, at)
        if end is None:
            end = at + 1
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
            elif WORD.match(body, at):
                word = WORD.match(body, at).group(0)
                end = at + len(word)
                if word.lower() == "begin":
                    depth += 1
                elif word.lower() == "end":
                    depth -= 1
            elif c == "," and depth == 0:
                pieces.append(body[start:at])
                start = end
        at = end
    if depth != 0:
        raise TreeError(where, definition.name, "has unbalanced brackets or begin ... end")
    pieces.append(body[start:])
    slots = []
    for piece in pieces:
        # Comments before a slot's name belong to no slot.
        while True:
            piece = piece.lstrip()
            if piece.startswith("//"):
                end = piece.find("\n")
                piece = "" if end < 0 else piece[end + 1:]
            elif piece.startswith("/*"):
                end = piece.find("*/", 2)
                piece = "" if end < 0 else piece[end + 2:]
            else:
                break
        if not piece:
            continue
        match = SLOT_NAME.match(piece)
        if match is None:
            raise TreeError(where, definition.name, "has a slot without a name: %r" % piece.strip()[:40])
        name = match.group(1) or re.sub(r"\\(.)", r"\1", match.group(2))
        slots.append((name, piece[match.end():].strip()))
    return slots


def self_contained_slots(definitions, name):
    """The named frame constructor's slots, each value's source with every object it reaches written
    out in place (as self_contained writes them), in the frame's order."""
    by_name = {d.name.lower(): d for d in definitions}
    definition = by_name.get(name.lower())
    if definition is None:
        raise TreeError(MANIFEST, name, "is not defined in the tree")
    saved = definition.text
    definition.text = definition.source
    try:
        slots = frame_slot_texts(definition)
    finally:
        definition.text = saved
    result = []
    for slot, value in slots:
        # The slot's value as a definition of its own, named so that no tree object has its name.
        piece = Definition("%s.|%s|" % (definition.name, slot), definition.path, definition.line, value)
        piece.source = value
        result.append((slot, self_contained(definitions + [piece], piece.name)))
    return result


def c_string(text):
    """text as a C++ string literal, one source line per line of text."""
    lines = []
    for line in text.splitlines(True):
        escaped = []
        for c in line:
            if c == "\\" or c == '"':
                escaped.append("\\" + c)
            elif c == "\n":
                escaped.append("\\n")
            elif c == "\t" or 0x20 <= ord(c) < 0x7F:
                escaped.append(c)
            else:
                raise NotationError("the character %r is not plain ASCII" % c)
        lines.append('"%s"' % "".join(escaped))
    return "\n     ".join(lines) if lines else '""'


def command_embed(arguments):
    """The named objects' sources as a C++ table for the program to compile without ROM objects."""
    definitions = read_tree(arguments.tree)
    rows = []
    for name in arguments.names:
        try:
            rows.append('    {"%s",\n     %s},\n' % (name, c_string(self_contained(definitions, name))))
        except NotationError as e:
            raise TreeError(arguments.tree, name, str(e))
    slot_rows = []
    if arguments.slots:
        try:
            for slot, value in self_contained_slots(definitions, arguments.slots):
                slot_rows.append('    {%s,\n     %s},\n' % (c_string(slot), c_string(value)))
        except NotationError as e:
            raise TreeError(arguments.tree, arguments.slots, str(e))
    text = ("// Generated by tools/veltor-rom/analysis/romsrc.py from the ROM source tree at build time: the\n"
            "// sources of the tree's objects that the program compiles when it runs without ROM objects.\n"
            "#include \"interpreter/ScriptSourceBuiltins.h\"\n\n"
            "const ScriptFunctionEntry gROMTreeSources[] = {\n%s    {nullptr, nullptr},\n};\n\n"
            "const ScriptFunctionEntry gROMTreeSlotSources[] = {\n%s    {nullptr, nullptr},\n};\n"
            % ("".join(rows), "".join(slot_rows)))
    write_atomically(arguments.output, text.encode("ascii"))
    return 0


def main(argv):
    parser = argparse.ArgumentParser(prog="romsrc.py", description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    build = commands.add_parser("build", help="build the tree into a built-objects file")
    build.add_argument("tree")
    build.add_argument("--relayout", action="store_true", help="lay the objects out afresh (the only layout)")
    build.add_argument("-o", dest="output", required=True)
    build.add_argument("--veltorscript", required=True)
    build.add_argument("--products", help="the directory of the build products that the tree names")
    records = commands.add_parser("records", help="write the tree's functions as a records file")
    records.add_argument("tree")
    records.add_argument("-o", dest="output", required=True)
    records.add_argument("--veltorscript", required=True)
    records.add_argument("--products", help="the directory of the build products that the tree names")
    check = commands.add_parser("check", help="check a built file against the tree")
    check.add_argument("tree")
    check.add_argument("--objects", required=True)
    check.add_argument("--veltorscript", required=True)
    check.add_argument("--products", help="the directory of the build products that the tree names")
    embed = commands.add_parser("embed", help="write named objects' sources as a C++ table")
    embed.add_argument("tree")
    embed.add_argument("-o", dest="output", required=True)
    embed.add_argument("--slots", help="a frame constructor whose slots are also written one by one")
    embed.add_argument("names", nargs="+")
    arguments = parser.parse_args(argv)
    handlers = {"build": command_build, "records": command_records, "check": command_check,
                "embed": command_embed}
    try:
        return handlers[arguments.command](arguments)
    except TreeError as e:
        print("romsrc.py: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

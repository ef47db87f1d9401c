#!/usr/bin/env python3
"""Assembles the cursive recognizer's post-processing rules from a readable source into the rules
binary that the ROM's charsetinforesources holds as PPDMain.

Usage: rules.py <source> <output file>

Source, one statement a line ('#' starts a comment):
  constant NAME VALUE            a signed 16-bit entry of the constants table
  weight NAME VALUE              a signed 16-bit entry of the weights table
  rule L V [N W]                 a rule for letter L (a character, or a code) in prototype variant V;
                                 with N and W, for L next to letter N in variant W, else L's own rule
  queue WEIGHT [TIMES]           a queue of the rule, weighted by the weights-table entry WEIGHT; with
                                 TIMES, the same queue that many times over (each queue's value is
                                 floored at 16 times the rule's queue count, so a check weighs more
                                 when it is asked more than once)
  push N                         push a number (the shortest of the byte, 16-bit and 32-bit forms)
  const NAME                     push a constants-table entry
  op NAME                        add sub mul div pow neg less greater equals
  call F                         call a calculator function by name or index
  xr K S                         the xr of slot K of a letter's list, by selector S
Instructions belong to the queue above them; a rule holds at most five queues.

Binary (all numbers big-endian): a 4-byte header of zeros, then the data: bytes 0-11 zero, 12-13 the
number of constants, 14-15 zero; at 16 the root record: 12 zero bytes, the constants table's offset
from the root, a 256-bit character bitmap (bit 0 the most significant bit of the first byte) and an
offset per set bit; each character record: 4 zero bytes, a 32-bit variant bitmap and its offsets; each
variant record: 4 zero bytes, a 256-bit connection bitmap, the own-rule mark, the offsets of the
connection records and then the own rule; each connection record: 4 zero bytes, the neighbour
variants' bitmap and the offsets of the rules; each rule: its queue count, ten 16-bit queue lengths,
five 16-bit weight indices and the queues. Every offset counts from the record that holds it; each
record's children follow it. The constants table follows the tree, the weights table follows it.
The same source always gives the same bytes.
"""

import struct
import sys

OPERATORS = {"add": 0, "sub": 1, "mul": 2, "div": 3, "pow": 4, "neg": 5, "less": 6, "greater": 7, "equals": 8}
FUNCTIONS = """CalculateAbs CalculateCurvature CalculateDistanceFromXrToLine CalculateIBeg CalculateXBeg
CalculateYBeg CalculateIEnd CalculateXEnd CalculateYEnd CalculateCurvatureOnPoints CalculateXi CalculateYi
CalculateILeftPointXr Calculate1stPointIndex CalculateLastPointIndex vy3 vy4 vy5 vy6
RetOneIfLettersCompeteForXRs ReturnOneIfLanguagePresent CalculateIRightPointXr CalculateIUpPointXr
CalculateIDownPointXr CalculateDFromPointToLine CalculateIBeakBetweenPoints CalculateIBeakOnXR
CalculateSimplicityLine CalculateIfFirstChar CalculateIfLastChar CalculateMin CalculateMax
CalculateNXrInterXr CheckAfterNextBreak CheckBeforeNextBreak CalculateNStrongXrInterXr
CalculateILeftPointOnTrack CalculateIRightPointOnTrack CalculateIUpPointOnTrack CalculateIDownPointOnTrack
CalculateHeightXR CalculateBoolLessThan CalculateDistBetweenXr CalculateDist8BetwIPts CalculateIfStrongElem
CalculateLetterXLeft CalculateLetterXRight CalculateLetterYTop CalculateLetterYBottom CalculateXrToXrSlope
CalculateClosedSquare CalculateTriangleSquare CalculateXofXrTop CalculateXofXrBottom CalculateYofXrLeft
CalculateYofXrRight CalculateIfXrIsPresent SetInternalVariable GetInternalVariable CalculateMostFarPt
CalculateIfXrIDEqual CalculateBDShapeTip ReturnZeroIfDoubleSkip CalculateClosestByY CalculateIfIsXrIDInLetter
CalculateBaselineMedian ChangePPDLetter CalculateBaselineDown SameAsFrom_but_Fatal XrIfItExists_NULL_Otherwise
SelfCrossingOfMinSquare IsNextLetterOneOfThese IsPrevLetterOneOfThese MaxWidthInFork""".split()
assert len(FUNCTIONS) == 74
MAX_QUEUES = 5


class SourceError(Exception):
    pass


def letter_code(text):
    if len(text) == 1:
        return ord(text)
    return int(text, 0)


def number(text, low, high, what):
    value = int(text, 0)
    if not low <= value <= high:
        raise SourceError("%s %d outside %d..%d" % (what, value, low, high))
    return value


def parse(lines):
    constants, weights, rules = {}, {}, []
    rule = None
    queue = None
    for n, raw in enumerate(lines, start=1):
        line = raw.split("#", 1)[0].split()
        if not line:
            continue
        word, args = line[0], line[1:]
        try:
            if word in ("constant", "weight"):
                table = constants if word == "constant" else weights
                if len(args) != 2 or args[0] in table:
                    raise SourceError("a %s needs a new name and a value" % word)
                table[args[0]] = (len(table), number(args[1], -32768, 32767, word))
            elif word == "rule":
                if len(args) not in (2, 4):
                    raise SourceError("a rule names a letter and a variant, and maybe a neighbour and its variant")
                key = (letter_code(args[0]), number(args[1], 0, 31, "variant"))
                neighbour = None if len(args) == 2 else (letter_code(args[2]), number(args[3], 0, 31, "variant"))
                rule = {"key": key, "neighbour": neighbour, "queues": []}
                rules.append(rule)
                queue = None
            elif word == "queue":
                if rule is None or len(args) not in (1, 2):
                    raise SourceError("a queue belongs to a rule and names its weight")
                times = number(args[1], 1, MAX_QUEUES, "times") if len(args) == 2 else 1
                if len(rule["queues"]) + times > MAX_QUEUES:
                    raise SourceError("a rule holds at most five queues")
                # The repeats share one code buffer, so the instructions below reach all of them.
                queue = {"weight": args[0], "code": bytearray()}
                rule["queues"].extend([queue] * times)
            else:
                if queue is None:
                    raise SourceError("an instruction belongs to a queue")
                queue["code"] += instruction(word, args, constants)
        except (SourceError, ValueError) as e:
            raise SourceError("line %d: %s" % (n, e))
    for r in rules:
        for q in r["queues"]:
            if q["weight"] not in weights:
                raise SourceError("no weight named %s" % q["weight"])
    return constants, weights, rules


def instruction(word, args, constants):
    if word == "push" and len(args) == 1:
        v = int(args[0], 0)
        if 0 <= v <= 255:
            return bytes([11, v])
        if 0 <= v <= 65535:
            return bytes([10]) + struct.pack(">H", v)
        return bytes([9]) + struct.pack(">i", number(args[0], -2**31, 2**31 - 1, "number"))
    if word == "const" and len(args) == 1:
        if args[0] not in constants:
            raise SourceError("no constant named %s" % args[0])
        return bytes([16, 4]) + struct.pack(">h", constants[args[0]][0])
    if word == "op" and len(args) == 1 and args[0] in OPERATORS:
        return bytes([12, OPERATORS[args[0]]])
    if word == "call" and len(args) == 1:
        index = FUNCTIONS.index(args[0]) if args[0] in FUNCTIONS else number(args[0], 0, 73, "function")
        return bytes([14, index])
    if word == "xr" and len(args) == 2:
        return bytes([15, number(args[0], 0, 255, "slot"), number(args[1], 0, 255, "selector")])
    raise SourceError("not an instruction: %s %s" % (word, " ".join(args)))


def bitmap(keys, bits):
    out = bytearray(bits // 8)
    for k in keys:
        out[k // 8] |= 0x80 >> (k % 8)
    return bytes(out)


def with_children(head, children):
    """A record: its head bytes with room for the children's offsets filled in, then the children."""
    offsets = []
    at = len(head) + 4 * len(children)
    for child in children:
        offsets.append(at)
        at += len(child)
    return head + b"".join(struct.pack(">I", o) for o in offsets), children


def rule_bytes(rule, weights):
    queues = rule["queues"]
    out = bytearray(struct.pack(">H", len(queues)))
    lengths = [len(q["code"]) for q in queues] + [0] * (10 - len(queues))
    indices = [weights[q["weight"]][0] for q in queues] + [0] * (5 - len(queues))
    out += b"".join(struct.pack(">H", v) for v in lengths)
    out += b"".join(struct.pack(">H", v) for v in indices)
    for q in queues:
        out += q["code"]
    return bytes(out)


def assemble(constants, weights, rules):
    tree = {}
    for r in rules:
        letter, variant = r["key"]
        slot = tree.setdefault(letter, {}).setdefault(variant, {"own": None, "connections": {}})
        if r["neighbour"] is None:
            if slot["own"] is not None:
                raise SourceError("two own rules for %r variant %d" % (chr(letter), variant))
            slot["own"] = r
        else:
            c, w = r["neighbour"]
            if w in slot["connections"].setdefault(c, {}):
                raise SourceError("two rules for %r variant %d next to %r variant %d" % (chr(letter), variant, chr(c), w))
            slot["connections"][c][w] = r

    def join(record):
        head, children = record
        return head + b"".join(children)

    def connection(rules_by_variant):
        head = bytes(4) + bitmap(rules_by_variant, 32)
        return join(with_children(head, [rule_bytes(rules_by_variant[w], weights) for w in sorted(rules_by_variant)]))

    def variant(slot):
        connections = slot["connections"]
        own = rule_bytes(slot["own"], weights) if slot["own"] is not None else b""
        head = bytes(4) + bitmap(connections, 256) + struct.pack(">I", 1 if own else 0)
        children = [connection(connections[c]) for c in sorted(connections)]
        # The own rule stands right after the offsets, before the connection records.
        offsets = []
        at = len(head) + 4 * len(children) + len(own)
        for child in children:
            offsets.append(at)
            at += len(child)
        return head + b"".join(struct.pack(">I", o) for o in offsets) + own + b"".join(children)

    def character(variants):
        head = bytes(4) + bitmap(variants, 32)
        return join(with_children(head, [variant(variants[v]) for v in sorted(variants)]))

    root_head = bytes(12) + bytes(4) + bitmap(tree, 256)
    root = bytearray(join(with_children(root_head, [character(tree[c]) for c in sorted(tree)])))
    struct.pack_into(">I", root, 12, len(root))
    tables = b"".join(struct.pack(">h", v) for _, v in sorted(constants.values()))
    tables += b"".join(struct.pack(">h", v) for _, v in sorted(weights.values()))
    data = bytes(12) + struct.pack(">H", len(constants)) + bytes(2) + bytes(root) + tables
    return bytes(4) + data


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as f:
            binary = assemble(*parse(f.read().splitlines()))
    except SourceError as e:
        sys.stderr.write("rules.py: %s: %s\n" % (argv[1], e))
        return 1
    with open(argv[2], "wb") as f:
        f.write(binary)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

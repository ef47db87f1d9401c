#!/usr/bin/env python3
"""Writes the print recognizer's computed tables as a C++ source file.

  print-tables.py OUTPUT_FILE

The tables follow from their rules (Python's math module calls the host's C library, as the tests
that check every entry do) and from the host's Unicode data (Python's unicodedata module):

  ArProbEncodeLu2   1024 x int16   entry p = floor(-500 ln(p / 65536)), entry 0 = 32766
  ArProbEncodeLu1    512 x int16   entry i = floor(-500 ln(128 i / 65536)), entry 0 = 32766
  ArProbDecodeLu    1024 x uint32  entry i = floor(65536 exp(-8 i / 500))
  ArSigLu            355 x int32   entry i = floor(65536 / (1 + exp(-i / 32)))
  ArSigSlopeLu       355 x int32   entry i = ArSigLu[i + 1] - ArSigLu[i], entry 354 = 1
  QSigLu             360 x uint8   entry i = min(255, floor(256 / (1 + exp(-(64 i + 32) / 4096)))), the
                                   network's byte sigmoid
  tesCapHackCaseFlags, tesCapHackAltCase1, tesCapHackAltCase2
                     256 x uint8   the case tables of the system encoding (bytes widen to U+0000 to
                                   U+00FF): 1 upper-case letter, 2 lower-case letter, 4 digit; each
                                   letter's case partner; the plain capital of an accented small vowel,
                                   of small n with tilde and of small y with diaeresis

The output depends only on the interpreter that runs this.
"""
import math
import sys
import unicodedata

IMPOSSIBLE = 32766
VOWELS = "aeiou"


def prob_encode_lu2():
    return [IMPOSSIBLE] + [math.floor(-500.0 * math.log(p / 65536.0)) for p in range(1, 1024)]


def prob_encode_lu1():
    return [IMPOSSIBLE] + [math.floor(-500.0 * math.log(128.0 * i / 65536.0)) for i in range(1, 512)]


def prob_decode_lu():
    return [math.floor(65536.0 * math.exp(-8.0 * i / 500.0)) for i in range(1024)]


def sig_lu():
    return [math.floor(65536.0 / (1.0 + math.exp(-i / 32.0))) for i in range(355)]


def q_sig_lu():
    return [min(255, math.floor(256.0 / (1.0 + math.exp(-(64.0 * i + 32.0) / 4096.0)))) for i in range(360)]


def sig_slope_lu(sig):
    return [sig[i + 1] - sig[i] for i in range(354)] + [1]


def base_letter(c):
    """The letter without its marks, or None when c has none to remove."""
    d = "".join(ch for ch in unicodedata.normalize("NFD", c) if not unicodedata.category(ch).startswith("M"))
    return d if len(d) == 1 and d != c else None


def is_latin(c):
    return unicodedata.name(c, "").startswith("LATIN ")


def case_tables():
    flags = bytearray(256)
    alt1 = bytearray(256)
    alt2 = bytearray(256)
    for b in range(256):
        c = chr(b)
        category = unicodedata.category(c)
        if category == "Lu" and is_latin(c):
            flags[b] = 1
        elif category == "Ll" and is_latin(c):
            flags[b] = 2
        elif "0" <= c <= "9":
            flags[b] = 4
        if flags[b] in (1, 2):
            partner = c.lower() if flags[b] == 1 else c.upper()
            if len(partner) == 1 and partner != c and ord(partner) < 256:
                alt1[b] = ord(partner)
        if flags[b] == 2:
            base = base_letter(c)
            if base is not None and (base in VOWELS or c in ("\u00f1", "\u00ff")):
                alt2[b] = ord(base.upper())
    return flags, alt1, alt2


def array(kind, name, values, per_line=16):
    lines = ["extern const %s %s[%d];" % (kind, name, len(values)),
             "constinit const %s %s[%d] = {" % (kind, name, len(values))]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: print-tables.py OUTPUT_FILE\n")
        return 2
    sig = sig_lu()
    flags, alt1, alt2 = case_tables()
    text = ("// Written by tools/print-tables/print-tables.py: the print recognizer's cost, sigmoid and case\n"
            "// tables, computed from their rules. Do not edit.\n"
            "#include <cstdint>\n\n")
    text += array("int16_t", "ArProbEncodeLu2", prob_encode_lu2())
    text += array("int16_t", "ArProbEncodeLu1", prob_encode_lu1())
    text += array("uint32_t", "ArProbDecodeLu", prob_decode_lu())
    text += array("int32_t", "ArSigLu", sig)
    text += array("int32_t", "ArSigSlopeLu", sig_slope_lu(sig))
    text += array("uint8_t", "QSigLu", q_sig_lu())
    text += array("uint8_t", "tesCapHackCaseFlags", list(flags))
    text += array("uint8_t", "tesCapHackAltCase1", list(alt1))
    text += array("uint8_t", "tesCapHackAltCase2", list(alt2))
    with open(argv[1], "w") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Writes the data of the ROM's dictionary rows from Debian's word lists, one file per row, each a trie
in the dictionary format (see recognition/dictionaries/TrieFormat.h) made by a one-pass writer.

Usage: dictionary-rows.py <rows manifest> <output directory> [--words-only <row name> <file>]

The manifest (romsrc/dictionary-rows.txt) gives each row's ROM address and name; a row's data must fit
in the gap to the next row's address less the 4-byte length word, so a word list takes its words tier
by tier (wamerican-small, then wamerican, then wamerican-large) while they fit. Words are kept when they
are made of the letters A-Z and a-z only; a word is stored in small letters, and its attribute byte
says how it was written (128 a capital first letter, 64 all capitals) and its frequency tier in the low
bits (1 the small list, 2 the middle one, 3 the large one). A word written both ways keeps the small
form's attribute.

The assistant's phrase dictionary (row 2) takes its words from romsrc/assistant.vs. The lexical rows
(dates, times, numbers, money, telephone numbers, identifiers) are list dictionaries written from the
patterns below; the lexicons of locale bundles that no row holds (Canadian French times and dates, and
the dates read day first of the United Kingdom and Australia) are written beside the rows under their
own names. The symbol rows (1 and the Swedish 126) are tries of single marks.

Sources: /usr/share/dict/american-english-small, american-english, american-english-large (wamerican-
small, wamerican, wamerican-large), british-english (wbritish), /usr/share/iso-codes/json/iso_3166-1.json
and iso_3166-2.json (iso-codes); the short lists below. The same sources always give the same bytes.

With --words-only the words of one row are written, one a line, instead (for the peer tests).
"""

import json
import os
import re
import sys

DICT = "/usr/share/dict"
ISO = "/usr/share/iso-codes/json"
TIERS = ["american-english-small", "american-english", "american-english-large"]
LAST_ROW_ROOM = 0x1000

MAGIC = 0x61
TRIE8 = 7
MODIFIABLE = 0x08
CAPITAL = 128
ALL_CAPITALS = 64

HONORIFICS = "Dr Mr Mrs Ms Miss Mx Prof Rev Sir Dame Lord Lady Hon Capt Col Gen Lt Sgt Fr Sr Jr Esq".split()
PREFIXES = ("anti auto bi co counter de dis en ex extra hyper il im in inter ir macro micro mid mini mis "
            "multi non over post pre pro re semi sub super trans tri ultra un under").split()
SUFFIXES = ("able ible al ial ed en er est ful ic ing ion tion ation ition ity ty ive ative itive less ly "
            "ment ness ous eous ious s es y").split()
DAYS_MONTHS = ("Sunday Monday Tuesday Wednesday Thursday Friday Saturday Sun Mon Tue Wed Thu Fri Sat "
               "January February March April May June July August September October November December "
               "Jan Feb Mar Apr Jun Jul Aug Sep Sept Oct Nov Dec today tomorrow yesterday").split()
FIRST_NAMES = ("Adam Alice Amy Andrew Anna Anne Barbara Ben Betty Bill Bob Carol Charles Chris Daniel David "
               "Diane Donna Edward Elizabeth Emily Emma Eric Frank George Grace Helen Henry Jack James Jane "
               "Jennifer Jim John Joseph Karen Kate Laura Linda Lisa Margaret Maria Mark Mary Michael Nancy "
               "Paul Peter Rachel Richard Robert Ruth Sam Sarah Steve Susan Thomas Tom William").split()
ADDRESS = ("Street St Avenue Ave Road Rd Boulevard Blvd Lane Ln Drive Dr Court Ct Place Pl Square Sq "
           "Suite Ste Apartment Apt Building Bldg Floor Fl Box North South East West").split()
CITIES = ("Atlanta Austin Baltimore Boston Buffalo Charlotte Chicago Cincinnati Cleveland Columbus Dallas "
          "Denver Detroit Houston Indianapolis Jacksonville Memphis Miami Milwaukee Minneapolis Nashville "
          "Oakland Omaha Philadelphia Phoenix Pittsburgh Portland Sacramento Seattle Tucson London Paris "
          "Berlin Madrid Rome Tokyo Sydney Toronto Vancouver Montreal Dublin Amsterdam Stockholm").split()
SPELLCHECK_IGNORE = "a an the of to in and or".split()


def readable_words(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [w.strip() for w in f if w.strip().isascii() and w.strip().isalpha()]
    except OSError:
        return []


def attributed(word_tiers):
    """{small-letter word: attribute} from (word as written, tier) pairs: the lowest tier wins, and a
    small-letter spelling clears the capital flags."""
    table = {}
    for word, tier in word_tiers:
        key = word.lower()
        flags = 0
        if word[0].isupper():
            flags = CAPITAL | (ALL_CAPITALS if len(word) > 1 and word.isupper() else 0)
        old = table.get(key)
        if old is None:
            table[key] = (flags, tier)
        else:
            old_flags, old_tier = old
            # 0 (small letters) before 128 (a capital) before 192 (all capitals).
            table[key] = (min(old_flags, flags), min(old_tier, tier))
    return {w: flags | tier for w, (flags, tier) in table.items()}


def trie_bytes(words):
    """The bytes of a type-7 trie with 1-byte attributes over {word bytes: attribute}, written in one
    pass over the sorted words: each node is its symbol, flag, right-pointer extension, attribute and
    then its children, the right pointer being the length of the children."""
    items = sorted((w.encode("latin-1"), a) for w, a in words.items())

    def level(start, end, depth):
        # The nodes of words[start:end], which share their first `depth` symbols, at that depth.
        out = bytearray()
        i = start
        groups = []
        while i < end:
            symbol = items[i][0][depth]
            j = i
            while j < end and items[j][0][depth] == symbol:
                j += 1
            groups.append((symbol, i, j))
            i = j
        for n, (symbol, i, j) in enumerate(groups):
            ends = len(items[i][0]) == depth + 1
            first_child = i + 1 if ends else i
            children = level(first_child, j, depth + 1) if first_child < j else b""
            last = n == len(groups) - 1
            pointer = len(children)
            flag = (0x20 if not children else 0) | (0x10 if ends else 0)
            if last:
                extension = b""
            elif pointer <= 0xF:
                flag |= 0x40 | pointer
                extension = b""
            elif pointer <= 0xFFF:
                flag |= 0x80 | (pointer >> 8)
                extension = bytes([pointer & 0xFF])
            else:
                if pointer > 0x0FFFFFFF:
                    raise ValueError("a trie node's descendants pass 2^28 bytes")
                flag |= 0xC0 | (pointer >> 24)
                extension = pointer.to_bytes(4, "big")[1:]
            out.append(symbol)
            out.append(flag)
            out += extension
            if ends:
                out.append(items[i][1] & 0xFF)
            out += children
        return bytes(out)

    return bytes([MAGIC, TRIE8 | 1 << 4]) + level(0, len(items), 0)


# The assistant's phrase dictionary (row 2) holds the words of the ROM source's `romphrasallexicon`,
# each with the index of its element as its attribute: the one source of both the array and the words.
ASSISTANT_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "romsrc", "assistant.vs")
LEXICON_LINE = re.compile(r'^\s*\[[^\]]*\],?\s*//\s*words:((?:\s*"[a-z]+(?: [a-z]+)*")+)\s*$')


def phrase_lexicon(path=ASSISTANT_SOURCE):
    """{phrase: element index} from the lines of `romphrasallexicon` in the assistant's ROM source."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith("romphrasallexicon :=")), None)
    if start is None:
        raise ValueError(path + ": no romphrasallexicon")
    words = {}
    index = 0
    for line in lines[start + 1:]:
        if line.strip() == "];":
            break
        match = LEXICON_LINE.match(line)
        if match is None:
            raise ValueError(path + ": not a lexicon line: " + line)
        for word in re.findall(r'"([^"]*)"', match.group(1)):
            if word in words:
                raise ValueError(path + ": the word %r appears twice" % word)
            words[word] = index
        index += 1
    else:
        raise ValueError(path + ": romphrasallexicon does not end")
    if index > 256:
        raise ValueError(path + ": more lexicon elements than a 1-byte attribute holds")
    return words


_TIERED = []


def tiered_words():
    if _TIERED:
        return _TIERED
    pairs = _TIERED
    for tier, name in enumerate(TIERS, start=1):
        pairs += [(w, tier) for w in readable_words(os.path.join(DICT, name))]
    return pairs


def fitted(word_tiers, room):
    """The trie of the most tiers whose words fit in room bytes."""
    best = None
    for top in range(1, len(TIERS) + 1):
        data = trie_bytes(attributed([(w, t) for w, t in word_tiers if t <= top]))
        if len(data) > room:
            break
        best = data
    if best is None:
        # Not even the first tier fits: its words from the start of the alphabet while they fit.
        best = short(sorted({w for w, t in word_tiers if t == 1}, key=lambda w: (w.lower(), w)), room)
    return best


def country_names():
    with open(os.path.join(ISO, "iso_3166-1.json"), encoding="utf-8") as f:
        names = [c.get("common_name", c["name"]) for c in json.load(f)["3166-1"]]
    return [w for n in names for w in n.replace(",", " ").split() if w.isascii() and w.isalpha()]


def names_first(words):
    """The words that are not common words (a word wamerican-small writes in small letters) first, in
    their order, then the common ones, shortest first: a row cut to its gap keeps every name
    ("Zimbabwe") before the words that the word lists hold anyway ("and", "islands", "territory")."""
    common = {w for w, t in tiered_words() if t == 1 and w.islower()}
    return ([w for w in words if w.lower() not in common] +
            sorted((w for w in words if w.lower() in common), key=len))


def state_names():
    with open(os.path.join(ISO, "iso_3166-2.json"), encoding="utf-8") as f:
        rows = json.load(f)["3166-2"]
    names = [r["name"] for r in rows if r["code"].startswith("US-") or r["code"].startswith("CA-")]
    return [w for n in names for w in n.split() if w.isascii() and w.isalpha()]


def short(words, room):
    """The trie of the longest beginning of the list (in its order) that fits in room bytes."""
    low, high = 0, len(words)
    while low < high:
        middle = (low + high + 1) // 2
        if len(trie_bytes(attributed([(w, 1) for w in words[:middle]]))) <= room:
            low = middle
        else:
            high = middle - 1
    return trie_bytes(attributed([(w, 1) for w in words[:low]]))


def row_words(name, room):
    """The trie of a row by its name, or None for rows this tool does not make."""
    tiers = tiered_words()
    if name in ("gEnum80sh_words", "gEnum80us_words", "gEnum80loc_words"):
        return fitted(tiers, room)
    if name == "gEnum81sh_common_freq_fwd":
        return fitted([(w, t) for w, t in tiers if t == 1], room)
    if name == "gEnum81IAWordList":
        return trie_bytes(phrase_lexicon())
    table = {
        "gEnum80Letters": [chr(c) for c in range(ord("a"), ord("z") + 1)],
        "gEnum80DaysMonths": DAYS_MONTHS,
        "gEnum80sh_first": FIRST_NAMES,
        "gEnum80sh_honorific": HONORIFICS,
        "gEnum81sh_address": ADDRESS,
        "gEnum80sh_city": CITIES,
        "gEnum80sh_country": names_first(country_names()),
        "gEnum80sh_state": state_names(),
        "gEnum80suffixes": SUFFIXES,
        "gEnum80prefixes": PREFIXES,
        "gEnum80spellcheck_ignore": SPELLCHECK_IGNORE,
    }
    if name in LEXICONS:
        return LEXICONS[name]()
    if name in SYMBOL_ROWS:
        return trie_bytes({symbol: 1 for symbol in SYMBOL_ROWS[name]})
    if name == "gEnum80Empty":
        return bytes([MAGIC, TRIE8 | 1 << 4])
    if name in table:
        return short(table[name], room)
    return None


# ---- Lexicons: list dictionaries (type 1, 1-byte attributes) whose nodes accept a class of characters.
# A lexicon is given as states, each a list of transitions (characters, attribute, next state or None);
# a state's transitions become one sibling list and a node's children are its next state's list, so
# states may be shared and loop. A node ends a word unless its transition carries a fourth element
# False (a separator that must be followed by more). The attribute tells the date and number
# parsers what to do with the character (bits 7-6: 1 append it, 2 convert what was gathered, 3 convert
# then append; bits 5-0 the kind of the element gathered).

LIST8 = 1
APPEND, CONVERT, CONVERT_APPEND = 1, 2, 3
YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MORNING, EVENING = 5, 6, 7, 9, 10, 11, 12, 13
INTEGER, DECIMAL, MINUS, FIRST_MONTH_NAME = 14, 15, 16, 21
DIGITS = "0123456789"


def act(action, kind=0):
    return action << 6 | kind


def list_bytes(states, start, attribute_size=1):
    """The bytes of a type-1 list dictionary over the states, the start state's list at the root; with
    attribute size 0 the nodes carry no attribute (lexicons that nothing parses, where room is short)."""
    order = [start] + sorted(name for name in states if name != start)
    offsets = {}
    position = 2
    for name in order:
        offsets[name] = position
        for transition in states[name]:
            target = transition[2]
            position += (3 if target is None or not states[target] else 5) + attribute_size
    classes = {}
    pool = bytearray()
    for name in order:
        for transition in states[name]:
            characters = transition[0]
            if characters not in classes:
                classes[characters] = position + len(pool)
                pool += characters.encode("latin-1") + b"\0"
    if position + len(pool) > 0xFFFF:
        raise ValueError("a lexicon passes 64 KB")
    out = bytearray([MAGIC, LIST8 | attribute_size << 4])
    for name in order:
        transitions = states[name]
        for k, transition in enumerate(transitions):
            characters, attribute, target = transition[:3]
            ends = transition[3] if len(transition) > 3 else True
            leaf = target is None or not states[target]
            flags = (0x01 if ends else 0) | (0x02 if leaf else 0) | (0x04 if k == len(transitions) - 1 else 0)
            out += classes[characters].to_bytes(2, "big") + bytes([flags])
            if not leaf:
                out += offsets[target].to_bytes(2, "big")
            if attribute_size:
                out.append(attribute)
    return bytes(out + pool)


def time_lexicon():
    """Times: h, hh, then :mm and :ss, then am or pm (after a space or not); a separator ends no word,
    but a time with its minutes may take the comma of the sentence ("9:05 pm, December 25")."""
    suffix = [("aA", act(CONVERT_APPEND, MORNING), "m", False), ("pP", act(CONVERT_APPEND, EVENING), "m", False)]
    comma = [(",", act(0), None)]
    after = [(" ", act(CONVERT), "ampm", False)] + suffix
    return list_bytes(lead_in({
        "start": [(DIGITS, act(APPEND, HOUR), "h1")],
        "h1": [(DIGITS, act(APPEND, HOUR), "h2"), (":", act(CONVERT), "m0", False)] + after,
        "h2": [(":", act(CONVERT), "m0", False)] + after,
        "m0": [(DIGITS, act(APPEND, MINUTE), "m1", False)],
        "m1": [(DIGITS, act(APPEND, MINUTE), "m2")],
        "m2": [(":", act(CONVERT), "s0", False)] + after + comma,
        "s0": [(DIGITS, act(APPEND, SECOND), "s1", False)],
        "s1": [(DIGITS, act(APPEND, SECOND), "s2")],
        "s2": after + comma,
        "ampm": [("aA", act(APPEND, MORNING), "m", False), ("pP", act(APPEND, EVENING), "m", False)],
        "m": [("mM", act(0), "comma")],
        "comma": comma,
    }, "start"), "start")


MONTH_NAMES = ["january", "february", "march", "april", "may", "june", "july", "august", "september",
               "october", "november", "december"]
DAY_NAMES = ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"]
FIRST_DAY_NAME = 40

# The names of months and weekdays a lexicon reads: (name in small letters, kind, abbreviation: whether
# it may take a "."). A month's kind is 21 to 32, a weekday's 40 (Sunday) to 46.
ENGLISH_MONTHS = ([(n, FIRST_MONTH_NAME + k, False) for k, n in enumerate(MONTH_NAMES)] +
                  [(n[:3], FIRST_MONTH_NAME + k, n != "may") for k, n in enumerate(MONTH_NAMES)] +
                  [("sept", FIRST_MONTH_NAME + 8, True)])
ENGLISH_DAYS = ([(n, FIRST_DAY_NAME + k, False) for k, n in enumerate(DAY_NAMES)] +
                [(n[:3], FIRST_DAY_NAME + k, True) for k, n in enumerate(DAY_NAMES)] +
                [(n, FIRST_DAY_NAME + k, True) for n, k in (("tues", 2), ("thur", 4), ("thurs", 4))])
# The days named by a word: today (no element: the date stays today's) and tomorrow (39, the day after
# today); the time that follows them is read after them.
TOMORROW = 39
ENGLISH_WORD_DAYS = [("today", 0, False), ("tomorrow", TOMORROW, False)]
FRENCH_WORD_DAYS = [("demain", TOMORROW, False)]
# French names as the Canadian French bundle writes them, in the system's character set (\x8e e acute,
# \x9e u circumflex), and written without their accents as well.
FRENCH_MONTHS = [(n, FIRST_MONTH_NAME + k, abbreviation) for n, k, abbreviation in (
    ("janvier", 0, False), ("janv", 0, True), ("f\x8evrier", 1, False), ("fevrier", 1, False), ("f\x8evr", 1, True),
    ("fevr", 1, True), ("mars", 2, False), ("avril", 3, False), ("avr", 3, True), ("mai", 4, False),
    ("juin", 5, False), ("juillet", 6, False), ("juil", 6, True), ("ao\x9et", 7, False), ("aout", 7, False),
    ("septembre", 8, False), ("sept", 8, True), ("octobre", 9, False), ("oct", 9, True), ("novembre", 10, False),
    ("nov", 10, True), ("d\x8ecembre", 11, False), ("decembre", 11, False), ("d\x8ec", 11, True),
    ("dec", 11, True))]
FRENCH_DAYS = [(n, FIRST_DAY_NAME + k, False) for k, n in enumerate(
    ["dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"])] + [
    (n, FIRST_DAY_NAME + k, True) for k, n in enumerate(["dim", "lun", "mar", "mer", "jeu", "ven", "sam"])]
# The capitals of the system's character set's small accented letters.
CAPITALS = {"\x8e": "\x83", "\x9e": "\xf3"}


def letter_class(c):
    return c + CAPITALS.get(c, c.upper())


def name_states(states, prefix_state, names, follow, comma=lambda kind: None):
    """Adds to states the names as a tree of letters, each letter appended; the kind is set at the
    first letter from which every name below it has one kind (or at the end of a name that is one
    kind's abbreviation while other names go on). A name ends a word; a blank after it converts and
    goes on at follow(kind) (none: nothing follows), an abbreviation may take a "." before the blank,
    and where comma(kind) gives a state, a comma converts, ends a word and a blank goes on there.
    Answers the transitions that begin the names."""
    kinds_of = {}
    word_kind = {}
    for name, kind, abbreviation in names:
        word_kind[name] = (kind, abbreviation or word_kind.get(name, (0, False))[1])
        for length in range(1, len(name) + 1):
            kinds_of.setdefault(name[:length], set()).add(kind)

    def kind_at(prefix):
        owners = kinds_of[prefix]
        if len(owners) == 1 and (len(prefix) == 1 or len(kinds_of[prefix[:-1]]) > 1):
            return next(iter(owners))
        if len(owners) > 1 and prefix in word_kind:
            return word_kind[prefix][0]
        return 0

    def children(prefix):
        return sorted(p for p in kinds_of if len(p) == len(prefix) + 1 and p.startswith(prefix))

    for prefix in sorted(kinds_of):
        transitions = [(letter_class(child[-1]), act(APPEND, kind_at(child)), prefix_state + child,
                        child in word_kind) for child in children(prefix)]
        if prefix in word_kind:
            kind, abbreviation = word_kind[prefix]
            after = follow(kind)
            if after is not None:
                transitions.append((" ", act(CONVERT), after, False))
            if abbreviation:
                transitions.append((".", act(0), prefix_state + "." + (after or "")))
                states[prefix_state + "." + (after or "")] = [(" ", act(CONVERT), after, False)] if after else []
            if comma(kind) is not None:
                transitions.append((",", act(CONVERT), prefix_state + "," + comma(kind)))
                states[prefix_state + "," + comma(kind)] = [(" ", act(0), comma(kind), False)]
        states[prefix_state + prefix] = transitions
    return [(letter_class(first), act(APPEND, kind_at(first)), prefix_state + first, first in word_kind)
            for first in children("")]


def lead_in(states, start):
    """Lets a time or a date begin after blanks, or after a comma and blanks, so that it is read when
    it follows the other in a text ("December 25, 2026 9:05 pm", "9:05 pm, Dec 25")."""
    first = list(states[start])
    states[start + "_lead"] = [(" ", act(0), start + "_lead", False)] + first
    states[start] = first + [(" ,", act(0), start + "_lead", False)]
    return states


def date_lexicon():
    """Dates: month/day/year in digits (or with "-"), and a month's name or its first three letters,
    then the day and the year ("December 25, 2026"), with a weekday's name (and a comma) before them or
    not, as the long date is written ("Monday, December 14, 2026"). A separator ends no word but the comma after the
    day: a text cut where a line may break ("December 25," of "December 25, 2026,") keeps its day."""
    states = {
        "start": [(DIGITS, act(APPEND, MONTH), "mo1")],
        "mo1": [(DIGITS, act(APPEND, MONTH), "mo2"), ("/-", act(CONVERT), "d0", False)],
        "mo2": [("/-", act(CONVERT), "d0", False)],
        "d0": [(DIGITS, act(APPEND, DAY), "d1")],
        "d1": [(DIGITS, act(APPEND, DAY), "d2"), ("/-", act(CONVERT), "y0", False)],
        "d2": [("/-", act(CONVERT), "y0", False)],
    }
    states.update(month_name_day_states())
    states.update(year_states())
    states["start"] = states["start"] + name_states(states, "n_", ENGLISH_MONTHS + ENGLISH_DAYS + ENGLISH_WORD_DAYS, after_name,
                                                    after_day_name)
    return list_bytes(lead_in(states, "start"), "start")


def after_name(kind):
    """After a month's name the day; after a weekday's the date, as at the start; nothing after the
    days that are words of their own."""
    if FIRST_MONTH_NAME <= kind < FIRST_MONTH_NAME + 12:
        return "nd0"
    return "start" if kind >= FIRST_DAY_NAME else None


def after_day_name(kind):
    return "start" if kind >= FIRST_DAY_NAME else None


def month_name_day_states():
    """After a month's name from the state "nd0": " 25", then ", 2026" or " 2026"."""
    return {
        "nd0": [(DIGITS, act(APPEND, DAY), "nd1")],
        "nd1": [(DIGITS, act(APPEND, DAY), "nd2"), (",", act(CONVERT), "nsp"),
                (" ", act(CONVERT), "y0", False)],
        "nd2": [(",", act(CONVERT), "nsp"), (" ", act(CONVERT), "y0", False)],
        "nsp": [(" ", act(0), "y0", False)],
    }


def year_states():
    """A year of one to four digits from the state "y0", which may take the comma of the sentence
    ("On December 25, 2026, ...")."""
    comma = [(",", act(0), None)]
    return {"y0": [(DIGITS, act(APPEND, YEAR), "y1")], "y1": [(DIGITS, act(APPEND, YEAR), "y2")] + comma,
            "y2": [(DIGITS, act(APPEND, YEAR), "y3")] + comma, "y3": [(DIGITS, act(APPEND, YEAR), "y4")] + comma,
            "y4": comma}


def day_first_date_lexicon():
    """Dates as the United Kingdom and Australia write them: day/month/year in digits (or with "-" or
    "."), and a day before a month's name or its first three letters, then the year ("14/12/2026",
    "14 December 2026", "3 Feb. 2027"); a month's name first is read as well ("December 14, 2026"), and
    a weekday's name before them ("Monday 14 December 2026", "Monday, 14 December 2026")."""
    states = {
        "start": [(DIGITS, act(APPEND, DAY), "d1")],
        "d1": [(DIGITS, act(APPEND, DAY), "d2"), ("/-.", act(CONVERT), "mo0", False),
               (" ", act(CONVERT), "dm", False)],
        "d2": [("/-.", act(CONVERT), "mo0", False), (" ", act(CONVERT), "dm", False)],
        "mo0": [(DIGITS, act(APPEND, MONTH), "mo1")],
        "mo1": [(DIGITS, act(APPEND, MONTH), "mo2"), ("/-.", act(CONVERT), "y0", False)],
        "mo2": [("/-.", act(CONVERT), "y0", False)],
    }
    states.update(month_name_day_states())
    states.update(year_states())
    states["dm"] = name_states(states, "dn_", ENGLISH_MONTHS, lambda kind: "y0")
    states["start"] = states["start"] + name_states(states, "n_", ENGLISH_MONTHS + ENGLISH_DAYS + ENGLISH_WORD_DAYS, after_name,
                                                    after_day_name)
    return list_bytes(lead_in(states, "start"), "start")


def number_lexicon():
    """Numbers: an optional minus, digits with "," between groups, then "." and decimals."""
    integer = [(DIGITS, act(APPEND, INTEGER), "int"), (",", act(0), "int"), (".", act(CONVERT), "dec")]
    return list_bytes({
        "start": [("-", act(APPEND, MINUS), "neg"), (DIGITS, act(APPEND, INTEGER), "int"),
                  (".", act(0), "dec")],
        "neg": [(DIGITS, act(CONVERT_APPEND, INTEGER), "int"), (".", act(CONVERT), "dec")],
        "int": integer,
        "dec": [(DIGITS, act(APPEND, DECIMAL), "dec")],
    }, "start")


def phone_lexicon():
    """Telephone numbers: digits with "-", "." or blanks between groups, an area code in brackets
    ("(408) 555-1212") and an optional "+" before the country code; a separator ends no word, a
    bracket opened is closed after the area code's digits, and an area code in brackets is a word of
    its own ("(408)")."""
    return list_bytes({
        "start": [("+", act(0), "digits", False), ("(", act(0), "area", False), (DIGITS, act(0), "rest")],
        "area": [(DIGITS, act(0), "code", False)],
        "code": [(DIGITS, act(0), "code", False), (")", act(0), "closed")],
        "digits": [(DIGITS, act(0), "rest"), ("(", act(0), "area", False)],
        "rest": [(DIGITS, act(0), "rest"), ("-. ", act(0), "digits", False), ("(", act(0), "area", False)],
        "closed": [(DIGITS, act(0), "rest"), (" ", act(0), "digits", False)],
    }, "start")


def postcode_lexicon():
    """Postal codes: five digits, then optionally "-" and four more."""
    states = {"d%d" % k: [(DIGITS, act(0), "d%d" % (k + 1), k == 4)] for k in range(5)}
    states["d5"] = [("-", act(0), "e0", False)]
    states.update({"e%d" % k: [(DIGITS, act(0), "e%d" % (k + 1) if k < 3 else None, k == 3)] for k in range(4)})
    return list_bytes(states, "d0")


def money_lexicon():
    """Amounts: "$", digits with "," between groups, then "." and cents; a separator ends no word."""
    whole = [(DIGITS, act(0), "whole"), (",", act(0), "whole", False), (".", act(0), "c0", False)]
    return list_bytes({
        "start": [("$", act(0), "first", False), (DIGITS, act(0), "whole")],
        "first": [(DIGITS, act(0), "whole")],
        "whole": whole,
        "c0": [(DIGITS, act(0), "c1", False)],
        "c1": [(DIGITS, act(0), None)],
    }, "start")


# ---- The print recognizer's symbol rows: lexicons whose characters are codes of the system's 8-bit
# character set (Mac Roman), written here as the latin-1 characters of those byte values.

# The codes the print recognizer reads: the printable ASCII codes without the space, and the 72 others.
PRINT_ASCII = "".join(chr(c) for c in range(0x21, 0x7F))
PRINT_HIGH = "".join(chr(c) for c in (
    list(range(0x80, 0xA0)) + [0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA7, 0xAE, 0xAF, 0xB4, 0xBB, 0xBC, 0xBE,
                               0xBF, 0xC0, 0xC1, 0xC7, 0xC8, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD8, 0xD9,
                               0xE3, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
                               0xF1, 0xF2, 0xF3, 0xF4]))
SMALL_LETTERS = "abcdefghijklmnopqrstuvwxyz"


def free_symbols(characters):
    """Any string of the characters: one state that is its own child, every character ending a word."""
    return lambda: list_bytes({"any": [(characters, act(0), "any")]}, "any")


def one_of(characters):
    """One character of the set, alone."""
    return lambda: list_bytes({"one": [(characters, act(0), None)]}, "one")


LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
# The right single quotation mark of the system's character set, written inside words as an apostrophe.
RIGHT_QUOTE = "\xd5"


def funny_phone_lexicon():
    """Telephone numbers spelt partly in letters: digit groups with "-" between them, then at least one
    group holding letters ("1-800-FLOWERS", "800-GO-FEDEX"); only a word with letters ends."""
    return list_bytes({
        "start": [(DIGITS, act(0), "digits", False)],
        "digits": [(DIGITS, act(0), "digits", False), ("-", act(0), "group", False)],
        "group": [(DIGITS, act(0), "digits", False), (LETTERS, act(0), "letters")],
        "letters": [(LETTERS + DIGITS, act(0), "letters"), ("-", act(0), "more", False)],
        "more": [(LETTERS + DIGITS, act(0), "letters")],
    }, "start")


def world_phone_lexicon():
    """International telephone numbers: "+", the country code, then digit groups with blanks, "-", "."
    or a part in brackets between them ("+44 (0)20 7946 0958", "+1-212-555-0100")."""
    return list_bytes({
        "start": [("+", act(0), "code", False)],
        "code": [(DIGITS, act(0), "digits")],
        "digits": [(DIGITS, act(0), "digits"), (" -.", act(0), "apart", False),
                   ("(", act(0), "bracket", False)],
        "apart": [(DIGITS, act(0), "digits"), ("(", act(0), "bracket", False)],
        "bracket": [(DIGITS, act(0), "inside", False)],
        "inside": [(DIGITS, act(0), "inside", False), (")", act(0), "closed", False)],
        "closed": [(DIGITS, act(0), "digits"), (" ", act(0), "apart", False)],
    }, "start")


def wordlike_lexicon():
    """Strings that read as words though no word list holds them: letters, with single apostrophes or
    hyphens between letters ("o'clock", "rock'n'roll", "well-known")."""
    return list_bytes({
        "start": [(LETTERS, act(0), "word")],
        "word": [(LETTERS, act(0), "word"), ("'-" + RIGHT_QUOTE, act(0), "joint", False)],
        "joint": [(LETTERS, act(0), "word")],
    }, "start")


def id_numbers_lexicon():
    """Identifiers of letters and digits holding at least one digit, in groups joined by "-" or "/"
    ("A12", "B2-4471", "747-400", "4/12C")."""
    return list_bytes({
        "start": [(DIGITS, act(0), "numbered"), (LETTERS, act(0), "letters", False)],
        "letters": [(LETTERS, act(0), "letters", False), (DIGITS, act(0), "numbered"),
                    ("-/", act(0), "joint", False)],
        "joint": [(DIGITS, act(0), "numbered"), (LETTERS, act(0), "letters", False)],
        "numbered": [(LETTERS + DIGITS, act(0), "numbered"), ("-/", act(0), "joint2", False)],
        "joint2": [(LETTERS + DIGITS, act(0), "numbered")],
    }, "start")


def ssn_lexicon():
    """Social security numbers: three digits, "-", two digits, "-", four digits."""
    states = {}
    shape = [3, 2, 4]
    for group, count in enumerate(shape):
        for k in range(count):
            here = "g%d_%d" % (group, k)
            if k + 1 < count:
                after = "g%d_%d" % (group, k + 1)
            elif group + 1 < len(shape):
                after = "s%d" % group
            else:
                after = None
            states[here] = [(DIGITS, act(0), after, after is None)]
        if group + 1 < len(shape):
            states["s%d" % group] = [("-", act(0), "g%d_0" % (group + 1), False)]
    # The row's gap holds the nodes only without attributes.
    return list_bytes(states, "g0_0", attribute_size=0)


def calcsheet_lexicon():
    """Calculations as written on a calculator sheet: numbers (with a decimal point) joined by "+",
    "-", "*", "/", "^" and "=", brackets, and "%" after a number."""
    operand = [(DIGITS, act(0), "number"), (".", act(0), "fraction", False), ("(", act(0), "operand", False),
               ("-", act(0), "negative", False)]
    operators = [("+-*/^=", act(0), "operand", False)]
    return list_bytes({
        "operand": operand,
        "negative": operand[:3],
        "number": [(DIGITS, act(0), "number"), (".", act(0), "fraction"), ("%", act(0), "closed"),
                   (")", act(0), "closed")] + operators,
        "fraction": [(DIGITS, act(0), "fraction"), ("%", act(0), "closed"), (")", act(0), "closed")] + operators,
        "closed": [(")%", act(0), "closed")] + operators,
    }, "operand")


def day_month_lexicon():
    """A day before a month's name: "25 December", "3 Feb", "1 Sept."."""
    states = {
        "start": [(DIGITS, act(APPEND, DAY), "day1", False)],
        "day1": [(DIGITS, act(APPEND, DAY), "day2", False), (" ", act(CONVERT), "month", False)],
        "day2": [(" ", act(CONVERT), "month", False)],
    }
    states["month"] = name_states(states, "m_", ENGLISH_MONTHS, lambda kind: None)
    return list_bytes(states, "start")


def money_canadian_french_lexicon():
    """Amounts as Canadian French writes them: digits in groups of three apart by blanks, "," and the
    cents, then " $" or "$" ("1 234,50 $", "12$")."""
    dollar = [("$", act(0), None)]
    return list_bytes({
        "start": [(DIGITS, act(0), "whole")],
        "whole": [(DIGITS, act(0), "whole"), (" ", act(0), "apart", False), (",", act(0), "c0", False)] + dollar,
        "apart": [(DIGITS, act(0), "whole")] + dollar,
        "c0": [(DIGITS, act(0), "c1", False)],
        "c1": [(DIGITS, act(0), "cents")],
        "cents": [(" ", act(0), "sign", False)] + dollar,
        "sign": dollar,
    }, "start")


def numbers_canadian_french_lexicon():
    """Numbers as Canadian French writes them: an optional minus, digits in groups apart by blanks, then
    "," and decimals ("-1 234,5")."""
    return list_bytes({
        "start": [("-", act(APPEND, MINUS), "neg", False), (DIGITS, act(APPEND, INTEGER), "int"),
                  (",", act(0), "dec", False)],
        "neg": [(DIGITS, act(CONVERT_APPEND, INTEGER), "int"), (",", act(CONVERT), "dec", False)],
        "int": [(DIGITS, act(APPEND, INTEGER), "int"), (" ", act(0), "group", False),
                (",", act(CONVERT), "dec", False)],
        "group": [(DIGITS, act(APPEND, INTEGER), "int")],
        "dec": [(DIGITS, act(APPEND, DECIMAL), "dec")],
    }, "start")


LEXICONS = {"gLex8time": time_lexicon, "gLex8date": date_lexicon, "gLex8numbers": number_lexicon,
            "gLex8phone": phone_lexicon, "gLex8postcode": postcode_lexicon, "gLex8money": money_lexicon,
            # The free symbol rows: the two halves of the codes the print recognizer reads.
            "gLex8symbolsPart1": free_symbols(PRINT_ASCII), "gLex8symbolsPart2": free_symbols(PRINT_HIGH),
            # Punctuation around words: each row one mark, which the grammars repeat.
            "gLex8endpunct": one_of(".,!?;:"), "gLex8closequote": one_of("'\")]}\xc8"),
            "gLex8openquote": one_of("'\"([{\xc7\xc0\xc1\xe3"), "gLex8hyphen": one_of("-")}


def time_canadian_french_lexicon():
    """Times as Canadian French writes them, on a 24-hour clock: "10 h", "10 h 30", "10h30",
    "14 h 05 min 00 s"."""
    return list_bytes(lead_in({
        "start": [(DIGITS, act(APPEND, HOUR), "h1", False)],
        "h1": [(DIGITS, act(APPEND, HOUR), "h2", False), (" ", act(CONVERT), "blank", False),
               ("hH", act(CONVERT), "hours")],
        "h2": [(" ", act(CONVERT), "blank", False), ("hH", act(CONVERT), "hours")],
        "blank": [("hH", act(0), "hours")],
        "hours": [(" ", act(0), "m0", False), (DIGITS, act(APPEND, MINUTE), "m1")],
        "m0": [(DIGITS, act(APPEND, MINUTE), "m1")],
        "m1": [(DIGITS, act(APPEND, MINUTE), "m2")],
        "m2": [(" ", act(CONVERT), "min_m", False)],
        "min_m": [("m", act(0), "min_i", False)],
        "min_i": [("i", act(0), "min_n", False)],
        "min_n": [("n", act(0), "minutes")],
        "minutes": [(" ", act(0), "s0", False)],
        "s0": [(DIGITS, act(APPEND, SECOND), "s1", False)],
        "s1": [(DIGITS, act(APPEND, SECOND), "s2", False), (" ", act(CONVERT), "s", False)],
        "s2": [(" ", act(CONVERT), "s", False)],
        "s": [("s", act(0), None)],
    }, "start"), "start")


def date_canadian_french_lexicon():
    """Dates as Canadian French writes them: year, month and day in digits with "-" between them
    ("2026-06-14"), and a day (or "1er") before a month's name, then the year ("14 juin 2026",
    "1er ao\x9et"), with a weekday's name before them or not ("lundi 14 juin 2026"). The digits at the
    start are a year or a day by what follows them: the separator's conversion gives their kind."""
    states = {
        "start": [(DIGITS, act(APPEND), "g1", False)],
        "g1": [(DIGITS, act(APPEND), "g2", False), (" ", act(CONVERT, DAY), "dm", False),
               ("e", act(0), "er", False)],
        "g2": [(DIGITS, act(APPEND), "g3", False), (" ", act(CONVERT, DAY), "dm", False)],
        "g3": [(DIGITS, act(APPEND), "g4", False)],
        "g4": [("-", act(CONVERT, YEAR), "mo0", False)],
        "er": [("r", act(0), "er_r", False)],
        "er_r": [(" ", act(CONVERT, DAY), "dm", False)],
        "mo0": [(DIGITS, act(APPEND, MONTH), "mo1", False)],
        "mo1": [(DIGITS, act(APPEND, MONTH), "mo2", False), ("-", act(CONVERT), "d0", False)],
        "mo2": [("-", act(CONVERT), "d0", False)],
        "d0": [(DIGITS, act(APPEND, DAY), "d1")],
        "d1": [(DIGITS, act(APPEND, DAY), None)],
    }
    states.update(year_states())
    states["dm"] = name_states(states, "dn_", FRENCH_MONTHS, lambda kind: "y0")
    states["start"] = states["start"] + name_states(states, "n_", FRENCH_DAYS + FRENCH_WORD_DAYS,
                                                    lambda kind: "start" if kind >= FIRST_DAY_NAME else None)
    return list_bytes(lead_in(states, "start"), "start")


# Lexicons of the locale bundles that no ROM row holds, written beside the rows under these names.
LOCALE_LEXICONS = {"localeCanadaFrenchTime": time_canadian_french_lexicon,
                   "localeCanadaFrenchDate": date_canadian_french_lexicon,
                   "localeDayFirstDate": day_first_date_lexicon}

LEXICONS.update({"gLex8FunnyPhone": funny_phone_lexicon, "gLex8WorldPhone": world_phone_lexicon,
                 "gLex8wordlike": wordlike_lexicon, "gLex8IDNumbers": id_numbers_lexicon, "gLex8ssn": ssn_lexicon,
                 "gLex8calcsheet": calcsheet_lexicon, "gLex8daymonth": day_month_lexicon,
                 "gLex8moneyCFr": money_canadian_french_lexicon,
                 "gLex8numbersCFr": numbers_canadian_french_lexicon})
# Punctuation and symbols written alone, each a word of attribute 1 (codes of the system's character set
# written as the latin-1 characters of those byte values).
SYMBOLS = ".,!?;:'\"()-$%&*+/=@#"
# The Swedish row: the same marks and those that Swedish text writes where English does not: the right
# double and single quotation marks, which Swedish uses to open as well as to close a quotation
# (\xd3 \xd5), the right-pointing guillemet, used at both ends (\xc8), the section sign of references
# to laws and clauses (\xa4) and the en dash, the Swedish dash (\xd0).
SWEDISH_SYMBOLS = SYMBOLS + "\xd3\xd5\xc8\xa4\xd0"
SYMBOL_ROWS = {"gSymb80Symbols": SYMBOLS, "gSymb80SwedishSymbols": SWEDISH_SYMBOLS}


def read_manifest(path):
    rows = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if line:
                rows.append((int(line[0], 16), line[1]))
    return rows


def rooms(rows):
    addresses = sorted({a for a, _ in rows})
    following = {a: b for a, b in zip(addresses, addresses[1:])}
    return {a: following.get(a, a + LAST_ROW_ROOM) - a - 4 for a in addresses}


def main(argv):
    if len(argv) == 4 and argv[1] == "--words-only":
        manifest, name = argv[0], argv[2]
        room = {n: r for (a, n), r in ((row, rooms(read_manifest(manifest))[row[0]])
                                        for row in read_manifest(manifest))}[name]
        data = row_words(name, room)
        words = sorted(words_of(data))
        with open(argv[3], "w") as f:
            f.write("".join(w + "\n" for w in words))
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    rows = read_manifest(argv[0])
    room = rooms(rows)
    os.makedirs(argv[1], exist_ok=True)
    for address, name in rows:
        data = row_words(name, room[address])
        if data is None:
            continue
        if len(data) > room[address]:
            print("dictionary-rows.py: %s takes %d bytes, its gap %d" % (name, len(data), room[address]),
                  file=sys.stderr)
            return 1
        with open(os.path.join(argv[1], name + ".bin"), "wb") as f:
            f.write(data)
    for name, make in sorted(LOCALE_LEXICONS.items()):
        with open(os.path.join(argv[1], name + ".bin"), "wb") as f:
            f.write(make())
    return 0


def words_of(data):
    """The words of a type-7 trie with 1-byte attributes, as text."""
    words = []

    def walk(position, end, prefix):
        while position < end:
            symbol, flag = data[position], data[position + 1]
            cls = flag >> 6
            extension = {0: 0, 1: 0, 2: 1, 3: 3}[cls]
            pointer = flag & 0xF
            for k in range(extension):
                pointer = pointer << 8 | data[position + 2 + k]
            position += 2 + extension
            word = prefix + chr(symbol)
            if flag & 0x10:
                words.append(word)
                position += 1
            if flag & 0x20:
                children_end = position
            elif cls == 0:
                children_end = end
            else:
                children_end = position + pointer
            walk(position, children_end, word)
            position = children_end

    walk(2, len(data), "")
    return words


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

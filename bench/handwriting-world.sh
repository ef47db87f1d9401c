#!/usr/bin/env bash
# Handwriting from pen to text in the booted world, measured end to end: held-out writers of the print
# corpus write sentences of held-out words (tools/handwriting), each sentence's stroke journal is
# replayed into the notepad's tablet of a booted world (on the simulated clock), and the text that the
# notepad then holds is compared with the sentence. Prints the word accuracy (a word is right when the
# notepad's text has it in its place), the sentences read whole, per font, and the wall time per
# sentence and per word of the worlds that ran them, and beside them what the print engine alone reads
# in the same strokes (build/bench/print_journal_words, when built). Then figures drawn by a seeded
# hand (circles, triangles, rectangles and lines, four a journal) are replayed the same way, and a
# figure is right when the notepad holds a clean shape view of its kind for it (an oval; a closed
# polygon of 3 or 4 corners; an open line of 2 points). Then cursive sentences, five held-out words each written by the
# cursive prototype tool's trace mode with a held-out seed (the tests' words and seeds never), are
# replayed into worlds whose user chose cursive letters (letter set selection 1, the cursive recognizer
# on), and scored as the printed ones, beside the cursive words benchmark's figures over as many words of
# its own corpus and over the very traces the cursive journals were made from, each word read alone
# (build/bench/cursive_words_bench, when built). Last, the latency from pen-up to text:
# the first sentences of each kind are replayed again, one world at a time so that other worlds' load
# does not count, and the worlds' traces time every word, printed and cursive apart (report_latency,
# below, says what is measured). Printed, never asserted. A count of 0 leaves its part out.
#
#   bench/handwriting-world.sh <build dir> [sentences (500)] [worlds at once (4)] [shape journals (100)]
#                              [cursive sentences (100)] [latency sentences of each kind (30)]
set -euo pipefail

build="$(cd "${1:?usage: handwriting-world.sh <build dir> [sentences] [worlds]}" && pwd)"
count="${2:-500}"
worlds="${3:-4}"
shapes="${4:-100}"
cursive="${5:-100}"
latency="${6:-30}"
program="$build/veltorscript"
tool="$build/tools/handwriting/handwriting_journals"
traces="$build/tools/cursive/cursive_prototypes"
for needed in "$program" "$tool" "$traces"; do
  [[ -x "$needed" ]] || { echo "handwriting-world: build $needed first" >&2; exit 1; }
done
work="$(mktemp -d)"
trap '[[ -n "${KEEP:-}" ]] || rm -rf "$work"' EXIT
: > "$work/sentences.txt"
: > "$work/shapes.txt"
if ((count > 0)); then "$tool" --sentences /usr/share/hershey-fonts "$work" "$count"; fi
if ((shapes > 0)); then "$tool" --shapes "$work" "$shapes"; fi
# The cursive words: drawn from the small word list and written in the cursive glyphs, with seed 7502
# (the prototypes are drawn with 1000 to 1255, the cursive words benchmark's corpus with 7301 to 7303,
# the world's cursive case with 7501).
if ((cursive > 0)); then
  mapfile -t cursive_words < <("$tool" --cursive-words /usr/share/dict/american-english-small $((5 * cursive)) 7502)
  "$traces" --traces /usr/share/hershey-fonts/cursive.jhf "$work/cursive-traces.txt" 7502 1 "${cursive_words[@]}"
  "$tool" --cursive-sentences "$work/cursive-traces.txt" "$work"
fi
# The worlds run a copy of the program and its objects, so a rebuild meanwhile does not pull the
# mapped object file from under them.
cp "$program" "$work/veltorscript"
cp "$build/romsrc-objects.bin" "$work/objects.bin"

# One world replays the journals whose numbers `journals` lists, in that order: before each it closes
# what the notepad holds, then replays the journal, waits until the replay has ended and the last words
# had 3 seconds to be read, and prints the sentence's number and the notepad's text, paragraphs in the
# order the notepad keeps them, joined by spaces, after the number of its views that hold no text.
cat > "$work/run.vs" <<'EOF'
ActivateTestAgent("*", nil);
at := 0;
next := journals[0];
// A shape view: "circle", "triangle", "rectangle", "line" or "other" by its kind and points; ink: "ink".
shapeName := func(v) begin
  if not v.points then return if v.ink then "ink" else "other";
  local kind := ExtractWord(v.points, 0);
  local count := ExtractWord(v.points, 2);
  local closed := kind = 4 or (kind >= 9 and kind <= 12);
  if kind = 0 then "circle" else if closed and count = 4 then "triangle"
  else if closed and count = 5 then "rectangle" else if count = 2 then "line" else "other"
end;
notepadShapes := func() begin
  local names := "";
  foreach v in GetRoot():ChildViewFrames()[0]:ChildViewFrames() do
    names := if StrLen(names) = 0 then call shapeName with (v) else names && call shapeName with (v);
  names
end;
notepadText := func() begin
  local read := "";
  local others := 0;
  foreach v in GetRoot():ChildViewFrames()[0]:ChildViewFrames() do
    if v.text then read := if StrLen(read) = 0 then v.text else read & " " & v.text
    else others := others + 1;
  NumberStr(others) && read
end;
startOne := nil;
waitOne := func() begin
  if JournalReplayBusy() then AddDelayedCall(waitOne, [], 500)
  else AddDelayedCall(func() begin
    Print(prefix && NumberStr(next) && (if StrEqual(prefix, "shape") then call notepadShapes with ()
                                         else call notepadText with ()));
    at := at + 1;
    next := if at < Length(journals) then journals[at];
    call startOne with ();
  end, [], 3000);
end;
startOne := func() begin
  if not next then return;
  foreach v in GetRoot():ChildViewFrames()[0]:ChildViewFrames() do v:Close();
  local name := prefix & "-" & (if next < 10 then "00" else if next < 100 then "0" else "") & NumberStr(next) & ".journal";
  local journal := TestReadDataFile(name, -1, nil);
  JournalReplayStrokes(journal, 0, 0, nil);
  AddDelayedCall(waitOne, [], 6000);
end;
call startOne with ();
EOF

# Runs the journals of a prefix, at most `at_once` worlds at once (`worlds` unless given), a fresh
# world for each list of journal numbers that the lines of the jobs file (<prefix>-jobs.txt unless
# given) hold (numbers separated by commas), the lines of job j in <label>-<j>.out (the label is the
# prefix unless given), its latency trace in <label>-<j>.err and the processor time it took (user and
# system, as the shell's `times` gives its children's) in <label>-<j>.cpu; a setup expression, when
# given, runs in each world before its first journal.
run_worlds() {
  local prefix="$1" label="${2:-$1}" setup="${3:-}" jobs="${4:-$work/$1-jobs.txt}" at_once="${5:-$worlds}"
  local job=0 numbers running=0
  while read -r numbers; do
    (cd "$work" && VELTOR_TRACE_LATENCY=1 nice ./veltorscript --world --objects objects.bin --display 320x480 \
       -e "prefix := \"$prefix\"; journals := [$numbers]; $setup nil" run.vs \
       > "$label-$job.out" 2> "$label-$job.err"; times > "$label-$job.cpu") &
    job=$((job + 1))
    running=$((running + 1))
    if ((running >= at_once)); then wait -n || true; running=$((running - 1)); fi
  done < "$jobs"
  wait
}
# The print recognizer learns the letter and word gaps of the hand it reads, as a device learns its
# one writer's; a world that had read another writer first would break this writer's words at that
# writer's gaps. So each world reads one writer only (the writer of sentence k is k mod 6: font
# k mod 3, the font's second writer when k / 3 is odd), each writer's sentences in `worlds` parts.
python3 - "$count" "$worlds" > "$work/sentence-jobs.txt" <<'EOF'
import sys
count, worlds = int(sys.argv[1]), int(sys.argv[2])
for writer in range(6):
    mine = list(range(writer, count, 6))
    for part in range(worlds):
        chunk = mine[part * len(mine) // worlds:(part + 1) * len(mine) // worlds]
        if chunk:
            print(", ".join(map(str, chunk)))
EOF
python3 -c "import sys; s, w = int(sys.argv[1]), int(sys.argv[2]); [print(', '.join(map(str, range(k, s, w)))) for k in range(min(s, w))]" \
  "$shapes" "$worlds" > "$work/shape-jobs.txt"
start=$(date +%s.%N)
run_worlds sentence
end=$(date +%s.%N)
run_worlds shape
# The same sentences with the dictionaries off as far as the user's configuration turns them off: the
# notepad takes the recognition the user chose, text and shapes, and the user reads letters, numbers
# and punctuation but not words (no `wordsCursiveOption`). The print recognizer then reads in the
# context of those kinds instead of the whole General grammar: the prefix, suffix, word-like and
# user slices go, the common words' slices stay.
without_dictionaries="GetRoot():ChildViewFrames()[0].recConfig := {allowTextRecognition: true, allowShapeRecognition: true};
  SetUserConfig('doTextRecognition, true); SetUserConfig('doShapeRecognition, true);
  SetUserConfig('wordsCursiveOption, nil); SetUserConfig('lettersCursiveOption, true);
  SetUserConfig('numbersCursiveOption, true); SetUserConfig('punctuationcursiveoption, true); PurgeAreaCache();"
run_worlds sentence nodict "$without_dictionaries"
# The cursive sentences, each world reading a run of them with the cursive letter set chosen.
python3 -c "import sys; s, w = int(sys.argv[1]), int(sys.argv[2]); [print(', '.join(map(str, range(k * s // w, (k + 1) * s // w)))) for k in range(w) if (k + 1) * s // w > k * s // w]" \
  "$cursive" "$worlds" > "$work/cursive-jobs.txt"
cursive_setup="userConfiguration.letterSetSelection := 1; ReadCursiveOptions();"
cursive_start=$(date +%s.%N)
run_worlds cursive cursive "$cursive_setup"
cursive_end=$(date +%s.%N)
# The latency runs: the first `latency` sentences of each kind again, one world at a time (the
# printed ones a world for each writer, as above), with the machine's load average before and after.
python3 - "$((latency < count ? latency : count))" > "$work/latency-jobs.txt" <<'EOF'
import sys
count = int(sys.argv[1])
for writer in range(6):
    mine = list(range(writer, count, 6))
    if mine:
        print(", ".join(map(str, mine)))
EOF
python3 -c "import sys; n = int(sys.argv[1]); n > 0 and print(', '.join(map(str, range(n))))" \
  "$((latency < cursive ? latency : cursive))" > "$work/cursive-latency-jobs.txt"
cut -d' ' -f1-3 /proc/loadavg > "$work/load-before.txt"
run_worlds sentence latency "" "$work/latency-jobs.txt" 1
run_worlds cursive cursive-latency "$cursive_setup" "$work/cursive-latency-jobs.txt" 1
cut -d' ' -f1-3 /proc/loadavg > "$work/load-after.txt"
# The strokes of each cursive word, five words a sentence: the journal tool replays each pen lift of
# a word's trace ("U") as a stroke's end.
if ((cursive > 0)); then
  python3 - "$work/cursive-traces.txt" > "$work/cursive-strokes.txt" <<'EOF'
import sys
counts = []
for line in open(sys.argv[1]):
    strokes, inked = 0, False
    for token in line.rstrip("\n").split("\t", 1)[1].split():
        if token == "U":
            strokes, inked = strokes + (1 if inked else 0), False
        else:
            inked = True
    counts.append(strokes + (1 if inked else 0))
for k in range(0, len(counts) - 4, 5):
    print(" ".join(map(str, counts[k:k + 5])))
EOF
fi

python3 - "$work" "$count" "$worlds" "$start" "$end" "$shapes" "$cursive" "$cursive_start" "$cursive_end" <<'EOF'
import sys, glob
work, count, worlds, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
shapes = int(sys.argv[6])
cursive, cursive_start, cursive_end = int(sys.argv[7]), float(sys.argv[8]), float(sys.argv[9])
# The journals' lines of a prefix's worlds: the text read and the views without text, by journal number.
def outputs(prefix):
    read, others = {}, {}
    for path in glob.glob(f"{work}/{prefix}-*.out"):
        for line in open(path):
            line = line.strip().strip('"')
            if line.startswith(prefix + " "):
                parts = line.split(" ", 3)
                read[int(parts[1])] = parts[3] if len(parts) > 3 else ""
                others[int(parts[1])] = int(parts[2])
    return read, others
# The words of a sentence read right: in their places when as many words were read, else wherever.
def words_right(want, got):
    if len(got) == len(want):
        return sum(1 for i, w in enumerate(want) if got[i] == w)
    return sum(1 for w in want if w in got)
written = []
for line in open(f"{work}/sentences.txt"):
    who, text = line.rstrip("\n").split("\t")
    written.append((who.split()[0], text))
read, others = outputs("sentence")
fonts = {}
def add(font, key, n=1):
    fonts.setdefault(font, {"words": 0, "right": 0, "sentences": 0, "whole": 0})[key] += n
for k, (font, text) in enumerate(written):
    want = text.split()
    got = read.get(k, "").split()
    right = words_right(want, got)
    for f in (font, "all"):
        add(f, "words", len(want)); add(f, "right", right); add(f, "sentences")
        add(f, "whole", 1 if got == want else 0)
missing = count - len(read)
print_others = sum(others.values())
print(f"handwriting in the booted world: {count} held-out sentences of 5 held-out words, {worlds} worlds at once,"
      f" each world reading one writer")
for f in sorted(fonts, key=lambda f: (f == "all", f)):
    a = fonts[f]
    print(f"  {f:8s} printed words right {100.0 * a['right'] / a['words']:5.1f} % ({a['right']}/{a['words']}),"
          f" sentences whole {100.0 * a['whole'] / a['sentences']:5.1f} % ({a['whole']}/{a['sentences']})")
print(f"  views left that are not text (ink a word recognizer did not read, or shapes): {print_others}"
      f" in {sum(1 for v in others.values() if v)} sentences")
if missing:
    print(f"  sentences not reported (a world stopped early): {missing}")
wall = end - start
words = 5 * count
print(f"  wall time {wall:.1f} s: {1000.0 * wall * worlds / max(1, count):.0f} ms a sentence in one world,"
      f" {1000.0 * wall * worlds / max(1, words):.0f} ms a word (replay pacing and recognition together)")
drawn = [line.split() for line in open(f"{work}/shapes.txt")]
made = {}
for path in glob.glob(f"{work}/shape-*.out"):
    for line in open(path):
        line = line.strip().strip('"')
        if line.startswith("shape "):
            parts = line.split()
            made[int(parts[1])] = parts[2:]
right, total, extra = {}, {}, 0
for j, figures in enumerate(drawn):
    views = list(made.get(j, []))
    for f in figures:
        total[f] = total.get(f, 0) + 1
        if f in views:
            views.remove(f)
            right[f] = right.get(f, 0) + 1
    extra += len(views)
all_right, all_total = sum(right.values()), sum(total.values())
print(f"  shapes: {100.0 * all_right / max(1, all_total):5.1f} % of {all_total} figures became a clean shape view"
      f" of their kind; " + ", ".join(f"{k} {100.0 * right.get(k, 0) / total[k]:.1f} %" for k in sorted(total))
      + f"; views beyond one a figure: {extra}")
if cursive > 0:
    sentences = [line.rstrip("\n").split("\t")[1] for line in open(f"{work}/cursive.txt")]
    got, views = outputs("cursive")
    words = right = whole = 0
    for k, text in enumerate(sentences):
        want, have = text.split(), got.get(k, "").split()
        words += len(want)
        right += words_right(want, have)
        whole += 1 if have == want else 0
    wall = cursive_end - cursive_start
    print(f"  cursive  words right {100.0 * right / max(1, words):5.1f} % ({right}/{words}),"
          f" sentences whole {100.0 * whole / max(1, len(sentences)):5.1f} % ({whole}/{len(sentences)});"
          f" views left that are not text {sum(views.values())}; wall time {wall:.1f} s"
          + (f"; sentences not reported {len(sentences) - len(got)}" if len(got) < len(sentences) else ""))
EOF
# The cursive recognizer's own figure for comparison: the cursive words benchmark reads as many held-out
# words of its own corpus (the cursive glyphs, seed 7302, words of the three word lists by frequency)
# each alone, with the dictionaries.
if ((cursive > 0)) && [[ -x "$build/bench/cursive_words_bench" ]]; then
  "$build/bench/cursive_words_bench" 0 $((5 * cursive)) 0 |
    awk '/^words, cursive.jhf +with the dictionaries/ {
           print "  cursive words benchmark (each word read alone, its own corpus): " $7 " of " $6 " words first" }'
  # And over the very traces the worlds' journals were made from, each word alone, with the
  # benchmark's settings (the vocabulary alone, small letters): what the wiring loses beside them is
  # the journal's placing and sampling, the tablet, the segmenter and the notepad's own settings.
  "$build/bench/cursive_words_bench" --traces "$work/cursive-traces.txt" 0 $((5 * cursive)) 0 |
    awk '/^words, traces +with the dictionaries/ {
           print "  cursive words benchmark over the worlds'"'"' own traces (each word read alone): " $7 " of " $6 " words first" }'
fi

# Printed words of the worlds (or the program) whose lines are in <prefix>-*.out, counted as above,
# under a title.
report_printed() {
  python3 - "$work" "$1" "$2" <<'EOF'
import sys, glob
work, prefix, title = sys.argv[1], sys.argv[2], sys.argv[3]
written = [line.rstrip("\n").split("\t") for line in open(f"{work}/sentences.txt")]
read = {}
for path in glob.glob(f"{work}/{prefix}-*.out"):
    for line in open(path):
        line = line.strip().strip('"')
        if line.startswith("sentence "):
            parts = line.split(" ", 3)
            read[int(parts[1])] = parts[3] if len(parts) > 3 else ""
fonts = {}
for k, (who, text) in enumerate(written):
    want, got = text.split(), read.get(k, "").split()
    right = sum(1 for i, w in enumerate(want) if i < len(got) and got[i] == w) if len(got) == len(want) else \
        sum(1 for w in want if w in got)
    for f in (who.split()[0], "all"):
        a = fonts.setdefault(f, [0, 0])
        a[0] += right; a[1] += len(want)
print(f"  {title}:")
for f in sorted(fonts, key=lambda f: (f == "all", f)):
    right, words = fonts[f]
    print(f"    {f:8s} printed words right {100.0 * right / words:5.1f} % ({right}/{words})")
EOF
}

# The latency from pen-up to text of one kind's latency worlds (label, jobs file, strokes file, name):
# each world's trace gives every pen-up, every time units that waited for the pen to rest were read
# ("rested"), every word's text put in the notepad and the next drawing of the screen ("shown"), each
# with the simulated clock's ticks and the host's wall clock. The pen-ups of a world's journals come in
# the order of its list, each journal's in the order of its strokes file; where a journal gave as many
# texts as it has words, its k-th text is its k-th word's. Three measures, each on both clocks: from a
# word's own last pen-up (a recognizer that reads a line's words together once the pen rests makes
# this grow with the line), from the pen's last pen-up before the text (which holds the rest itself,
# the recognition timeout), and from the rest's end to the text on the screen (the system's own work:
# recognition, arbitration, putting the word in its paragraph, drawing). The processor time a word is
# the worlds' user and system time over the words written, start-up and the waits between sentences
# included.
report_latency() {
  python3 - "$work" "$@" <<'EOF'
import sys
work, label, jobs_path, strokes_path, name = sys.argv[1:6]
strokes = [list(map(int, line.split())) for line in open(strokes_path)]
jobs = [[int(n) for n in line.split(",")] for line in open(jobs_path) if line.strip()]
own = {"simulated": [], "wall": []}
rested = {"simulated": [], "wall": []}
work_done = {"simulated": [], "wall": []}
skipped = unrested = 0
slow = []  # (wall from the rest's end, the text, texts shown together, whether the world's first)
user = system = 0.0
def seconds(value):
    minutes, rest = value.rstrip("s").split("m")
    return 60 * float(minutes) + float(rest)
for j, journals in enumerate(jobs):
    try:
        cpu = open(f"{work}/{label}-{j}.cpu").read().splitlines()[1].split()
        user, system = user + seconds(cpu[0]), system + seconds(cpu[1])
    except (OSError, ValueError, IndexError):
        pass
    events = {n: {"ups": [], "texts": []} for n in journals}
    at, seen, waiting, last_rest, first = 0, 0, [], None, True
    for line in open(f"{work}/{label}-{j}.err"):
        parts = line.split()
        if len(parts) < 4 or parts[0] != "[latency]" or at >= len(journals):
            continue
        kind, ticks, micros = parts[1], int(parts[2]), int(parts[3])
        if kind == "pen-up":
            if seen == sum(strokes[journals[at]]):
                at, seen = at + 1, 0
                if at >= len(journals):
                    continue
            events[journals[at]]["ups"].append((ticks, micros))
            seen += 1
            last_rest = None
        elif kind == "rested":
            last_rest = (ticks, micros)
        elif kind == "text":
            ups = events[journals[at]]["ups"]
            text = {"shown": None, "up": ups[-1] if ups else None, "rest": last_rest,
                    "word": " ".join(parts[4:]), "first": first}
            first = False
            events[journals[at]]["texts"].append(text)
            waiting.append(text)
        elif kind == "shown":
            for text in waiting:
                text["shown"] = (ticks, micros)
                if text["up"] is not None:
                    rested["simulated"].append((ticks - text["up"][0]) * 1000.0 / 60)
                    rested["wall"].append((micros - text["up"][1]) / 1000.0)
                if text["rest"] is None:
                    unrested += 1
                    continue
                work_done["simulated"].append((ticks - text["rest"][0]) * 1000.0 / 60)
                work_done["wall"].append((micros - text["rest"][1]) / 1000.0)
                slow.append((work_done["wall"][-1], text["word"], len(waiting), text["first"]))
            waiting = []
    for n in journals:
        counts, ups, texts = strokes[n], events[n]["ups"], events[n]["texts"]
        if len(texts) != len(counts) or len(ups) < sum(counts) or any(t["shown"] is None for t in texts):
            skipped += len(counts)
            continue
        last = 0
        for k, count in enumerate(counts):
            last += count
            up = ups[last - 1]
            own["simulated"].append((texts[k]["shown"][0] - up[0]) * 1000.0 / 60)
            own["wall"].append((texts[k]["shown"][1] - up[1]) / 1000.0)
def quantile(values, q):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    return ordered[min(len(ordered) - 1, max(0, -int(-q * len(ordered) // 1) - 1))]
def report(title, figures, count):
    print(f"    {title:46s} simulated median {quantile(figures['simulated'], 0.5):5.0f} ms,"
          f" p99 {quantile(figures['simulated'], 0.99):6.0f} ms; wall median {quantile(figures['wall'], 0.5):5.0f} ms,"
          f" p99 {quantile(figures['wall'], 0.99):5.0f} ms ({count})")
words = sum(len(strokes[n]) for journals in jobs for n in journals)
load_before = open(f"{work}/load-before.txt").read().strip()
load_after = open(f"{work}/load-after.txt").read().strip()
print(f"  latency, {name}: {sum(len(j) for j in jobs)} sentences, {words} words, one world at a time"
      f" (the machine's load average {load_before} before, {load_after} after):")
report("from a word's own last pen-up", own, f"{len(own['wall'])} words; {skipped} more left out,"
       " in sentences that gave more or fewer texts than words")
report("from the pen's last pen-up before the text", rested, f"{len(rested['wall'])} texts")
report("from the rest's end to the text on the screen", work_done,
       f"{len(work_done['wall'])} texts; {unrested} more read without a rest")
print(f"    processor time {1000.0 * (user + system) / max(1, words):.0f} ms a word"
      f" (user {1000.0 * user / max(1, words):.0f}, system {1000.0 * system / max(1, words):.0f};"
      " start-up and the waits between sentences included)")
if slow:
    slow.sort(reverse=True)
    print("    slowest from the rest's end: " + "; ".join(
        f"{wall:.0f} ms '{word}' ({together} shown together{', the first of its world' if first else ''})"
        for wall, word, together, first in slow[:3]))
EOF
}
if ((count > 0)); then
  report_printed nodict "with the dictionaries off as the user turns them off (letters, numbers and punctuation, no words option)"
  # The print engine alone on the same strokes (the journals' records as the replay hands them to the
  # tablet), each line ended where the pen rests, in the notepad's area and one engine a world's run of
  # sentences: the recognizer's own figure on the world's writing, which the world's should come within
  # 3 points of.
  if [[ -x "$build/bench/print_journal_words" ]]; then
    "$build/bench/print_journal_words" "$work" > "$work/alone-0.out"
    report_printed alone "the print engine alone on the same strokes (each line read whole, the notepad's area)"
  fi
fi
if ((count > 0 && latency > 0)); then
  report_latency latency "$work/latency-jobs.txt" "$work/strokes.txt" printed
fi
if ((cursive > 0 && latency > 0)); then
  report_latency cursive-latency "$work/cursive-latency-jobs.txt" "$work/cursive-strokes.txt" cursive
fi

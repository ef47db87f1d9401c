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
# on), and scored as the printed ones, beside the cursive words benchmark's figure over as many words of
# its own corpus (build/bench/cursive_words_bench, when built). Printed, never asserted. A count of 0
# leaves its part out.
#
#   bench/handwriting-world.sh <build dir> [sentences (500)] [worlds at once (4)] [shape journals (100)]
#                              [cursive sentences (100)]
set -euo pipefail

build="$(cd "${1:?usage: handwriting-world.sh <build dir> [sentences] [worlds]}" && pwd)"
count="${2:-500}"
worlds="${3:-4}"
shapes="${4:-100}"
cursive="${5:-100}"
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

# Runs the journals of a prefix, at most `worlds` worlds at once, a fresh world for each list of
# journal numbers that the lines of <prefix>-jobs.txt give (numbers separated by commas), the lines of
# job j in <label>-<j>.out (the label is the prefix unless given) and its latency trace in
# <label>-<j>.err; a setup expression, when given, runs in each world before its first journal.
run_worlds() {
  local prefix="$1" label="${2:-$1}" setup="${3:-}" job=0 numbers running=0
  while read -r numbers; do
    (cd "$work" && VELTOR_TRACE_LATENCY=1 nice ./veltorscript --world --objects objects.bin --display 320x480 \
       -e "prefix := \"$prefix\"; journals := [$numbers]; $setup nil" run.vs \
       > "$label-$job.out" 2> "$label-$job.err") &
    job=$((job + 1))
    running=$((running + 1))
    if ((running >= worlds)); then wait -n || true; running=$((running - 1)); fi
  done < "$work/$prefix-jobs.txt"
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
cursive_start=$(date +%s.%N)
run_worlds cursive cursive "userConfiguration.letterSetSelection := 1; ReadCursiveOptions();"
cursive_end=$(date +%s.%N)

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

# The latency from the pen-up of a word's last stroke to its text on the screen: each world's trace
# gives every pen-up, every word's text put in the notepad and the next drawing of the screen, with the
# simulated clock's ticks and the host's wall clock. The pen-ups of a world's journals come in the
# order of its list, each journal's in the order of strokes.txt; where a journal gave as many texts as
# it has words, its k-th text is its k-th word's. The print recognizer reads a line's words when the
# pen has rested for the recognition timeout, so the wait after the pen's last pen-up before a text
# is printed too.
report_latency() {
  python3 - "$work" <<'EOF'
import sys
work = sys.argv[1]
strokes = [list(map(int, line.split())) for line in open(f"{work}/strokes.txt")]
jobs = [[int(n) for n in line.split(",")] for line in open(f"{work}/sentence-jobs.txt")]
simulated, wall, rested_simulated, rested_wall, skipped = [], [], [], [], 0
for j, journals in enumerate(jobs):
    events = {n: {"ups": [], "texts": []} for n in journals}
    at, seen, waiting = 0, 0, []
    for line in open(f"{work}/sentence-{j}.err"):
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
        elif kind == "text":
            ups = events[journals[at]]["ups"]
            if ups:
                rested_simulated.append(None)
                rested_wall.append(None)
            text = [None, None, ups[-1] if ups else None, len(rested_wall) - 1]
            events[journals[at]]["texts"].append(text)
            waiting.append(text)
        elif kind == "shown":
            for text in waiting:
                text[0], text[1] = ticks, micros
                if text[2] is not None:
                    rested_simulated[text[3]] = (ticks - text[2][0]) * 1000.0 / 60
                    rested_wall[text[3]] = (micros - text[2][1]) / 1000.0
            waiting = []
    for n in journals:
        counts, ups, texts = strokes[n], events[n]["ups"], events[n]["texts"]
        if len(texts) != len(counts) or len(ups) < sum(counts) or any(t[0] is None for t in texts):
            skipped += len(counts)
            continue
        last = 0
        for k, count in enumerate(counts):
            last += count
            up = ups[last - 1]
            simulated.append((texts[k][0] - up[0]) * 1000.0 / 60)
            wall.append((texts[k][1] - up[1]) / 1000.0)
def quantile(values, q):
    ordered = sorted(v for v in values if v is not None)
    if not ordered:
        return float("nan")
    return ordered[min(len(ordered) - 1, max(0, -int(-q * len(ordered) // 1) - 1))]
print(f"  latency from a word's last pen-up to its text on the screen, {len(wall)} words"
      f" ({skipped} more in sentences that gave more or fewer texts than words, left out):")
print(f"    simulated clock: median {quantile(simulated, 0.5):.0f} ms, 99th percentile {quantile(simulated, 0.99):.0f} ms")
print(f"    wall clock:      median {quantile(wall, 0.5):.0f} ms, 99th percentile {quantile(wall, 0.99):.0f} ms"
      " (the world's simulated clock runs ahead of the wall clock wherever it waits)")
print(f"  from the pen's last pen-up before a text (the rest that ends a line's writing), {len(rested_wall)} texts:")
print(f"    simulated clock: median {quantile(rested_simulated, 0.5):.0f} ms,"
      f" 99th percentile {quantile(rested_simulated, 0.99):.0f} ms")
print(f"    wall clock:      median {quantile(rested_wall, 0.5):.0f} ms, 99th percentile {quantile(rested_wall, 0.99):.0f} ms")
EOF
}
if ((count > 0)); then
  report_latency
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

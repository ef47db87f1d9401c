#!/usr/bin/env bash
# Handwriting from pen to text in the booted world, measured end to end: held-out writers of the print
# corpus write sentences of held-out words (tools/handwriting), each sentence's stroke journal is
# replayed into the notepad's tablet of a booted world (on the simulated clock), and the text that the
# notepad then holds is compared with the sentence. Prints the word accuracy (a word is right when the
# notepad's text has it in its place), the sentences read whole, per font, and the wall time per
# sentence and per word of the worlds that ran them. Then figures drawn by a seeded hand (circles,
# triangles, rectangles and lines, four a journal) are replayed the same way, and a figure is right
# when the notepad holds a clean shape view of its kind for it (an oval; a closed polygon of 3 or 4
# corners; an open line of 2 points). Printed, never asserted.
#
#   bench/handwriting-world.sh <build dir> [sentences (500)] [worlds at once (4)] [shape journals (100)]
set -euo pipefail

build="$(cd "${1:?usage: handwriting-world.sh <build dir> [sentences] [worlds]}" && pwd)"
count="${2:-500}"
worlds="${3:-4}"
shapes="${4:-100}"
program="$build/veltorscript"
tool="$build/tools/handwriting/handwriting_journals"
for needed in "$program" "$tool"; do
  [[ -x "$needed" ]] || { echo "handwriting-world: build $needed first" >&2; exit 1; }
done
work="$(mktemp -d)"
trap '[[ -n "${KEEP:-}" ]] || rm -rf "$work"' EXIT
"$tool" --sentences /usr/share/hershey-fonts "$work" "$count"
"$tool" --shapes "$work" "$shapes"
# The worlds run a copy of the program and its objects, so a rebuild meanwhile does not pull the
# mapped object file from under them.
cp "$program" "$work/veltorscript"
cp "$build/romsrc-objects.bin" "$work/objects.bin"

# One world replays the journals from first to last (one in every `worlds`): before each it closes
# what the notepad holds, then replays the journal, waits until the replay has ended and the last words
# had 3 seconds to be read, and prints the sentence's number and the notepad's text, paragraphs in the
# order the notepad keeps them, joined by spaces, after the number of its views that hold no text.
cat > "$work/run.vs" <<'EOF'
ActivateTestAgent("*", nil);
next := first;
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
    next := next + step;
    call startOne with ();
  end, [], 3000);
end;
startOne := func() begin
  if next >= last then return;
  foreach v in GetRoot():ChildViewFrames()[0]:ChildViewFrames() do v:Close();
  local name := prefix & "-" & (if next < 10 then "00" else if next < 100 then "0" else "") & NumberStr(next) & ".journal";
  local journal := TestReadDataFile(name, -1, nil);
  JournalReplayStrokes(journal, 0, 0, nil);
  AddDelayedCall(waitOne, [], 6000);
end;
call startOne with ();
EOF

# Runs the journals of a prefix in `worlds` worlds at once, each world's lines in <prefix>-<w>.out.
run_worlds() {
  local prefix="$1" last="$2" pids=() w
  for ((w = 0; w < worlds; ++w)); do
    (cd "$work" && nice ./veltorscript --world --objects objects.bin --display 320x480 \
       -e "prefix := \"$prefix\"; first := $w; step := $worlds; last := $last; nil" run.vs \
       > "$prefix-$w.out" 2> "$prefix-$w.err") &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
}
start=$(date +%s.%N)
run_worlds sentence "$count"
end=$(date +%s.%N)
run_worlds shape "$shapes"

python3 - "$work" "$count" "$worlds" "$start" "$end" "$shapes" <<'EOF'
import sys, glob
work, count, worlds, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
shapes = int(sys.argv[6])
written = []
for line in open(f"{work}/sentences.txt"):
    who, text = line.rstrip("\n").split("\t")
    written.append((who.split()[0], text))
read = {}
others = {}
for path in glob.glob(f"{work}/sentence-*.out"):
    for line in open(path):
        line = line.strip().strip('"')
        if line.startswith("sentence "):
            parts = line.split(" ", 3)
            read[int(parts[1])] = parts[3] if len(parts) > 3 else ""
            others[int(parts[1])] = int(parts[2])
fonts = {}
def add(font, key, n=1):
    fonts.setdefault(font, {"words": 0, "right": 0, "sentences": 0, "whole": 0})[key] += n
for k, (font, text) in enumerate(written):
    want = text.split()
    got = read.get(k, "").split()
    right = sum(1 for i, w in enumerate(want) if i < len(got) and got[i] == w) if len(got) == len(want) else \
        sum(1 for w in want if w in got)
    for f in (font, "all"):
        add(f, "words", len(want)); add(f, "right", right); add(f, "sentences")
        add(f, "whole", 1 if got == want else 0)
missing = count - len(read)
print_others = sum(others.values())
print(f"handwriting in the booted world: {count} held-out sentences of 5 held-out words, {worlds} worlds at once")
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
print(f"  wall time {wall:.1f} s: {1000.0 * wall * worlds / count:.0f} ms a sentence in one world,"
      f" {1000.0 * wall * worlds / words:.0f} ms a word (replay pacing and recognition together)")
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
EOF

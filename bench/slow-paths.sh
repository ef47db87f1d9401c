#!/usr/bin/env bash
# Times veltorscript on inputs that once took quadratic time, each at a size n and at 2n, and prints
# the wall times and their ratio (about 2 for a linear path, about 4 for a quadratic one): a long
# string literal, many distinct live symbols, and deep nesting that the compiler refuses. A
# measurement, never a test: it asserts nothing.
#
#   bash bench/slow-paths.sh [path/to/veltorscript] [scale]
#
# scale multiplies every size (default 1: a string of 640,000 characters, 160,000 symbols and 100,000
# levels of nesting at n).
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-build/veltorscript}"
scale="${2:-1}"
# A heap large enough that the deepest nesting reaches the compiler's limit rather than the heap's.
heap=268435456
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Writes the source of one case at size n to standard output.
make_string() { printf 's := "'; head -c "$1" /dev/zero | tr '\0' 'a'; printf '"; Print(StrLen(s));\n'; }
make_symbols() {
  printf 'keep := Array(%d, nil); for i := 0 to %d do keep[i] := Intern("s" & i); Print(Length(keep));\n' \
    "$1" "$(($1 - 1))"
}
make_nesting() {
  local k
  for ((k = 0; k < $1; ++k)); do printf 'begin '; done
  printf '1'
  for ((k = 0; k < $1; ++k)); do printf ' end'; done
  printf ';\n'
}

seconds() {
  local start end
  start=$(date +%s.%N)
  "$program" --no-objects --heap "$heap" "$1" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }'
}

printf '%-10s %10s %9s %10s %9s %6s\n' case n seconds 2n seconds ratio
for spec in string:640000 symbols:160000 nesting:100000; do
  name="${spec%%:*}"
  n=$((${spec#*:} * scale))
  "make_$name" "$n" >"$scratch/one.vs"
  "make_$name" $((2 * n)) >"$scratch/two.vs"
  one=$(seconds "$scratch/one.vs")
  two=$(seconds "$scratch/two.vs")
  printf '%-10s %10d %9s %10d %9s %6s\n' "$name" "$n" "$one" $((2 * n)) "$two" \
    "$(awk -v a="$one" -v b="$two" 'BEGIN { if (a > 0) printf "%.1f", b / a; else print "-" }')"
done

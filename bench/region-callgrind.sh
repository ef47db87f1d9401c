#!/usr/bin/env bash
# Counts the instructions of one region operation, ours and pixman's, under callgrind: region_bench
# --repeat runs each kind of work N times in a function of its own, and the inclusive count of each
# function divided by N is one operation's. Prints the counts and the ratios; asserts nothing.
#
#   bash bench/region-callgrind.sh [build-dir with region_bench, default build-bench] [N, default 100]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-bench}"
n="${2:-100}"
out="$(mktemp)"
trap 'rm -f "$out" "$out.txt"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" "$dir/bench/region_bench" --repeat "$n" >/dev/null 2>&1
callgrind_annotate --inclusive=yes "$out" >"$out.txt" 2>/dev/null
count() {  # the inclusive count of the first function whose name matches
  grep -E "$1" "$out.txt" | head -n 1 | awk '{ gsub(",", "", $1); print $1 }'
}
printf '%-14s %12s %12s %7s\n' work ours pixman ratio
for work in Union Sect Diff Build; do
  case "$work" in
    Union) mine='RepeatMine<4l>'; theirs='RepeatPixman<4l>' ;;
    Sect) mine='RepeatMine<0l>'; theirs='RepeatPixman<0l>' ;;
    Diff) mine='RepeatMine<2l>'; theirs='RepeatPixman<2l>' ;;
    Build) mine='RepeatMineBuild'; theirs='RepeatPixmanBuild' ;;
  esac
  m=$(count "$mine")
  p=$(count "$theirs")
  awk -v w="$work" -v m="$m" -v p="$p" -v n="$n" \
    'BEGIN { printf "%-14s %12d %12d %7.2f\n", w, m / n, p / n, m / p }'
done

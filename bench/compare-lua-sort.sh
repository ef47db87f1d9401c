#!/usr/bin/env bash
# Times the sorting of 1,000,000 random integers under `veltorscript --no-objects -e` (QuickSort and
# StableSort, by the built-in test '|<| and by a script test function) and under Lua 5.4 (table.sort
# without and with a comparator function), and prints each sort's wall time and the ratio veltorscript /
# Lua. A sort's time is the best of a few runs of the whole program less the best time of the same
# program without the sort (filling the array); times are processor times (user + system), which a
# busy machine disturbs less than wall time. A measurement, never a test: it asserts nothing.
#
#   bash bench/compare-lua-sort.sh [path/to/veltorscript] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-build/veltorscript}"
runs="${2:-3}"
lua="$(command -v lua5.4 || true)"
if [[ -z "$lua" ]]; then
  echo "lua5.4 is not installed (Debian package lua5.4)" >&2
  exit 1
fi

veltor_fill='SetRandomSeed(1); local a := Array(1000000, 0); for i := 0 to 999999 do a[i] := Random(0, 999999);'
lua_fill='math.randomseed(1) local a = {} for i = 1, 1000000 do a[i] = math.random(0, 999999) end'

names=(quick-less stable-less quick-func stable-func)
veltor_sorts=(
  "QuickSort(a, '|<|, nil);"
  "StableSort(a, '|<|, nil);"
  'QuickSort(a, func(x, y) x - y, nil);'
  'StableSort(a, func(x, y) x - y, nil);'
)
lua_sorts=(
  'table.sort(a)'
  'table.sort(a)'
  'table.sort(a, function(x, y) return x < y end)'
  'table.sort(a, function(x, y) return x < y end)'
)

# The best processor time (user + system) of `runs` runs of a command, in seconds.
best_time() {
  local best=""
  for ((k = 0; k < runs; ++k)); do
    local elapsed
    elapsed=$( { TIMEFORMAT='%U %S'; time "$@" > /dev/null 2>&1; } 2>&1 | awk '{ printf "%.4f", $1 + $2 }')
    if [[ -z "$best" ]] || awk -v e="$elapsed" -v b="$best" 'BEGIN { exit !(e < b) }'; then best="$elapsed"; fi
  done
  echo "$best"
}

v_fill=$(best_time "$program" --no-objects --heap 67108864 -e "$veltor_fill a[0]")
l_fill=$(best_time "$lua" -e "$lua_fill print(a[1])")
printf 'filling the array: veltorscript %ss, lua %ss\n' "$v_fill" "$l_fill"
printf '%-12s %12s %12s %8s\n' sort veltorscript lua ratio
for i in "${!names[@]}"; do
  v=$(best_time "$program" --no-objects --heap 67108864 -e "$veltor_fill ${veltor_sorts[$i]} a[0]")
  l=$(best_time "$lua" -e "$lua_fill ${lua_sorts[$i]} print(a[1])")
  vs=$(awk -v t="$v" -v f="$v_fill" 'BEGIN { printf "%.4f", t - f }')
  ls=$(awk -v t="$l" -v f="$l_fill" 'BEGIN { printf "%.4f", t - f }')
  ratio=$(awk -v v="$vs" -v l="$ls" 'BEGIN { if (l > 0) printf "%.2f", v / l; else print "n/a" }')
  printf '%-12s %11ss %11ss %7sx\n' "${names[$i]}" "$vs" "$ls" "$ratio"
done

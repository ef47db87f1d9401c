#!/usr/bin/env bash
# Times programs under `veltorscript --no-objects -e` and under Lua 5.4 (calls, an integer loop, sends,
# allocation of small frames, building a string by concatenation, sorting integers, and start-up alone)
# and prints each wall-time ratio (veltorscript / Lua, best of a few runs each) and their geometric
# mean, then the start-up of a booted `veltorscript -e 1` (the ROM's objects read from the ROM file)
# against Lua's, outside the mean. Last, three whole programs written apart from the ones above (a
# recursive fib(30), a counting loop of 20 million steps, 5 million sends through a two-level `_proto`
# chain), each run as a user runs it, by a booted `veltorscript -e` with its start-up, against
# `lua5.4 -e`, with their own geometric mean. A measurement, never a test: it asserts nothing.
#
#   bash bench/compare-lua.sh [path/to/veltorscript] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/best-time.sh
program="${1:-build/veltorscript}"
runs="${2:-3}"
lua="$(command -v lua5.4 || true)"
if [[ -z "$lua" ]]; then
  echo "lua5.4 is not installed (Debian package lua5.4)" >&2
  exit 1
fi

names=(fib27 loop5M sends1M alloc1M concat40k sort100k start)
veltor_sources=(
  'global fib(n) if n < 2 then n else fib(n - 1) + fib(n - 2); fib(27)'
  'local s := 0; for i := 1 to 5000000 do s := s + i; s'
  'local p := {x: 1, get: func() x}; local q := {_proto: {_proto: p}}; local s := 0; for i := 1 to 1000000 do s := s + q:get(); s'
  'local a := Array(1000, nil); for i := 1 to 1000000 do a[i mod 1000] := {x: i, y: i}; Length(a)'
  'local s := ""; for i := 1 to 40000 do s := s & "x"; StrLen(s)'
  "SetRandomSeed(1); local a := Array(100000, 0); for i := 0 to 99999 do a[i] := Random(0, 999999); QuickSort(a, '|<|, nil); a[0]"
  '1'
)
lua_sources=(
  'function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end print(fib(27))'
  'local s = 0 for i = 1, 5000000 do s = s + i end print(s)'
  'local p = {x = 1} function p.get(self) return self.x end
   local q = setmetatable({}, {__index = setmetatable({}, {__index = p})})
   local s = 0 for i = 1, 1000000 do s = s + q:get() end print(s)'
  'local a = {} for i = 1, 1000 do a[i] = false end
   for i = 1, 1000000 do a[i % 1000 + 1] = {x = i, y = i} end print(#a)'
  'local s = "" for i = 1, 40000 do s = s .. "x" end print(#s)'
  'math.randomseed(1) local a = {} for i = 1, 100000 do a[i] = math.random(0, 999999) end
   table.sort(a) print(a[1])'
  ''
)

# Times one program both ways, prints its row and multiplies its ratio into product:
#   compare_row name lua-source veltorscript-arguments...
compare_row() {
  local name="$1" lua_source="$2"
  shift 2
  local v l ratio
  v=$(best_time "$program" "$@")
  l=$(best_time "$lua" -e "$lua_source")
  ratio=$(awk -v v="$v" -v l="$l" 'BEGIN { printf "%.2f", v / l }')
  product=$(awk -v p="$product" -v r="$ratio" 'BEGIN { printf "%.6f", p * r }')
  printf '%-10s %11ss %11ss %7sx\n' "$name" "$v" "$l" "$ratio"
}

product=1
printf '%-10s %12s %12s %8s\n' program veltorscript lua ratio
for i in "${!names[@]}"; do
  compare_row "${names[$i]}" "${lua_sources[$i]}" --no-objects -e "${veltor_sources[$i]}"
done
awk -v p="$product" -v n="${#names[@]}" 'BEGIN { printf "geometric mean: %.2fx\n", p ^ (1 / n) }'
v=$(best_time "$program" -e 1)
l=$(best_time "$lua" -e '')
printf '%-10s %11ss %11ss %7sx\n' boot "$v" "$l" "$(awk -v v="$v" -v l="$l" 'BEGIN { printf "%.2f", v / l }')"

whole_names=(fib30 count20M send5M)
whole_veltor=(
  'global Fib(k) begin if k <= 1 then return k; return Fib(k - 1) + Fib(k - 2) end; Fib(30)'
  'local total := 0; local step := 0; while step < 20000000 do begin step := step + 1; total := total + 1 end; total'
  'local base := {n: 2, Twice: func() n * 2}; local obj := {_proto: {_proto: base}}; local sum := 0;
   for k := 1 to 5000000 do sum := sum + obj:Twice(); sum'
)
whole_lua=(
  'local function Fib(k) if k <= 1 then return k end return Fib(k - 1) + Fib(k - 2) end print(Fib(30))'
  'local total, step = 0, 0 while step < 20000000 do step = step + 1 total = total + 1 end print(total)'
  'local base = {n = 2} function base.Twice(self) return self.n * 2 end
   local obj = setmetatable({}, {__index = setmetatable({}, {__index = base})})
   local sum = 0 for k = 1, 5000000 do sum = sum + obj:Twice() end print(sum)'
)
product=1
for i in "${!whole_names[@]}"; do
  compare_row "${whole_names[$i]}" "${whole_lua[$i]}" -e "${whole_veltor[$i]}"
done
awk -v p="$product" -v n="${#whole_names[@]}" 'BEGIN { printf "geometric mean of the whole programs: %.2fx\n", p ^ (1 / n) }'

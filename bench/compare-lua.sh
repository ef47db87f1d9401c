#!/usr/bin/env bash
# Times three programs under `veltorscript --no-objects -e` and under Lua 5.4 and prints each wall-time
# ratio (veltorscript / Lua, best of a few runs each) and their geometric mean. A measurement, never a
# test: it asserts nothing.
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

names=(fib27 loop5M sends1M)
veltor_sources=(
  'global fib(n) if n < 2 then n else fib(n - 1) + fib(n - 2); fib(27)'
  'local s := 0; for i := 1 to 5000000 do s := s + i; s'
  'local p := {x: 1, get: func() x}; local q := {_proto: {_proto: p}}; local s := 0; for i := 1 to 1000000 do s := s + q:get(); s'
)
lua_sources=(
  'function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end print(fib(27))'
  'local s = 0 for i = 1, 5000000 do s = s + i end print(s)'
  'local p = {x = 1} function p.get(self) return self.x end
   local q = setmetatable({}, {__index = setmetatable({}, {__index = p})})
   local s = 0 for i = 1, 1000000 do s = s + q:get() end print(s)'
)

product=1
printf '%-10s %12s %12s %8s\n' program veltorscript lua ratio
for i in "${!names[@]}"; do
  v=$(best_time "$program" --no-objects -e "${veltor_sources[$i]}")
  l=$(best_time "$lua" -e "${lua_sources[$i]}")
  ratio=$(awk -v v="$v" -v l="$l" 'BEGIN { printf "%.2f", v / l }')
  product=$(awk -v p="$product" -v r="$ratio" 'BEGIN { printf "%.6f", p * r }')
  printf '%-10s %11ss %11ss %7sx\n' "${names[$i]}" "$v" "$l" "$ratio"
done
awk -v p="$product" -v n="${#names[@]}" 'BEGIN { printf "geometric mean: %.2fx\n", p ^ (1 / n) }'

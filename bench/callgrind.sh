#!/usr/bin/env bash
# Counts the instructions that the programs of compare-lua.sh execute (smaller sizes), under
# callgrind, in a build linked at a fixed address (valgrind loads position-independent programs below
# the addresses that host functions need). The counts do not move with code layout or machine load as
# wall times do, so they show whether a change to a hot path does less work. A measurement, never a
# test. The last line, boot, is the whole run of a booted `veltorscript -e 1` (the ROM's objects mapped
# from the build's romsrc-objects.baked where they lie, its script functions compiled when the ROM file
# was built).
#
#   bash bench/callgrind.sh [build-dir]        (default build-callgrind, configured and built here)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-callgrind}"
if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed (Debian package valgrind)" >&2
  exit 1
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTOR_FIXED_ADDRESS=ON \
  -DVELTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target veltorscript romsrc >/dev/null

names=(start fib20 loop200k sends50k concat10k)
sources=(
  '1'
  'global fib(n) if n < 2 then n else fib(n - 1) + fib(n - 2); fib(20)'
  'local s := 0; for i := 1 to 200000 do s := s + i; s'
  'local p := {x: 1, get: func() x}; local q := {_proto: {_proto: p}}; local s := 0; for i := 1 to 50000 do s := s + q:get(); s'
  'local s := ""; for i := 1 to 10000 do s := s & "x"; StrLen(s)'
)
# Per-unit counts: start-up is subtracted and the rest divided by the calls, iterations, sends or appends.
units=(1 21891 200000 50000 10000)
start=0
printf '%-10s %14s %12s\n' program instructions per-unit
for i in "${!names[@]}"; do
  out="$(mktemp)"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$dir/veltorscript" --no-objects -e "${sources[$i]}" \
    >/dev/null 2>&1
  total=$(awk '/^summary:/ { print $2 }' "$out")
  rm -f "$out"
  if [[ $i -eq 0 ]]; then
    start=$total
    printf '%-10s %14s\n' "${names[$i]}" "$total"
  else
    printf '%-10s %14s %12.1f\n' "${names[$i]}" "$total" "$(awk -v t="$total" -v s="$start" -v u="${units[$i]}" \
      'BEGIN { print (t - s) / u }')"
  fi
done
out="$(mktemp)"
valgrind --tool=callgrind --callgrind-out-file="$out" "$dir/veltorscript" -e 1 >/dev/null 2>&1
printf '%-10s %14s\n' boot "$(awk '/^summary:/ { print $2 }' "$out")"
rm -f "$out"

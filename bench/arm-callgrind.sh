#!/usr/bin/env bash
# Counts the host instructions that the ARM interpreter executes per ARM instruction on the programs
# of arm_interpreter_bench, under callgrind, with decoded pages and one instruction at a time (the
# interpreter's step loop, as it ran before decoded pages). Counts do not move with machine load as
# the wall-time ratios against qemu do. Prints the counts; asserts nothing.
#
#   bash bench/arm-callgrind.sh [build-dir with arm_interpreter_bench, default build-bench]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-bench}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
printf '%-8s %-8s %14s %16s %10s\n' program mode instructions host-instructions per-instr
for program in ${PROGRAMS:-crc32 sort}; do
  for mode in ${MODES:-decoded step}; do
    flag=""
    [ "$mode" = step ] && flag="--step"
    arm=$(valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='TARMCPU::Run(*' \
      "$dir/bench/arm_interpreter_bench" --once "$program" $flag 2>/dev/null | awk '{ print $2 }')
    host=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
    awk -v p="$program" -v m="$mode" -v a="$arm" -v h="$host" \
      'BEGIN { printf "%-8s %-8s %14.0f %16.0f %10.2f\n", p, m, a, h, h / a }'
  done
done

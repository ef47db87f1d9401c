#!/usr/bin/env bash
# Makes tools/start-order/start-order.txt again: the functions a booted `veltorscript -e 1` runs, as
# callgrind sees them, and the statics it reads or writes, as lackey sees them, in the fixed-address
# build that `bash bench/callgrind.sh` configures and builds (valgrind loads position-independent
# programs below the addresses that host functions need), sorted by name together.
# The build links veltorscript with the list (VELTOR_START_ORDER); run this after changes to what the
# start runs. A stale list costs only speed.
#
#   bash tools/start-order/make-start-order.sh [build-dir]     (default build-callgrind)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir="${1:-build-callgrind}"
if [[ ! -x "$dir/veltorscript" || ! -f "$dir/romsrc-objects.bin" ]]; then
  echo "no fixed-address build in $dir: bash bench/callgrind.sh $dir makes one" >&2
  exit 1
fi
out="$(mktemp)"
trace="$(mktemp)"
symbols="$(mktemp)"
functions="$(mktemp)"
statics="$(mktemp)"
trap 'rm -f "$out" "$trace" "$symbols" "$functions" "$statics"' EXIT
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$out" "$dir/veltorscript" -e 1 >/dev/null 2>&1
python3 tools/start-order/start-order.py "$out" veltorscript "$functions"
# The statics the same start reads or writes, from its memory accesses.
valgrind --tool=lackey --trace-mem=yes --log-file="$trace" "$dir/veltorscript" -e 1 >/dev/null 2>&1
nm -S --defined-only "$dir/veltorscript" >"$symbols"
python3 tools/start-order/start-data.py "$trace" "$symbols" "$statics"
LC_ALL=C sort -u "$functions" "$statics" >tools/start-order/start-order.txt
wc -l < "$functions" | xargs echo "functions:"
wc -l < "$statics" | xargs echo "statics:"

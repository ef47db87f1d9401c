#!/usr/bin/env bash
# Makes tools/start-order/start-order.txt again: the functions a booted `veltorscript -e 1` runs, as
# callgrind sees them in the fixed-address build that `bash bench/callgrind.sh` configures and builds
# (valgrind loads position-independent programs below the addresses that host functions need), sorted
# by name. The build links veltorscript with the list (VELTOR_START_ORDER); run this after changes to
# what the start runs. A stale list costs only speed.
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
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$out" "$dir/veltorscript" -e 1 >/dev/null 2>&1
python3 tools/start-order/start-order.py "$out" veltorscript tools/start-order/start-order.txt
wc -l < tools/start-order/start-order.txt | xargs echo "functions in tools/start-order/start-order.txt:"

#!/usr/bin/env bash
# Makes tools/start-order/start-order.txt again: the functions a booted `veltorscript -e 1` runs, as
# callgrind sees them in a build linked at a fixed address (valgrind loads position-independent programs
# below the addresses that host functions need), sorted by name. The build links veltorscript with the
# list (VELTOR_START_ORDER); run this after changes to what the start runs. A stale list costs only speed.
#
#   bash tools/start-order/make-start-order.sh [build-dir]     (default build-callgrind)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir="${1:-build-callgrind}"
if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed (Debian package valgrind)" >&2
  exit 1
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTOR_FIXED_ADDRESS=ON \
  -DVELTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target veltorscript romsrc >/dev/null
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$out" "$dir/veltorscript" -e 1 >/dev/null 2>&1
python3 tools/start-order/start-order.py "$out" veltorscript tools/start-order/start-order.txt
wc -l < tools/start-order/start-order.txt | xargs echo "functions in tools/start-order/start-order.txt:"

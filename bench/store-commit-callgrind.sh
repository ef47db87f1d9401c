#!/usr/bin/env bash
# Counts the instructions of one host store commit (a write, a new object and a deletion, then the
# unlock that commits) under callgrind, in a store of 1,000 and of 50,000 objects: a commit visits what
# its transaction changed, so the two counts should be the same. A measurement, never a test.
#
#   bash bench/store-commit-callgrind.sh [build-dir]     (default build; needs -DVELTOR_BUILD_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed (Debian package valgrind)" >&2
  exit 1
fi
cmake --build "$dir" --target host_store_commit_bench >/dev/null
commits=1000  # as the bench makes them
printf '%-10s %14s\n' objects 'per commit'
for objects in 1000 50000; do
  out="$(mktemp)"
  valgrind --tool=callgrind --callgrind-out-file="$out" \
    --toggle-collect='host_store_commit_bench::CommitOneChange*' \
    "$dir/bench/host_store_commit_bench" "$objects" >/dev/null 2>&1
  total=$(awk '/^summary:/ { print $2 }' "$out")
  rm -f "$out"
  printf '%-10s %14.1f\n' "$objects" "$(awk -v t="$total" -v c="$commits" 'BEGIN { print t / c }')"
done

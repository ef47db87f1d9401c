#!/usr/bin/env bash
# Counts the instructions of one soup add and one cursor step against one SQLite insert and one
# sqlite3_step of the range query, under callgrind: query_bench runs each phase in a function of its
# own, whose inclusive count is divided by its rows (adds) or entries found (steps; the query's setup
# is apart, and every entry is read from the store). Prints the counts and the ratios; asserts nothing.
#
#   bash bench/query-callgrind.sh [build-dir with query_bench, default build-bench] [rows, default 10000]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-bench}"
rows="${2:-10000}"
out="$(mktemp)"
trap 'rm -f "$out" "$out.txt"' EXIT
found=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$dir/bench/query_bench" "$rows" 2>/dev/null |
  awk '/range query of/ { print $4 }')
callgrind_annotate --inclusive=yes --threshold=100 "$out" >"$out.txt" 2>/dev/null
count() {  # the inclusive count of the first function whose name matches
  grep -E "$1" "$out.txt" | head -n 1 | awk '{ gsub(",", "", $1); print $1 }'
}
printf '%-6s %12s %12s %7s\n' work soup SQLite ratio
awk -v m="$(count ':\(anonymous namespace\)::SoupAdds')" -v p="$(count ':\(anonymous namespace\)::SqlAdds')" -v n="$rows" \
  'BEGIN { printf "%-6s %12d %12d %7.2f\n", "add", m / n, p / n, m / p }'
awk -v m="$(count ':\(anonymous namespace\)::SoupSteps')" -v p="$(count ':\(anonymous namespace\)::SqlSteps')" -v n="$found" \
  'BEGIN { printf "%-6s %12d %12d %7.2f\n", "step", m / n, p / n, m / p }'

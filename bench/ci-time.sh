#!/usr/bin/env bash
# Times the test command as CI runs it: `bash .ci/run` on a clean clone of this checkout's HEAD, with
# ccache off (a CI machine starts with a cold cache), pinned to two cores. Prints the wall time of each
# stage that scripts/test reports, then the whole. Measures; asserts nothing. Usage:
#   bash bench/ci-time.sh [cores, default 0,1] [clone directory, default a new one under /tmp]
# The clone is kept (with its log, ci-time.log) for a look afterwards; remove it when done.
set -euo pipefail
source="$(cd "$(dirname "$0")/.." && pwd)"
cores="${1:-0,1}"
clone="${2:-$(mktemp -d /tmp/ci-time.XXXXXX)}"
git clone -q "$source" "$clone"
log="$clone/ci-time.log"
echo "ci-time: $(git -C "$clone" log -1 --format='%h %s' | cut -c1-72)"
echo "ci-time: cores $cores ($(taskset -c "$cores" nproc) for the run), ccache off, log in $log"
start=$(date +%s)
status=0
CCACHE_DISABLE=1 taskset -c "$cores" bash "$clone/.ci/run" >"$log" 2>&1 || status=$?
total=$(($(date +%s) - start))
# scripts/test ends each stage with a line "[stage] <name>: <seconds> s".
grep -a '^\[stage\] ' "$log" | sed 's/^\[stage\] //' | awk -F': ' '{ printf "%-28s %6.1f min\n", $1, $2 / 60 }'
awk -v t="$total" -v s="$status" 'BEGIN { printf "%-28s %6.1f min (%d s), exit status %d\n", "whole (.ci/run)", t / 60, t, s }'
exit "$status"

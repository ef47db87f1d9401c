#!/usr/bin/env bash
# The page faults of one run of a program, counted by the mapping each lies in (the program's code and
# read-only data, the shared libraries, the heaps, ...). Usage: bench/page-faults.sh [--symbols 'program
# r--p'] [--cpu N] -- program args...
# Needs perf (the page-faults software event, with addresses); nothing here is timed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
symbols=()
cpu=11
while [[ $# -gt 0 && "$1" != "--" ]]; do
  case "$1" in
    --symbols) symbols=(--symbols "$2"); shift 2 ;;
    --cpu) cpu="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
shift
data="$(mktemp)"
trap 'rm -f "$data"' EXIT
taskset -c "$cpu" perf record -q -e page-faults -c 1 -d -o "$data" -- "$@" >/dev/null 2>&1 || true
perf script -i "$data" --show-mmap-events -F comm,tid,event,addr,ip,sym,dso 2>/dev/null |
  python3 "$here/page-faults.py" --program "$(basename "$1")" "${symbols[@]}"

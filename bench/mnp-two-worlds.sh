#!/usr/bin/env bash
# Runs the two-world MNP test (two booted worlds in two processes on a socat pseudo-terminal line, loss
# and damage on the line, data both ways at once) with a larger amount each way than the test's default,
# once for each compression, and prints each run's wall time and its rate. A measurement, never a test:
# it asserts nothing, and a failed run is reported with its time.
#
#   bash bench/mnp-two-worlds.sh [path/to/comms_tests] [bytes each way, default 1048576] [cpu list]
#
# A cpu list (for taskset) pins both worlds and socat to those processors, e.g. "2" to see the line
# starved of processor time.
set -uo pipefail
cd "$(dirname "$0")/.."
program="${1:-build/tests/comms_tests}"
bytes="${2:-1048576}"
cpus="${3:-}"
if [[ ! -x "$program" ]]; then
  echo "no test program at $program (build the comms_tests target)" >&2
  exit 1
fi
if ! command -v socat > /dev/null; then
  echo "socat is not installed (Debian package socat)" >&2
  exit 1
fi
pin=()
if [[ -n "$cpus" ]]; then pin=(taskset -c "$cpus"); fi

printf '%-8s %12s %10s %12s  %s\n' compression "bytes/side" seconds "KB/s/side" result
for name in None Class5 V42bis; do
  log="$(mktemp)"
  start=$(date +%s.%N)
  VELTOR_MNP_TEST_BYTES="$bytes" "${pin[@]}" "$program" \
    --gtest_filter="MNP/MNPTwoWorlds.OriginatorAndAnswererMoveDataEachWay/$name" > "$log" 2>&1
  status=$?
  end=$(date +%s.%N)
  result=passed
  if [[ $status -ne 0 ]]; then result="failed (output kept in $log)"; fi
  if grep -q "SKIPPED \]" "$log"; then result=skipped; fi
  awk -v a="$start" -v b="$end" -v n="$bytes" -v c="$name" -v r="$result" \
    'BEGIN { s = b - a; printf "%-8s %12d %10.1f %12.1f  %s\n", c, n, s, n / 1024 / s, r }'
  if [[ $status -eq 0 ]]; then rm -f "$log"; fi
done

#!/usr/bin/env bash
# Times the command on inputs that once took it a slow path: source files holding runs of NUL bytes
# (each once cost a whole compilation) and a huge object file whose header alone decides (once read
# whole before it was checked). Prints the wall time of each; a measurement, never a test.
#
#   bash bench/command-input.sh [path/to/veltorscript]
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-build/veltorscript}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

seconds() {
  local start="$EPOCHREALTIME"
  "$@" > /dev/null 2>&1 || true
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'
}

for count in 50000 100000 200000; do
  head -c "$count" /dev/zero > "$scratch/nul.vs"
  printf '1 + 2\n' >> "$scratch/nul.vs"
  printf 'NUL bytes %7d: %6.2f s\n' "$count" "$(seconds "$program" --no-objects "$scratch/nul.vs")"
done

# A built-objects header with another build's stamp, the file made 4 GiB long without being written.
# Magic, version 4; base, run length 0, reserved, 0 constants, 0 blocks, 0 moved pairs; a stamp of 16.
{ printf 'VeltObjs\x00\x00\x00\x04'; head -c 24 /dev/zero; printf '\x00\x00\x00\x10%s' 0123456789abcdeX; } \
  > "$scratch/huge.bin"
truncate -s 4G "$scratch/huge.bin"
printf 'object file of 4 GiB: %6.2f s\n' "$(seconds "$program" --objects "$scratch/huge.bin" -e 1)"

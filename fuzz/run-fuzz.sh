#!/usr/bin/env bash
# Builds the import fuzzer with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/, then runs it over a copy of the committed seed corpus with a fixed seed. Usage:
#   bash fuzz/run-fuzz.sh [runs]        (default 500000 runs, a few seconds)
# Exits non-zero when the fuzzer finds a crash, a leak or a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-500000}"
jobs="${JOBS:-$(nproc)}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTOR_FUZZ=ON \
  -DVELTOR_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target import_fuzzer
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/* "$work"/
build-fuzz/fuzz/import_fuzzer -runs="$runs" -seed=1 -max_len=4096 -timeout=20 -error_exitcode=77 "$work"
echo "import fuzzer: $runs runs, no crash"
# The records-file reader and the IMA decoder, each over its own seed corpus, a tenth as many runs
# (each run of theirs does more work).
cmake --build build-fuzz -j"$jobs" --target records_fuzzer ima_fuzzer
brief=$((runs / 10))
for target in records ima; do
  mkdir "$work/$target"
  cp "fuzz/corpus-$target"/* "$work/$target"/
  "build-fuzz/fuzz/${target}_fuzzer" -runs="$brief" -seed=1 -max_len=2048 -timeout=20 -error_exitcode=77 "$work/$target"
  echo "$target fuzzer: $brief runs, no crash"
done

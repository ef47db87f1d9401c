#!/usr/bin/env bash
# Runs one end-to-end case of veltorscript and compares what it did with what the case expects.
#
#   run-case.sh <veltorscript> <cases directory> <case name> [<object file>]
#
# With an object file, the case runs booted from it: "--objects <object file>" stands in place of its
# "--no-objects", and the results must be the same, except that a case whose output must differ
# (it shows a ROM object) gives the output expected when booted in <name>.out-booted.
#
# A case is a set of files in the cases directory, all named after the case:
#   <name>.args    the arguments, one per line (without it: --no-objects <name>.vs); @SCRATCH@ stands
#                  for a directory of the run's own
#   <name>.in      standard input (without it: empty)
#   <name>.rerun.args
#                  the arguments of a second run after the first, in the same way and with the same
#                  @SCRATCH@ (so a store file the first run wrote is read again); its standard output and
#                  error follow the first run's, and each run must end with the expected status
#   <name>.env     NAME=value lines exported for the run (VELTOR_ROM and VELTOR_OBJECTS are unset first);
#                  @SCRATCH@ stands for the run's own directory, as in the arguments
#   <name>.out     the exact standard output expected (required)
#   <name>.err     the exact standard error expected (without it: not compared); @BUILD_DIR@ stands for
#                  the directory that holds veltorscript
#   <name>.status  the exit status expected (without it: 0)
#   <name>.err-booted, <name>.status-booted
#                  what is expected instead when the case runs booted (a case whose --no-objects run
#                  is refused)
#   <name>.pgm     (or .pbm or .ppm) the screen image that the run must write with ScreenSnapshot, byte
#                  for byte: @SNAPSHOT@ in the arguments stands for the file the run writes. When the
#                  images differ, the actual image and a netpbm difference image are kept in the build
#                  directory under case-images/
#   <name>.<k>.pgm (or .pbm or .ppm; k a number) one of several screen images the run must write, in
#                  the same way: @SNAPSHOT<k>@ in the arguments stands for the file of image k
# The program runs in the cases directory, so file names in its messages are as the case gives them.
set -uo pipefail

program="$1"
cases="$2"
name="$3"
cd "$cases" || exit 1
program_dir="$(cd "$(dirname "$program")" && pwd)"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

arguments=()
if [[ -f "$name.args" ]]; then
  while IFS= read -r line || [[ -n "$line" ]]; do arguments+=("$line"); done < "$name.args"
else
  arguments=(--no-objects "$name.vs")
fi
rerun=()
if [[ -f "$name.rerun.args" ]]; then
  while IFS= read -r line || [[ -n "$line" ]]; do rerun+=("$line"); done < "$name.rerun.args"
fi
if [[ $# -ge 4 ]]; then
  objects="$(cd "$(dirname "$4")" && pwd)/$(basename "$4")"
  booted=()
  for argument in "${arguments[@]}"; do
    if [[ "$argument" == --no-objects ]]; then booted+=(--objects "$objects"); else booted+=("$argument"); fi
  done
  arguments=("${booted[@]}")
  booted=()
  for argument in "${rerun[@]}"; do
    if [[ "$argument" == --no-objects ]]; then booted+=(--objects "$objects"); else booted+=("$argument"); fi
  done
  rerun=("${booted[@]}")
fi
# The expected screen images, each with the file that stands for its placeholder: @SNAPSHOT@ for
# <name>.pgm, @SNAPSHOT<k>@ for <name>.<k>.pgm.
images=()
snapshots=()
for extension in pgm pbm ppm; do
  for expected in "$name.$extension" "$name".[0-9]*."$extension"; do
    [[ -f "$expected" ]] || continue
    number="${expected#"$name".}"
    number="${number%."$extension"}"
    [[ "$number" == "$extension" ]] && number=""
    [[ "$number" =~ ^[0-9]*$ ]] || continue
    written="$scratch/snapshot$number.$extension"
    for k in "${!arguments[@]}"; do arguments[$k]="${arguments[$k]//@SNAPSHOT$number@/$written}"; done
    for k in "${!rerun[@]}"; do rerun[$k]="${rerun[$k]//@SNAPSHOT$number@/$written}"; done
    images+=("$expected")
    snapshots+=("$written")
  done
done
# @SCRATCH@ in the arguments stands for a directory of the run's own, removed afterwards.
for k in "${!arguments[@]}"; do arguments[$k]="${arguments[$k]//@SCRATCH@/$scratch}"; done
for k in "${!rerun[@]}"; do rerun[$k]="${rerun[$k]//@SCRATCH@/$scratch}"; done
input=/dev/null
[[ -f "$name.in" ]] && input="$name.in"

unset VELTOR_ROM VELTOR_OBJECTS
if [[ -f "$name.env" ]]; then
  while IFS= read -r line || [[ -n "$line" ]]; do [[ -n "$line" ]] && export "${line//@SCRATCH@/$scratch}"; done < "$name.env"
fi

"$program" "${arguments[@]}" < "$input" > "$scratch/out" 2> "$scratch/err"
status=$?
rerun_status="$status"
if [[ ${#rerun[@]} -gt 0 ]]; then
  "$program" "${rerun[@]}" < "$input" >> "$scratch/out" 2>> "$scratch/err"
  rerun_status=$?
fi

failed=0
expected_status=0
status_file="$name.status"
[[ $# -ge 4 && -f "$name.status-booted" ]] && status_file="$name.status-booted"
[[ -f "$status_file" ]] && expected_status="$(tr -d '[:space:]' < "$status_file")"
if [[ "$status" != "$expected_status" || "$rerun_status" != "$expected_status" ]]; then
  echo "exit status $status (second run $rerun_status), expected $expected_status"
  failed=1
fi
expected_out="$name.out"
[[ $# -ge 4 && -f "$name.out-booted" ]] && expected_out="$name.out-booted"
if ! cmp -s "$scratch/out" "$expected_out"; then
  echo "standard output differs (expected, then actual):"
  diff <(od -c "$expected_out") <(od -c "$scratch/out") | head -40
  failed=1
fi
err_file="$name.err"
[[ $# -ge 4 && -f "$name.err-booted" ]] && err_file="$name.err-booted"
if [[ -f "$err_file" ]]; then
  sed "s|@BUILD_DIR@|$program_dir|g" "$err_file" > "$scratch/expected-err"
  if ! cmp -s "$scratch/err" "$scratch/expected-err"; then
    echo "standard error differs (expected, then actual):"
    diff "$scratch/expected-err" "$scratch/err" | head -40
    failed=1
  fi
fi
for i in "${!images[@]}"; do
  image="${images[$i]}"
  snapshot="${snapshots[$i]}"
  if [[ ! -f "$snapshot" ]]; then
    echo "no screen image was written (expected $image)"
    failed=1
  elif ! cmp -s "$snapshot" "$image"; then
    kept="$program_dir/case-images"
    mkdir -p "$kept"
    stem="${image%.*}"
    actual="$kept/$stem.actual.${image##*.}"
    cp "$snapshot" "$actual"
    echo "the screen image differs from $image; the actual image is $actual"
    if pamarith -difference "$image" "$snapshot" > "$kept/$stem.difference.${image##*.}" 2> /dev/null; then
      echo "their difference is $kept/$stem.difference.${image##*.}"
    else
      rm -f "$kept/$stem.difference.${image##*.}"
      echo "(no difference image: the two images differ in size or kind)"
    fi
    failed=1
  fi
done
if [[ $failed -ne 0 ]]; then
  echo "--- standard error of the run:"
  cat "$scratch/err"
fi
exit $failed

#!/usr/bin/env bash
# Checks that the build products the ROM source tree takes its bytes from are made again byte for byte:
# the text tables from the host's Unicode data, the strike fonts rendered from outline fonts and the
# cursive recognizer's data.
#
#   products-check.sh <python> <font python> <products directory>
set -uo pipefail

python="$1"
font_python="$2"
products="$3"
tools="$(dirname "$0")/../../tools"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0

"$python" "$tools/unicode/unicode-tables.py" "$scratch/unicode" || exit 1
for table in "$products"/unicode/*.bin; do
  cmp "$table" "$scratch/unicode/$(basename "$table")" || status=1
done
"$font_python" "$tools/fonts/outline-strikes.py" /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
  "$scratch/strike-sans.sfnt" --name "Celvin" || exit 1
cmp "$products/fonts/strike-sans.sfnt" "$scratch/strike-sans.sfnt" || status=1
"$python" "$tools/cursive/cursive_resources.py" "$scratch/cursive" || exit 1
for data in "$products"/cursive/*.bin; do
  cmp "$data" "$scratch/cursive/$(basename "$data")" || status=1
done
exit $status

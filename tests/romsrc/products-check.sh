#!/usr/bin/env bash
# Checks that the build products the ROM source tree takes its bytes from are made again byte for byte:
# the text tables from the host's Unicode data, the strike fonts converted from bitmap fonts and
# rendered from outline fonts, and the cursive recognizer's data (its letter prototypes and letter
# images drawn by the build's cursive_prototypes).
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
# The converted strikes keep their source's time stamps, so they too are the same at every build.
"$font_python" "$tools/fonts/strike-font.py" /usr/share/fonts/opentype/terminus/terminus-normal.otb \
  "$scratch/strike-normal.sfnt" --standard "$scratch/strike-normal.otb" || exit 1
cmp "$products/fonts/strike-normal.sfnt" "$scratch/strike-normal.sfnt" || status=1
cmp "$products/fonts/strike-normal.otb" "$scratch/strike-normal.otb" || status=1
# The letter prototypes come from the build's own program when the script glyphs were installed.
prototypes="$products/tools/cursive/cursive_prototypes"
if [[ -x "$prototypes" ]]; then
  "$python" "$tools/cursive/cursive_resources.py" "$scratch/cursive" --without-prototypes || exit 1
  # As the build runs it: the digits and signs from the simplex glyphs when they are installed.
  figures=()
  [[ -f /usr/share/hershey-fonts/rowmans.jhf ]] && figures=(/usr/share/hershey-fonts/rowmans.jhf)
  "$prototypes" /usr/share/hershey-fonts/scripts.jhf "$scratch/cursive/dte-main.bin" \
    "$scratch/cursive/clean-letters.bin" "$scratch/cursive/letter-images.bin" "${figures[@]}" \
    2>/dev/null || exit 1
else
  "$python" "$tools/cursive/cursive_resources.py" "$scratch/cursive" || exit 1
fi
for data in "$products"/cursive/*.bin; do
  cmp "$data" "$scratch/cursive/$(basename "$data")" || status=1
done
exit $status

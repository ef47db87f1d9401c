#!/usr/bin/env bash
# Checks that a booted program's global functions frame holds the functions it held before its start
# was shortened: every slot's name in `foreach` order, with its native's argument count or its class,
# and whether it is the ROM's own object, as one listing whose SHA-256 is given (taken from the program
# that copied the ROM's natives and global functions into the frame one by one at each start).
#
#   functions-check.sh <veltorscript> <built objects> <booted listing's SHA-256> <--no-objects listing's>
set -uo pipefail

program="$1"
built="$2"
booted_sum="$3"
plain_sum="$4"
unset VELTOR_ROM VELTOR_OBJECTS

probe=$(cat <<'SCRIPT'
foreach name, value in functions do
  Write(name & " " & (if IsNativeFunction(value) then "native " & NumberStr(GetFunctionArgCount(value))
                      else ClassOf(value)) & (if IsReadOnly(value) then " rom" else "") & "\n");
nil
SCRIPT
)
status=0
for way in booted no-objects; do
  if [[ $way == booted ]]; then
    output=$("$program" --objects "$built" -e "$probe" 2>&1)
    want="$booted_sum"
  else
    output=$("$program" --no-objects -e "$probe" 2>&1)
    want="$plain_sum"
  fi
  listing=$(printf '%s\n' "$output" | grep -v '^$\|Welcome\|^NIL$')
  lines=$(printf '%s\n' "$listing" | wc -l)
  sum=$(printf '%s\n' "$listing" | sha256sum | cut -d' ' -f1)
  if [[ $sum != "$want" ]]; then
    echo "$way: the functions frame's listing ($lines lines) has SHA-256 $sum, not $want:"
    printf '%s\n' "$listing" | head -20
    status=1
  fi
done
exit $status

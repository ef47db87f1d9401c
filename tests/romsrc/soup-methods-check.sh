#!/usr/bin/env bash
# Checks that the methods frames of the stores', plain soups', cursors' and union soups' prototypes hold
# the same methods in the same order, booted from the built ROM objects and without them, that each
# can be written as before, and that a booted start takes them from the ROM objects.
#
#   soup-methods-check.sh <veltorscript> <built objects> <expected listing>
set -uo pipefail

program="$1"
built="$2"
expected="$3"
unset VELTOR_ROM VELTOR_OBJECTS

# One line a frame: each slot's name and its native's argument count, or the class of a script method.
probe=$(cat <<'SCRIPT'
local store := GetStores()[0];
local soup := store:CreateSoup("MethodsProbe", []);
local cursor := Query(soup, {});
local union := GetUnionSoupAlways("MethodsProbe");
foreach methods in [store._parent, soup._parent, cursor._parent, union._parent] do begin
  local line := "";
  foreach name, value in methods do
    line := line & (if StrLen(line) > 0 then " " else "") & name & ":" &
            (if IsNativeFunction(value) then NumberStr(GetFunctionArgCount(value)) else ClassOf(value));
  Write(line & "\n");
  // The frame is the prototype's own, as one made at start-up is: its slots can be set.
  foreach name, value in methods do methods.(name) := value
end;
foreach name in ['storemethods, 'plainsoupmethods, 'cursormethods,
                 'unionsoupnativemethods] do
  Write(name & (if IsReadOnly(ROMConstant(name)) then " from the ROM\n" else " made here\n"));
nil
SCRIPT
)
status=0
for way in booted no-objects; do
  if [[ $way == booted ]]; then
    output=$("$program" --objects "$built" -e "$probe" 2>&1)
  else
    output=$("$program" --no-objects -e "$probe" 2>&1)
  fi
  listing=$(printf '%s\n' "$output" | grep -v '^$\|Welcome\|^NIL$\| from the ROM$\| made here$')
  if ! diff <(cat "$expected") <(printf '%s\n' "$listing"); then
    echo "$way: the methods frames differ from $expected (above)"
    status=1
  fi
  want="from the ROM"
  [[ $way == no-objects ]] && want="made here"
  sources=$(printf '%s\n' "$output" | grep -c " $want\$")
  if [[ $sources -ne 4 ]]; then
    echo "$way: $sources of the four methods frames $want:"
    printf '%s\n' "$output" | grep ' from the ROM$\| made here$'
    status=1
  fi
done
exit $status

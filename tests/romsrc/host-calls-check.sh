#!/usr/bin/env bash
# Checks that every global function that host code calls by name (host-calls.txt, kind "global")
# exists once the program has booted from the built ROM objects and registered its functions, and that
# every caller named in the list still names it.
#
#   host-calls-check.sh <veltorscript> <built objects> <list> <source tree>
set -uo pipefail

program="$1"
built="$2"
list="$3"
tree="$4"
unset VELTOR_ROM VELTOR_OBJECTS

names=()
status=0
while read -r name kind callers; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  for caller in $callers; do
    if ! grep -qF "\"$name\"" "$tree/$caller"; then
      echo "$caller does not name $name"
      status=1
    fi
  done
  [[ "$kind" == global ]] && names+=("\"$name\"")
done < "$list"

joined=$(IFS=,; echo "${names[*]}")
missing=$("$program" --objects "$built" -e "missing := []; foreach name in [$joined] do if not GlobalFnExists(Intern(name)) then AddArraySlot(missing, name); foreach name in missing do Print(name); nil" 2>&1 | grep -v "^$\|Welcome\|^NIL$")
if [[ -n "$missing" ]]; then
  echo "called by host code and absent from the built ROM objects:"
  echo "$missing"
  status=1
fi
[[ ${#names[@]} -gt 0 ]] || { echo "the list names no global function"; status=1; }
exit $status

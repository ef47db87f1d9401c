#!/usr/bin/env bash
# Checks the build's ROM objects against the ROM source tree.
#
#   romsrc-check.sh <python> <veltorscript> <tree> <built file> <check> <products directory>
#
# checks:
#   prints-back   the built file imports and each of its objects prints as its source compiles
#   reproducible  a second build of the tree gives the same bytes
#   roundtrip     every function of the tree compiles to the function the built file holds
#   references    objects reach each other by name; kept indices stay free
#   errors        faulty trees stop the build with the file, the object and the reason
#   slots         a frame constructor's slots are written one by one, each value whole
set -uo pipefail

python="$1"
program="$2"
tree="$3"
built="$4"
check="$5"
products="$6"
builder="$(dirname "$0")/../../tools/veltor-rom/analysis/romsrc.py"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
unset VELTOR_ROM VELTOR_OBJECTS

case "$check" in
  prints-back)
    "$python" "$builder" check "$tree" --objects "$built" --veltorscript "$program" --products "$products"
    ;;
  reproducible)
    "$python" "$builder" build "$tree" --relayout -o "$scratch/again.bin" --veltorscript "$program" \
      --products "$products" || exit 1
    cmp "$built" "$scratch/again.bin"
    ;;
  roundtrip)
    "$python" "$builder" records "$tree" -o "$scratch/functions.records" --veltorscript "$program" \
      --products "$products" || exit 1
    "$program" --objects "$built" --roundtrip "$scratch/functions.records" "$scratch/verdicts" > /dev/null || exit 1
    cat "$scratch/verdicts"
    if [[ ! -s "$scratch/verdicts" ]]; then
      echo "the tree holds no function to compare"
      exit 1
    fi
    if grep -qv " OK$" "$scratch/verdicts"; then
      echo "a function of the tree differs from the built file's"
      exit 1
    fi
    ;;
  references)
    # "@name" becomes a magic pointer to the named object, but not in strings, comments, characters or
    # names between bars; a kept index takes no object but the one it is kept for.
    mkdir "$scratch/tree"
    # A build product becomes a binary of the class given, holding the product's bytes.
    printf '0 first\n1 -\n2 second\n3 -\n3 third\n4 blob\n' > "$scratch/tree/magic-pointers.txt"
    cat > "$scratch/tree/objects.vs" <<'EOF'
// The first object reaches @second and @third by name.
first := {next: @second, text: "@second", char: $@, name: '|@second|, /* @third */ last: @Third};
second := [@first, 2];
third := func(x) x + 1;
blob := {data: @product("data/blob.bin", 'blobClass), plain: @product( "data/blob.bin" ), text: "@product(\"x\")"};
EOF
    mkdir -p "$scratch/products/data"
    printf 'ABCDE' > "$scratch/products/data/blob.bin"
    "$python" "$builder" build "$scratch/tree" --relayout -o "$scratch/out.bin" --veltorscript "$program" \
      --products "$scratch/products" || exit 1
    "$program" --objects "$scratch/out.bin" -e '@0.text' -e '@0.char' -e '@0.name' -e '@0.next[1]' \
      -e '@0.next[0].text' -e 'call @0.last with (41)' -e '[ClassOf(@4.data), Length(@4.data), ExtractByte(@4.data, 4)]' \
      -e 'ClassOf(@4.plain)' -e '@4.text' > "$scratch/out" 2>&1
    cat > "$scratch/expected" <<'EOF'
[host] no indexes for the Names soup: the ROM's objects are not in

Welcome to VeltorScript!

"@second"
$@
|@second|
2
"@second"
42
[blobClass, 5, 69]
binary
"@product("x")"
EOF
    diff "$scratch/expected" "$scratch/out"
    ;;
  errors)
    failed=0
    # expect <tree source> <expected message> [<more manifest lines>]: the build of a one-file tree fails
    # with the message.
    expect() {
      rm -rf "$scratch/tree" && mkdir "$scratch/tree"
      printf '0 first\n1 second\n%b' "${3:-}" > "$scratch/tree/magic-pointers.txt"
      printf '%b' "$1" > "$scratch/tree/objects.vs"
      if "$python" "$builder" build "$scratch/tree" --relayout -o "$scratch/out.bin" \
           --veltorscript "$program" 2> "$scratch/err"; then
        echo "a faulty tree was built: $1"
        failed=1
      elif ! grep -qF "$2" "$scratch/err"; then
        echo "expected \"$2\", got:"
        cat "$scratch/err"
        failed=1
      fi
      [[ ! -e "$scratch/out.bin" ]] || { echo "a faulty tree left a file"; failed=1; }
    }
    expect 'first := 1;\nsecond := 2;\nfirst := 3;\n' "objects.vs:3: first: already defined at $scratch/tree/objects.vs:1"
    expect 'first := 1;\nsecond := 2;\nthird := 3;\n' "objects.vs:3: third: missing from the manifest"
    expect 'first := 1;\nsecond := func(;\n' "objects.vs:2: second: does not compile (evt.ex.fr.comp"
    expect 'first := 1;\n' "magic-pointers.txt: second: is in the manifest but defined nowhere"
    expect 'first := 1;\nsecond := {a: 1,\n  b: @thrid};\n' \
      "objects.vs:3: second: refers to @thrid, which is not in the manifest magic-pointers.txt"
    expect 'first := 1;\nsecond := 2;\n' "magic-pointers.txt:4: index 0 is kept twice" '0 -\n0 -\n'
    expect 'first := 1;\nsecond := 2;\n' "not an \"<index> <name>\" line" '5 - kept\n'
    expect 'first := 1;\nsecond := 2;\n' "magic-pointers.txt:3: third: index 1 is already second's" '1 third\n'
    expect 'first := 1;\nsecond := @product("fonts/none.bin");\n' \
      "objects.vs:2: second: takes the build product fonts/none.bin: give the products directory (--products)"
    expect 'first := 1;\nsecond := @product("../secret");\n' \
      "objects.vs:2: second: names the build product ../secret outside the products directory"

    exit $failed
    ;;
  slots)
    # Each value ends at the comma outside every bracket and begin ... end; commas in strings, names
    # between bars, characters and comments split nothing, and comments before a name are dropped.
    mkdir "$scratch/tree"
    printf '0 first\n1 second\n' > "$scratch/tree/magic-pointers.txt"
    cat > "$scratch/tree/objects.vs" <<'EOF'
first := {plain: 1, text: "a, b", name: '|x, y|, /* a, comment */ list: [1, 2],
          // a comment, with a comma
          body: func(a, b) begin local c, d; c := a; d := b; [c, d] end,
          |odd, "name"|: @second, char: $,, last: {x: 1, y: 2}};
second := func() begin local p, q; p end;
EOF
    "$python" "$builder" embed "$scratch/tree" -o "$scratch/out.cpp" --slots first first || exit 1
    sed -n '/gROMTreeSlotSources/,$p' "$scratch/out.cpp" > "$scratch/out"
    cat > "$scratch/expected" <<'EOF'
const ScriptFunctionEntry gROMTreeSlotSources[] = {
    {"plain",
     "1"},
    {"text",
     "\"a, b\""},
    {"name",
     "'|x, y|"},
    {"list",
     "[1, 2]"},
    {"body",
     "func(a, b) begin local c, d; c := a; d := b; [c, d] end"},
    {"odd, \"name\"",
     "( func() begin local p, q; p end)"},
    {"char",
     "$,"},
    {"last",
     "{x: 1, y: 2}"},
    {nullptr, nullptr},
};
EOF
    diff "$scratch/expected" "$scratch/out" || exit 1
    # A definition that is no frame constructor has no slots to write.
    printf 'first := [1, 2];\nsecond := 2;\n' > "$scratch/tree/objects.vs"
    if "$python" "$builder" embed "$scratch/tree" -o "$scratch/bad.cpp" --slots first first 2> "$scratch/err"; then
      echo "an array was written as slots"
      exit 1
    fi
    grep -qF "first: is not one frame constructor" "$scratch/err"
    ;;
  *)
    echo "unknown check $check"
    exit 2
    ;;
esac

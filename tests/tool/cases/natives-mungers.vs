// Built-in mungers natives: each line runs one expression and prints what it gives or throws.
// t(label, fn) prints the label, then what calling fn gives: its result, or for an exception
// [name, code], with the data frame of a frame-carrying exception and the text of a message one.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do begin
    local e := CurrentException();
    r := if e.data then [e.name, e.data] else if e.message then [e.name, e.message] else [e.name, e.error];
  end;
  Display(label & " => ");
  Print(r);
end);
t("ArrayMunger([1, 2, 3, 4], 1, 2, nil, 0, 0)", func() ArrayMunger([1, 2, 3, 4], 1, 2, nil, 0, 0));
t("ArrayMunger([1, 2, 3, 4], 1, 0, [8, 9], 0, -1)", func() ArrayMunger([1, 2, 3, 4], 1, 0, [8, 9], 0, -1));
t("ArrayMunger([1, 2, 3, 4], 10, -1, [8, 9], 0, -1)", func() ArrayMunger([1, 2, 3, 4], 10, -1, [8, 9], 0, -1));
t("ArrayMunger([1, 2, 3, 4], -5, 1, nil, 0, 0)", func() ArrayMunger([1, 2, 3, 4], -5, 1, nil, 0, 0));
t("ArrayMunger([1, 2, 3, 4], 2, 99, nil, 0, 0)", func() ArrayMunger([1, 2, 3, 4], 2, 99, nil, 0, 0));
t("ArrayMunger([1, 2, 3, 4], 1, -3, nil, 0, 0)", func() ArrayMunger([1, 2, 3, 4], 1, -3, nil, 0, 0));
t("ArrayMunger([1, 2, 3, 4], 1, nil, [7], 0, nil)", func() ArrayMunger([1, 2, 3, 4], 1, nil, [7], 0, nil));
t("ArrayMunger([1, 2], 0, 1, [7, 8, 9], 1, 5)", func() ArrayMunger([1, 2], 0, 1, [7, 8, 9], 1, 5));
t("ArrayMunger([1, 2], 0, 1, [7, 8, 9], -4, 1)", func() ArrayMunger([1, 2], 0, 1, [7, 8, 9], -4, 1));
t("ArrayMunger([1, 2], 0, 1, [7, 8, 9], 9, -1)", func() ArrayMunger([1, 2], 0, 1, [7, 8, 9], 9, -1));
t("ArrayMunger([1, 2], 0, 1, [7, 8, 9], 1, -2)", func() ArrayMunger([1, 2], 0, 1, [7, 8, 9], 1, -2));
same := [1, 2];
t("ArrayMunger(same, 0, 1, same, 0, 1)", func() ArrayMunger(same, 0, 1, same, 0, 1));
t("ArrayMunger({a: 1}, 0, 1, nil, 0, 0)", func() ArrayMunger({a: 1}, 0, 1, nil, 0, 0));
t("ArrayMunger(\"ab\", 0, 1, nil, 0, 0)", func() ArrayMunger("ab", 0, 1, nil, 0, 0));
t("ArrayMunger([1], 0, 1, \"ab\", 0, 0)", func() ArrayMunger([1], 0, 1, "ab", 0, 0));
t("ArrayMunger([1], 0, 1, nil, nil, 0)", func() ArrayMunger([1], 0, 1, nil, nil, 0));
t("ArrayMunger([1], 'x, 1, nil, 0, 0)", func() ArrayMunger([1], 'x, 1, nil, 0, 0));
t("StrMunger(\"hello\", 1, 3, \"EY\", 0, -1)", func() StrMunger("hello", 1, 3, "EY", 0, -1));
t("StrMunger(\"hello\", 2, nil, nil, 0, 0)", func() StrMunger("hello", 2, nil, nil, 0, 0));
t("StrMunger(\"hello\", 99, 0, \"!\", 0, nil)", func() StrMunger("hello", 99, 0, "!", 0, nil));
t("StrMunger(\"hello\", 0, 1, \"xyz\", 1, 1)", func() StrMunger("hello", 0, 1, "xyz", 1, 1));
t("StrMunger([1], 0, 1, nil, 0, 0)", func() StrMunger([1], 0, 1, nil, 0, 0));
t("StrMunger(\"ab\", 0, 1, [1], 0, 0)", func() StrMunger("ab", 0, 1, [1], 0, 0));
str := "ab";
t("StrMunger(str, 0, 1, str, 0, 1)", func() StrMunger(str, 0, 1, str, 0, 1));
t("Array(3, 'x)", func() Array(3, 'x));
t("Array(2, nil)", func() Array(2, nil));
set := [1, 'b];
t("SetContains(set, 'B)", func() SetContains(set, 'B));
t("SetContains(set, 3)", func() SetContains(set, 3));
t("SetAdd(set, 1, true)", func() SetAdd(set, 1, true));
t("SetAdd(set, 3, true)", func() SetAdd(set, 3, true));
t("SetAdd(set, 1, nil)", func() SetAdd(set, 1, nil));
t("SetRemove(set, 1)", func() SetRemove(set, 1));
t("SetRemove(set, 'zz)", func() SetRemove(set, 'zz));
t("SetContains(set, \"s\")", func() SetContains(set, "s"));
r := [1, 2, 3, 4];
t("ArrayRemoveCount(r, 1, 2)", func() ArrayRemoveCount(r, 1, 2));
t("r", func() r);
t("ArrayInsert([1, 3], 2, 1)", func() ArrayInsert([1, 3], 2, 1));
t("ArrayInsert([1, 3], 4, 2)", func() ArrayInsert([1, 3], 4, 2));
t("ArrayInsert([1, 3], 0, 3)", func() ArrayInsert([1, 3], 0, 3));
t("ArrayInsert([1, 3], 0, -1)", func() ArrayInsert([1, 3], 0, -1));
t("ArrayInsert({}, 0, 0)", func() ArrayInsert({}, 0, 0));
t("ArrayPos([5, 6, 5], 5, nil, nil)", func() ArrayPos([5, 6, 5], 5, nil, nil));
t("ArrayPos([5, 6, 5], 5, 1, nil)", func() ArrayPos([5, 6, 5], 5, 1, nil));
t("ArrayPos([5, 6, 5], 7, 0, nil)", func() ArrayPos([5, 6, 5], 7, 0, nil));
t("ArrayPos([], 7, 0, nil)", func() ArrayPos([], 7, 0, nil));
t("ArrayPos([5, 6, 5], 5, 99, nil)", func() ArrayPos([5, 6, 5], 5, 99, nil));
t("ArrayPos([1, 5, 9], 4, 0, func(v, e) e > v)", func() ArrayPos([1, 5, 9], 4, 0, func(v, e) e > v));

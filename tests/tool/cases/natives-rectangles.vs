// The rectangle natives: each line runs one expression and prints what it gives or throws.
// t(label, fn) prints the label, then what calling fn gives: its result, or for an exception
// [name, code], with the data frame of a frame-carrying exception.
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
// s(label, frame) prints a bounds frame's four coordinates in a fixed order, or what else it is.
DefGlobalFn('s, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do begin
    local e := CurrentException();
    r := [e.name, e.error];
  end;
  Display(label & " => ");
  if IsFrame(r) and r.left then Print([r.left, r.top, r.right, r.bottom]) else Print(r);
end);
r := {left: 10, top: 20, right: 30, bottom: 40};
s("OffsetRect(r, 5, -5)", func() OffsetRect(r, 5, -5));
t("OffsetRect(r, 0, 0) <> r", func() OffsetRect(r, 0, 0) <> r);
s("OffsetRect(r, 0, 0)", func() OffsetRect(r, 0, 0));
s("OffsetRect(r, 65536, 0)", func() OffsetRect(r, 65536, 0));
s("OffsetRect(r, 32767, 0)", func() OffsetRect(r, 32767, 0));
s("r after", func() r);
s("InsetRect({0,0,10,10}, 6, 6)", func() InsetRect({left: 0, top: 0, right: 10, bottom: 10}, 6, 6));
s("InsetRect(r, -2, 3)", func() InsetRect(r, -2, 3));
t("IsPtInRect(10, 20, r)", func() IsPtInRect(10, 20, r));
t("IsPtInRect(30, 20, r)", func() IsPtInRect(30, 20, r));
t("IsPtInRect(10, 40, r)", func() IsPtInRect(10, 40, r));
t("IsPtInRect(65546, 20, r)", func() IsPtInRect(65546, 20, r));
a := {left: 0, top: 0, right: 10, bottom: 10};
b := {left: 10, top: 0, right: 20, bottom: 10};
t("RectsOverlap(a, b)", func() RectsOverlap(a, b));
t("RectsOverlap(a, InsetRect(b, -1, 0))", func() RectsOverlap(a, InsetRect(b, -1, 0)));
s("SectRect(a, b)", func() SectRect(a, b));
s("SectRect(a, r)", func() SectRect(a, {left: 5, top: 5, right: 15, bottom: 8}));
s("UnionRect(a, b)", func() UnionRect(a, b));
s("UnionRect({empty}, b)", func() UnionRect({left: 5, top: 5, right: 5, bottom: 5}, b));
t("UnionRect(nil, \"text\")", func() UnionRect(nil, "text"));
t("UnionRect(nil, b) <> b", func() UnionRect(nil, b) <> b);
s("UnionRect(nil, b)", func() UnionRect(nil, b));
w10 := {left: 0, top: 0, right: 10, bottom: 10};
w20 := {left: 0, top: 0, right: 20, bottom: 40};
s("MapRect({1,2,5,5}, w10, w20)", func() MapRect({left: 1, top: 2, right: 5, bottom: 5}, w10, w20));
t("MapPtX(5, w10, w20)", func() MapPtX(5, w10, w20));
t("MapPtX(1, w10, w20)", func() MapPtX(1, w10, w20));
t("MapPtY(5, w10, w20)", func() MapPtY(5, w10, w20));
t("MapPtX(3, width 4, width 2)", func() MapPtX(3, {left: 0, top: 0, right: 4, bottom: 0}, {left: 0, top: 0, right: 2, bottom: 0}));
t("MapPtX(-3, width 4, width 2)", func() MapPtX(-3, {left: 0, top: 0, right: 4, bottom: 0}, {left: 0, top: 0, right: 2, bottom: 0}));
t("MapPtX(7, width 0, width 9)", func() MapPtX(7, {left: 3, top: 0, right: 3, bottom: 0}, {left: 4, top: 0, right: 13, bottom: 0}));
s("OffsetRect({left: 70000}, 0, 0)", func() OffsetRect({left: 70000, top: 0, right: 0, bottom: 0}, 0, 0));
// Malformed frames and bad arguments.
t("OffsetRect({left, top, right}, 1, 1)", func() OffsetRect({left: 1, top: 2, right: 3}, 1, 1));
t("OffsetRect({bottom: \"x\"}, 1, 1)", func() OffsetRect({left: 1, top: 2, right: 3, bottom: "x"}, 1, 1));
t("OffsetRect({malformed}, 1.5, 1)", func() OffsetRect({left: 1}, 1.5, 1));
t("OffsetRect(r, 1.5, 1)", func() OffsetRect(r, 1.5, 1));
t("InsetRect(r, 1, 'a)", func() InsetRect(r, 1, 'a));
t("IsPtInRect(nil, 1, r)", func() IsPtInRect(nil, 1, r));
t("IsPtInRect(1, 1, nil)", func() IsPtInRect(1, 1, nil));
t("RectsOverlap(3, r)", func() RectsOverlap(3, r));
t("SectRect(r, [1, 2])", func() SectRect(r, [1, 2]));
t("SectRect({}, [1, 2])", func() SectRect({}, [1, 2]));
t("UnionRect(\"r\", r)", func() UnionRect("r", r));
t("MapRect(r, w10, $a)", func() MapRect(r, w10, $a));
t("MapPtX(1.5, {}, w20)", func() MapPtX(1.5, {}, w20));
t("MapPtY(1, {}, w20)", func() MapPtY(1, {}, w20));
t("MapPtY(1, w10, [])", func() MapPtY(1, w10, []));

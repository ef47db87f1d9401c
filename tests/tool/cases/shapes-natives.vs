// The shape functions: every maker and verb, their errors, shapes drawn into a bitmap and read back
// pixel by pixel, and a recorded picture turned back into shapes.
// t(label, fn) prints the label, then what calling fn gives: its result, or for an exception
// [name, code], with the data of a frame-carrying exception and the text of a message one.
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
// A bitmap's pixels as rows of digits.
DefGlobalFn('art, func(b, w, h) begin
  local rows := [];
  for y := 0 to h - 1 do begin
    local s := "";
    for x := 0 to w - 1 do s := s & NumberStr(GetBitmapPixel(x, y, b));
    AddArraySlot(rows, s);
  end;
  rows
end);
// The 16-bit words of a shape binary.
DefGlobalFn('words, func(b) begin
  local r := [];
  for i := 0 to Length(b) - 2 by 2 do begin
    local w := ExtractWord(b, i);
    AddArraySlot(r, if w > 32767 then w - 65536 else w);
  end;
  r
end);
t("MakeRect", func() [ClassOf(MakeRect(1, 2, 3, 4)), ShapeBounds(MakeRect(1, 2, 3, 4))]);
t("MakeOval", func() ShapeBounds(MakeOval(0, 0, 10, 20)));
t("MakeRoundRect", func() words(MakeRoundRect(1, 2, 3, 4, 5)));
t("MakeLine", func() words(MakeLine(5, 6, 7, 8)));
t("MakeLine bounds", func() ShapeBounds(MakeLine(20, 10, 5, 10)));
t("MakeWedge", func() words(MakeWedge(0, 0, 100, 100, 90, 45)));
t("MakeRect modulo 2^16", func() words(MakeRect(65537, 0, 0, 0)));
t("MakeRect of a string", func() MakeRect("a", 0, 0, 0));
t("MakePolygon", func() [ClassOf(MakePolygon([10, 20, 30, 5, 7])), ShapeBounds(MakePolygon([10, 20, 30, 5, 7]))]);
t("MakePolygon of 16381 points", func() try MakePolygon(Array(32762, 0)) onexception |evt.ex.fr| do CurrentException().data.errorCode);
t("ArrayToPoints", func() PointsToArray(ArrayToPoints([3, 2, 1, 2, 3, 4])));
t("PointsToArray of a string", func() PointsToArray("abc"));
t("MakeText", func() begin local s := MakeText("hi", 0, 0, 40, 12); [ClassOf(s), ClassOf(s.data), ShapeBounds(s)] end);
t("MakeTextBox", func() ClassOf(MakeTextBox("hi", 0, 0, 40, 12).data));
t("MakeTextLines", func() Length(MakeTextLines("one two three four five six seven", {left: 0, top: 0, right: 40, bottom: 60}, 12, nil)));
t("MakeTextLines of a bad frame", func() MakeTextLines("abc", 3, 12, nil));
t("MakeInk", func() ShapeBounds(MakeInk(nil, 1, 2, 3, 4)));
t("MakeRegion", func() begin local r := MakeRegion(MakeRect(2, 2, 6, 6)); [ClassOf(r), ShapeBounds(r)] end);
t("MakePict", func() begin local p := MakePict([MakeRect(0, 0, 10, 10)], nil); [ClassOf(p), ShapeBounds(p)] end);
t("MakeShape of a bounds frame", func() words(MakeShape({left: 1, top: 2, right: 3, bottom: 4})));
t("MakeShape of a number", func() MakeShape(3));
t("MakeShape of a polygonShape of kind 10", func() words(MakeShape(ArrayToPoints([10, 2, 1, 2, 9, 4]))));
t("IsPrimShape", func() [IsPrimShape(MakeRect(0, 0, 1, 1)), IsPrimShape([]), IsPrimShape(3)]);
t("ShapeBounds of a number", func() ShapeBounds(3));
t("ShapeBounds of a short rectangle", func() ShapeBounds(SetClass("ab", 'rectangle)));
t("OffsetShape", func() words(OffsetShape(MakeRect(0, 0, 10, 10), 5, -5)));
t("ScaleShape", func() words(ScaleShape(MakeRect(0, 0, 10, 10), nil, {left: 0, top: 0, right: 40, bottom: 20})));
t("MungeShape rotateright", func() words(MungeShape(MakeRect(0, 0, 20, 10), 'rotateright, nil)));
t("MungeShape spin", func() MungeShape(MakeRect(0, 0, 20, 10), 'spin, nil));
t("HitShape", func() [HitShape(MakeLine(0, 100, 100, 0), 50, 50), HitShape(MakeLine(0, 100, 100, 0), 10, 10)]);
t("HitShape path", func() HitShape([MakeRect(0, 0, 10, 10), [MakeRect(20, 0, 30, 10), MakeRect(40, 0, 50, 10)]], 45, 5));
t("FindShape", func() FindShape(MakeRect(0, 0, 100, 100), 3, 50, nil));
t("FindShape handle", func() FindShape(MakeRect(0, 0, 100, 100), 1, 1, {selection: 4}));
t("FindShape far", func() FindShape(MakeRect(0, 0, 10, 10), 300, 300, nil));
t("GetShapeInfo line", func() begin local i := GetShapeInfo(MakeLine(1, 2, 3, 4)); [i.start, i.stop] end);
t("GetShapeInfo wedge", func() GetShapeInfo(MakeWedge(0, 0, 100, 100, 90, 45)).bitsBounds);
t("AnimateSimpleStroke bad dest", func() AnimateSimpleStroke("x", 3, nil));
t("StrokeInPicture", func() StrokeInPicture(nil, nil));
t("drawn", func() begin
  local b := MakeBitmap(12, 8, nil);
  DrawIntoBitmap([MakeRect(0, 0, 6, 4), {fillPattern: 5}, MakeOval(6, 2, 12, 8), MakeLine(0, 7, 5, 7)], nil, b);
  art(b, 12, 8)
end);
t("drawn with a clipping", func() begin
  local b := MakeBitmap(8, 4, nil);
  DrawIntoBitmap([{clipping: MakeRect(0, 0, 4, 4), fillPattern: 5}, MakeRect(0, 0, 8, 4)], nil, b);
  art(b, 8, 4)
end);
t("PictToShape of MakePict", func() begin
  local p := MakePict([{fillPattern: 5}, MakeRect(0, 0, 10, 10), MakeRect(20, 0, 30, 10)], nil);
  local s := PictToShape(p.data, nil);
  [Length(s), ClassOf(s[1]), ShapeBounds(s[1]), ShapeBounds(s[2])]
end);

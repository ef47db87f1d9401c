// The bitmap natives: MakeBitmap with defaults, options and each error, GetBitmapInfo, pixel tests
// in and out of bounds, and each MungeBitmap operation seen through GetBitmapPixel.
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
// The pixels of a bitmap as rows of digits.
DefGlobalFn('art, func(b) begin
  local info := GetBitmapInfo(b);
  local rows := [];
  for y := 0 to info.bounds.bottom - info.bounds.top - 1 do begin
    local s := "";
    for x := 0 to info.bounds.right - info.bounds.left - 1 do
      s := s & NumberStr(GetBitmapPixel(x, y, b));
    AddArraySlot(rows, s);
  end;
  rows
end);
t("MakeBitmap(100, 50, nil) bounds", func() GetBitmapInfo(MakeBitmap(100, 50, nil)).bounds);
t("MakeBitmap(100, 50, nil) rowbytes", func() GetBitmapInfo(MakeBitmap(100, 50, nil)).rowbytes);
t("MakeBitmap(100, 50, nil) data length", func() Length(MakeBitmap(100, 50, nil).data));
t("MakeBitmap(100, 50, nil) class of data", func() ClassOf(MakeBitmap(100, 50, nil).data));
t("MakeBitmap(100, 50, {depth: 4}) rowbytes", func() GetBitmapInfo(MakeBitmap(100, 50, {depth: 4})).rowbytes);
t("MakeBitmap(10, 10, {rowbytes: 20}) rowbytes", func() GetBitmapInfo(MakeBitmap(10, 10, {rowbytes: 20})).rowbytes);
t("MakeBitmap(10, 10, {depth: 2, foo: 1}) slots", func() begin
  local b := MakeBitmap(10, 10, {depth: 2, foo: 1});
  [b.foo, HasSlot(b, 'depth), ClassOf(b)]
end);
t("GetBitmapInfo of a 2-bit bitmap", func() begin
  local i := GetBitmapInfo(MakeBitmap(10, 10, {depth: 2, foo: 1, resolution: [100, 200]}));
  [i.depth, i.scanOffset, i.resolution, i.foo, i.bitsBounds, i.store]
end);
t("MakeBitmap(10, 0, nil)", func() MakeBitmap(10, 0, nil));
t("MakeBitmap(0, 10, nil)", func() MakeBitmap(0, 10, nil));
t("MakeBitmap(40000, 10, nil)", func() MakeBitmap(40000, 10, nil));
t("MakeBitmap(10, 10, {depth: 3})", func() MakeBitmap(10, 10, {depth: 3}));
t("MakeBitmap(10, 10, {depth: 64})", func() MakeBitmap(10, 10, {depth: 64}));
t("MakeBitmap(10, 10, {rowbytes: 14})", func() MakeBitmap(10, 10, {rowbytes: 14}));
t("MakeBitmap(10, 10, {rowbytes: 2})", func() MakeBitmap(10, 10, {rowbytes: 2}));
t("MakeBitmap('a, 10, nil)", func() MakeBitmap('a, 10, nil));
t("GetBitmapPixel inside a new bitmap", func() GetBitmapPixel(3, 2, MakeBitmap(10, 3, nil)));
t("GetBitmapPixel outside", func() GetBitmapPixel(10, 0, MakeBitmap(10, 3, nil)));
t("GetBitmapPixel above", func() GetBitmapPixel(0, -1, MakeBitmap(10, 3, nil)));
t("PtInPicture inside a clear bitmap", func() PtInPicture(1, 1, MakeBitmap(10, 3, nil)));
t("PtInPicture outside", func() PtInPicture(11, 1, MakeBitmap(10, 3, nil)));
// A 3 x 2 bitmap with pixels set at (0, 0), (1, 0) and (2, 1): bytes 0xC0 and 0x20 of its rows.
DefGlobalFn('sample, func() begin
  local b := MakeBitmap(3, 2, nil);
  StuffByte(b.data, 28, 0xC0);
  StuffByte(b.data, 32, 0x20);
  b
end);
t("the sample", func() art(sample()));
t("PtInPicture on a set pixel", func() PtInPicture(2, 1, sample()));
t("fliphorizontal", func() art(MungeBitmap(sample(), 'fliphorizontal, nil)));
t("flipvertical", func() art(MungeBitmap(sample(), 'flipvertical, nil)));
t("rotateright", func() art(MungeBitmap(sample(), 'RotateRight, nil)));
t("rotateleft", func() art(MungeBitmap(sample(), 'rotateleft, nil)));
t("rotate180 with progress", func() begin
  local seen := [];
  local b := MungeBitmap(sample(), 'rotate180, {callback: func(p) AddArraySlot(seen, p)});
  [art(b), seen]
end);
t("rotateright bounds and resolution", func() begin
  local b := MungeBitmap(MakeBitmap(10, 3, {resolution: [200, 100]}), 'rotateright, nil);
  [GetBitmapInfo(b).bounds, b.resolution, GetBitmapInfo(b).resolution]
end);
t("MungeBitmap 'spin", func() MungeBitmap(sample(), 'spin, nil));
t("MungeBitmap of a picture", func() MungeBitmap(SetClass(Clone("abcdefghijkl"), 'picture), 'rotate180, nil));
t("GetBitmapPixel of a short pixels binary", func() begin
  local b := sample();
  b.data := SetClass(Clone("abcd"), 'pixels);
  GetBitmapPixel(0, 0, b)
end);
t("GetBitmapPixel of rows past the binary", func() begin
  local b := sample();
  StuffWord(b.data, 12, 2000);
  GetBitmapPixel(0, 0, b)
end);

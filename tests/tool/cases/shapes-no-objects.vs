// The shape functions without the ROM's objects: the makers of binaries work, those that clone a ROM
// frame refuse with the missing-object error (booted, they make their frames).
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
t("MakeRect", func() ShapeBounds(MakeRect(1, 2, 3, 4)));
t("MakePolygon", func() ClassOf(MakePolygon([1, 2, 3, 4])));
t("MakeText", func() ClassOf(MakeText("a", 0, 0, 10, 10)));
t("drawn", func() begin local b := MakeBitmap(4, 2, nil); DrawIntoBitmap(MakeRect(0, 0, 4, 2), {fillPattern: 5}, b); GetBitmapPixel(1, 1, b) end);

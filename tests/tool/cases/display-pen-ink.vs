// A stroke's ink on the screen: the samples of a stroke written with PenMove are drawn once the strokes
// are built (the snapshot after this file shows two lines), and once the view has handled the strokes
// their ink is gone.
vars.handled := [];
DefGlobalFn('darkPixels, func(left, top, right, bottom) begin
  local n := 0;
  for y := top to bottom - 1 do
    for x := left to right - 1 do
      if ScreenPixel(x, y) < 128 then n := n + 1;
  n
end);
vars.v := {viewClass: 74, viewFlags: 0x0E01, viewBounds: {left: 0, top: 0, right: 64, bottom: 48},
           _parent: GetRoot(),
           viewGestureScript: func(unit, gesture) begin
             AddArraySlot(vars.handled, gesture);
             true
           end};
vars.v:Open();
RefreshViews();
Print(["blank", darkPixels(0, 0, 64, 48)]);
PacePen(true);
PenDown(8, 12);
for i := 1 to 30 do PenMove(8 + i, 12);
Print(["nothing drawn while the samples wait", darkPixels(0, 0, 64, 48)]);
PenUp();
IdleStrokes();
Print(["first line inked", darkPixels(0, 10, 64, 15) >= 30]);
PenDown(20, 30);
for i := 1 to 30 do PenMove(20 + i, 30);
PenUp();
PacePen(nil);
IdleStrokes();
Print(["second line inked", darkPixels(0, 28, 64, 33) >= 30, "elsewhere", darkPixels(0, 0, 64, 8),
       darkPixels(0, 36, 64, 48)]);
DefGlobalFn('afterSnapshot, func() begin
  FinishRecognizing();
  RefreshViews();
  Print(["handled", vars.handled, "ink left", darkPixels(0, 0, 64, 48)]);
end);

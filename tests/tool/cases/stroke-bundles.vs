// Strokes and stroke bundles made from points arrays: bundles in each format, their bounds, points
// read back in each format, single points, and the errors for things that are not strokes or bundles.
// Without the ROM's objects a bundle cannot be made (its prototype is one of them).
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do begin
    local e := CurrentException();
    r := [e.name, if IsFrame(e.data) then e.data.errorCode else e.message];
  end;
  Display(label & " => ");
  Print(r);
end);
vars.s := PointsArrayToStroke([10, 20, 11, 21, 10, 25, 30, 25], 0);
t("class", func() ClassOf(vars.s));
t("points", func() CountPoints(vars.s));
t("length", func() Length(vars.s));
t("pixels", func() GetStrokePointsArray(vars.s, 0));
t("eighths, x first", func() GetStrokePointsArray(vars.s, 0x10002));
t("thinned", func() GetStrokePointsArray(vars.s, 0x0300));
t("format frame", func() GetStrokePointsArray(vars.s, {format: 0, distance: 3, order: 'xy}));
t("bounds", func() GetStrokeBounds(vars.s));
t("point 3", func() GetStrokePoint(vars.s, 3, {}, 0));
t("point 3 in eighths", func() GetStrokePoint(vars.s, 3, {}, 2));
t("point 4", func() GetStrokePoint(vars.s, 4, {}, 0));
t("beyond 4095 pixels", func() GetStrokePointsArray(PointsArrayToStroke([5000, -5000], 0), 2));
t("not an integer", func() PointsArrayToStroke([1, 'a], 0));
t("not a stroke", func() CountPoints("abcd"));
t("not a bundle", func() CountStrokes({strokes: []}));
t("empty bundle", func() MakeStrokeBundle([], 0));
t("bundle", func() vars.b := MakeStrokeBundle([[10, 20, 15, 5], [40, 30]], 0));
t("strokes", func() CountStrokes(vars.b));
t("stroke 1", func() GetStrokePointsArray(GetStroke(vars.b, 1), 0));
t("bundle bounds", func() GetBundleBounds(vars.b));
t("bounds again", func() begin vars.b.bounds := nil; CalcBundleBounds(vars.b); vars.b.bounds end);
t("calc of a frame", func() CalcBundleBounds({}));
t("bad strokeBounds", func() DrawOriginal({}, {left: 0, top: 0, right: 10, bottom: 10}));
t("bad itemBounds", func() DrawOriginal(vars.b, 'x));

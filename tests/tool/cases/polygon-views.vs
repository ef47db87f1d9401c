// Polygon views made from point arrays inside an edit view, read back, the square selected by a
// press and a loop around it, then both scrubbed with the pen: across two segments of the zigzag
// (which cuts it in two, the part after the scrub a view of its own) and across the whole square
// (which removes it).
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().message];
  Display(label & " => ");
  Print(r);
end);
DefGlobalFn('shapes, func() begin
  local out := [];
  foreach c in vars.e:ChildViewFrames() do
    AddArraySlot(out, [PointsToArray(c.points), c.viewBounds.left, c.viewBounds.top,
                       c.viewBounds.right, c.viewBounds.bottom]);
  out
end);
DefGlobalFn('scrub, func(left, right, top, bottom) begin
  PacePen(true);
  PenDown(left, top);
  for i := 1 to 6 do
    for j := 1 to 4 do
      PenMove(if i mod 2 = 1 then left + (right - left) * j div 4 else right - (right - left) * j div 4,
              top + (bottom - top) * i div 6);
  PenUp();
  PacePen(nil);
  IdleStrokes();
  FinishRecognizing();
  shapes()
end);
vars.edit := {viewClass: 77, viewFlags: 0x0A01, viewBounds: RelBounds(0, 0, 160, 96), _parent: GetRoot(),
              viewChildren: [
                {viewClass: 82, viewFlags: 0x0A09, viewFormat: 0x100, viewBounds: RelBounds(10, 20, 101, 7),
                 points: ArrayToPoints([5, 6, 0, 0, 20, 6, 40, 0, 60, 6, 80, 0, 100, 6])},
                {viewClass: 82, viewFlags: 0x0A09, viewFormat: 0x200, viewBounds: RelBounds(20, 60, 21, 21),
                 points: ArrayToPoints([4, 5, 0, 0, 20, 0, 20, 20, 0, 20, 0, 0])}]};
vars.edit:Open();
vars.e := vars.edit;
t("shapes", func() shapes());
t("hold and circle the square", func() begin
  local pts := [30, 48, 34, 48, 38, 49, 41, 50, 44, 52, 47, 55, 50, 57, 52, 60, 53, 64, 54, 67, 54, 71, 54, 74, 53, 78, 51, 81, 49, 84, 46, 86, 43, 88, 40, 90, 36, 91, 32, 92, 29, 92, 25, 91, 21, 90, 18, 89, 15, 87, 12, 84, 10, 82, 8, 78, 7, 75, 6, 72, 6, 68, 7, 65, 8, 61, 10, 58, 12, 55, 15, 53, 18, 51, 21, 49, 25, 48, 29, 48, 33, 48];
  PacePen(true);
  PenDown(pts[0], pts[1]);
  for i := 1 to 80 do PenMove(pts[0], pts[1]);
  for i := 1 to Length(pts) div 2 - 1 do PenMove(pts[2 * i], pts[2 * i + 1]);
  PenUp();
  PacePen(nil);
  IdleStrokes();
  FinishRecognizing();
  [foreach c in vars.e:ChildViewFrames() collect if c.hilites then Length(c.hilites) else 0,
   vars.lastPolyHiliteChanged = vars.e:ChildViewFrames()[1]]
end);
t("scrub two segments of the zigzag", func() scrub(52, 88, 16, 30));
t("scrub the square", func() scrub(14, 46, 56, 86));

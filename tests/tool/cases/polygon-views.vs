// Polygon views made from point arrays inside an edit view, read back, then scrubbed with the pen:
// across two segments of a zigzag (which cuts it in two, the part after the scrub a view of its own)
// and across the whole of a small square (which removes it).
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
vars.e := GetRoot():ChildViewFrames()[Length(GetRoot():ChildViewFrames()) - 1];
t("shapes", func() shapes());
t("scrub two segments of the zigzag", func() scrub(52, 88, 16, 30));
t("scrub the square", func() scrub(14, 46, 56, 86));

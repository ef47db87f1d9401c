// Shapes drawn with the pen in an edit view that allows shapes are named and beautified: a square
// drawn a little askew becomes an upright square (kind 10); a rectangle turned by 30 degrees keeps its
// turn (kind 11); a triangle (kind 9); a line ending near an existing polygon view is linked to it
// (the edit view answers the context command 20) and its end is snapped onto the view's side (kind
// 8); a circle drawn beside a circle already in the view takes its size and its centre's height
// (kind 0). Each line gives the shape's name, the newest polygon view's kind, its bounds and points.
vars.edit := {viewClass: 77, viewFlags: 0x10A01, viewBounds: RelBounds(0, 0, 320, 320), _parent: GetRoot(),
              viewChildren: [
                {viewClass: 82, viewFlags: 0x0A09, viewFormat: 0x100, viewBounds: RelBounds(200, 20, 1, 101),
                 points: ArrayToPoints([5, 2, 0, 0, 0, 100])}]};
vars.edit:Open();
DefGlobalFn('drawPath, func(pts) begin
  PacePen(true);
  PenDown(pts[0], pts[1]);
  for i := 1 to Length(pts) div 2 - 1 do PenMove(pts[2 * i], pts[2 * i + 1]);
  PenUp();
  PacePen(nil);
  IdleStrokes();
  FinishRecognizing();
end);
DefGlobalFn('ellipsePath, func(cx, cy, ra, rb, n) begin
  local pts := [];
  for k := 0 to n do begin
    local a := 6.2831853 * k / n;
    AddArraySlot(pts, RIntToL(cx + ra * Cos(a)));
    AddArraySlot(pts, RIntToL(cy - rb * Sin(a)));
  end;
  pts;
end);
DefGlobalFn('report, func(label) begin
  local kids := vars.edit:ChildViewFrames();
  local kid := kids[Length(kids) - 1];
  local points := PointsToArray(kid.points);
  Print([label, points[0], kid.viewBounds, points]);
end);
drawPath([20, 20, 60, 20, 101, 21, 101, 60, 101, 100, 60, 100, 21, 100, 20, 60, 20, 20]);
report("square");
drawPath([60, 140, 121, 175, 182, 210, 165, 240, 147, 270, 86, 235, 25, 200, 43, 170, 60, 140]);
report("tilted rectangle");
drawPath([250, 150, 300, 236, 200, 236, 250, 150]);
report("triangle");
drawPath([120, 60, 150, 60, 197, 61]);
report("line to the view");
drawPath(ellipsePath(60, 290, 25, 25, 60));
report("circle");
drawPath(ellipsePath(140, 292, 24, 24, 60));
report("circle beside it");

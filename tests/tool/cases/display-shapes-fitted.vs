// Shapes drawn with the pen in an edit view that allows shapes become polygon views: a circle (kind 0,
// drawn with 25 points), an ellipse (kind 1, 25 points), a rectangle 80 by 60 drawn as one closed
// stroke from a corner (kind 11, five points, the last on the first) and an open zigzag (an open
// polyline, kind 5, of its five corners). Each line gives the shape's name, the number of polygon
// views in the edit view, and the newest one's kind and point count.
vars.edit := {viewClass: 77, viewFlags: 0x10A01, viewBounds: RelBounds(0, 0, 240, 320), _parent: GetRoot()};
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
  local points := PointsToArray(kids[Length(kids) - 1].points);
  Print([label, Length(kids), points[0], points[1]]);
end);
drawPath(ellipsePath(120, 70, 40, 40, 60));
report("circle");
drawPath(ellipsePath(120, 170, 80, 40, 80));
report("ellipse");
drawPath([20, 230, 60, 230, 100, 230, 100, 260, 100, 290, 60, 290, 20, 290, 20, 260, 20, 230]);
report("rectangle");
drawPath([130, 240, 150, 300, 170, 240, 190, 300, 210, 240]);
report("zigzag");

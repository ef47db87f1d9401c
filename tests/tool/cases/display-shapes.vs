// The shape recognizer on the display: an edit view that allows shapes holds two lines drawn as
// polygon views. Strokes drawn with the pen are grouped into shapes (the trace lines on standard
// error): a square of four strokes closes with its fourth; a stroke whose two ends touch the two lines
// is linked at both ends (the edit view answers the context command with the lines) and so ends its
// shape at once, and the stroke drawn on from beside its end starts a new one; two strokes away from
// the lines chain into one shape. Each shape is named: the square a square (type 10) of five points,
// the linked stroke a vertical line (type 8) snapped onto both lines, the stroke after it a line whose
// start is snapped onto the lower line, the chain an open polyline (type 5) of three points.
vars.edit := {viewClass: 77, viewFlags: 0x10A01, viewBounds: RelBounds(0, 0, 240, 320), _parent: GetRoot(),
              viewChildren: [
                {viewClass: 82, viewFlags: 0x0A09, viewFormat: 0x100, viewBounds: RelBounds(20, 100, 101, 1),
                 points: ArrayToPoints([5, 2, 0, 0, 100, 0])},
                {viewClass: 82, viewFlags: 0x0A09, viewFormat: 0x100, viewBounds: RelBounds(20, 160, 101, 1),
                 points: ArrayToPoints([5, 2, 0, 0, 100, 0])}]};
vars.edit:Open();
DefGlobalFn('stroke, func(x0, y0, x1, y1) begin
  PacePen(true);
  PenDown(x0, y0);
  for i := 1 to 20 do PenMove(x0 + (x1 - x0) * i div 20, y0 + (y1 - y0) * i div 20);
  PenUp();
  PacePen(nil);
  IdleStrokes();
end);
DefGlobalFn('show, func(label) begin
  FinishRecognizing();
  Print(label);
end);
stroke(140, 10, 200, 10);
stroke(200, 10, 200, 70);
stroke(200, 70, 140, 70);
stroke(140, 70, 140, 10);
show("square");
stroke(70, 102, 70, 158);
stroke(73, 158, 150, 220);
show("linked at both ends");
stroke(20, 250, 80, 250);
stroke(80, 250, 80, 300);
show("a chain away from the lines");

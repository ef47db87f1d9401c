// The pen's road from the pen functions to a view's scripts: a tap, a double tap and a press and hold
// reach the click and gesture scripts, a line and a scrub drawn with PenMove reach the gesture script
// with their gesture types, the stroke's points, bounds and times can be read there, modal recognition
// uses up a tap outside its bounds, a click script that throws is reported on standard error while
// the tap goes on to the gesture script, and a tap on a second view, opened after the first view was
// tapped, reaches that view.
vars.log := [];
DefGlobalFn('show, func(label, pen) begin
  vars.log := [];
  call pen with ();
  IdleStrokes();
  FinishRecognizing();
  Display(label & " => ");
  Print(vars.log);
end);
vars.v := {viewClass: 74, viewFlags: 0x0E01, viewBounds: {left: 0, top: 0, right: 32, bottom: 64},
           _parent: GetRoot(),
           viewClickScript: func(unit) begin
             AddArraySlot(vars.log, 'click);
             if vars.throwing then Throw('|evt.ex.msg|, "boom");
           end,
           viewGestureScript: func(unit, gesture) begin
             local b := StrokeBounds(unit);
             AddArraySlot(vars.log, [gesture, GestureType(unit), Length(GetPointsArray(unit)),
                                     GetPoint(0, unit), GetPoint(1, unit), b.left, b.top, b.right, b.bottom,
                                     GetUnitEndTime(unit) >= GetUnitStartTime(unit)]);
             true
           end};
vars.v:Open();
show("tap", func() begin PenDown(10, 4); PenUp() end);
show("double tap", func() begin PenDown(24, 14); PenUp(); IdleStrokes(); PenDown(24, 14); PenUp() end);
vars.throwing := true;
show("throwing click script", func() begin PenDown(24, 60); PenUp() end);
vars.throwing := nil;
vars.w := {viewClass: 74, viewFlags: 0x0E01, viewBounds: {left: 34, top: 0, right: 64, bottom: 64},
           _parent: GetRoot(), viewClickScript: func(unit) AddArraySlot(vars.log, 'second)};
vars.w:Open();
show("tap on a view opened later", func() begin PenDown(50, 20); PenUp() end);
show("tap back on the first view", func() begin PenDown(4, 44); PenUp() end);
show("press and hold", func() begin
  PacePen(true); PenDown(10, 20); for i := 1 to 80 do PenMove(10, 20); PenUp(); PacePen(nil)
end);
show("line", func() begin
  PacePen(true); PenDown(4, 30); for i := 1 to 20 do PenMove(4 + i, 30); PenUp(); PacePen(nil)
end);
show("scrub", func() begin
  PacePen(true);
  PenDown(4, 30);
  for i := 1 to 6 do for j := 1 to 4 do PenMove(4 + (if i mod 2 = 1 then j * 5 else 20 - j * 5), 30 + i);
  PenUp();
  PacePen(nil)
end);
show("tap outside modal bounds", func() begin
  ModalRecognitionOn({left: 40, top: 0, right: 64, bottom: 64});
  PenDown(24, 44);
  PenUp();
  IdleStrokes();
  FinishRecognizing();
  ModalRecognitionOff()
end);
show("tap after modal bounds", func() begin PenDown(4, 54); PenUp() end);

// A synthetic line of the stroke journal plays when the display idles: IdleStrokes releases its samples
// on the simulated clock, the stroke reaches the view under it as a gesture and the replay is over, so
// the next replay is taken; a line from one point to itself reaches the view as a tap.
vars.log := [];
vars.v := {viewClass: 74, viewFlags: 0x0E01, viewBounds: {left: 0, top: 0, right: 64, bottom: 64},
           _parent: GetRoot(),
           viewClickScript: func(unit) begin AddArraySlot(vars.log, 'click); nil end,
           viewGestureScript: func(unit, gesture) begin
             local b := StrokeBounds(unit);
             AddArraySlot(vars.log, [gesture, b.left, b.top, b.right, b.bottom]);
             true
           end};
vars.v:Open();
DefGlobalFn('replay, func(label, h0, v0, h1, v1) begin
  vars.log := [];
  local started := JournalReplayALine(h0, v0, h1, v1, nil, 60);
  local busy := JournalReplayBusy();
  IdleStrokes();
  FinishRecognizing();
  Display(label & " => ");
  Print([started, busy, JournalReplayBusy(), vars.log]);
end);
replay("line", 4, 30, 40, 30);
replay("another line", 10, 4, 10, 50);
replay("tap", 20, 20, 20, 20);

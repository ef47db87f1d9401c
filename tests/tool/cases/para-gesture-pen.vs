// Gestures drawn with the pen over a laid-out paragraph: a scrub over one word removes it with the
// space after it, an upward line over a hilited word capitalizes it, and a scrub over a whole line
// removes the line.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().message];
  Display(label & " => ");
  Print(r);
end);
DefGlobalFn('draw, func(label, pen) begin
  call pen with ();
  IdleStrokes();
  FinishRecognizing();
  Display(label & " => ");
  Print(GetValue(vars.p, 'text, nil));
end);
vars.para := {viewClass: 81, viewFlags: 0x0A01, viewBounds: RelBounds(2, 2, 150, 40), text: "one two three\nfour five",
              viewFont: {family: 'vesk, face: 0, size: 10}, _parent: GetRoot()};
vars.para:Open();
vars.p := vars.para;
t("word two", func() vars.p:PointToWord(30, 8));
draw("scrub over two", func() begin
  PacePen(true);
  PenDown(24, 7);
  for i := 1 to 6 do for j := 1 to 4 do PenMove(24 + (if i mod 2 = 1 then j * 4 else 16 - j * 4), 7 + (i mod 2));
  PenUp();
  PacePen(nil)
end);
vars.p.Select := func(s, e) SetHilite(s, e, true);
t("hilite four", func() vars.p:Select(10, 14));
draw("line up over four", func() begin
  PacePen(true);
  PenDown(20, 34);
  for i := 1 to 24 do PenMove(20, 34 - i);
  PenUp();
  PacePen(nil)
end);
draw("scrub over the first line", func() begin
  PacePen(true);
  PenDown(2, 5);
  for i := 1 to 6 do for j := 1 to 8 do PenMove(2 + (if i mod 2 = 1 then j * 8 else 64 - j * 8), 5 + i);
  PenUp();
  PacePen(nil)
end);

// The styled-text view under the pen, the keys and the clipboard (class 108 opened from a template):
// a tap places the caret, a scrub deletes the word under it, a caret gesture inserts a space, a
// pen-down on the selection drags it elsewhere and, with the option key held, copies it there; bold is
// toggled over a word and off again over its end; a word is copied and pasted, then undone; a shape
// put in the text is copied with a letter and pasted at the end. The text,
// the selection and the styles are printed after each step, and the screen is taken at the end.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
DefGlobalFn('draw, func(label, pen) begin
  call pen with ();
  IdleStrokes();
  FinishRecognizing();
  IdleStrokes();
  Display(label & " => ");
  Print([vars.v:Externalize().text, vars.v:GetHiliteRange()]);
end);
// The keyboard is connected first: connecting it clears the keys held.
KeyboardConnect(true);
vars.v := BuildContext({_proto: @3202, viewClass: 108, viewFlags: 0x1A01,
                        viewBounds: {left: 10, top: 10, right: 230, bottom: 90}});
vars.v:Open();
t("load", func() vars.v:Internalize({text: "alpha beta gamma delta\nthe second line here",
                                      styles: [43, {family: 'vesk, face: 0, size: 12}]}));
t("point of 6", func() vars.v:CharToPoint(6));
t("point of 11", func() vars.v:CharToPoint(11));
draw("tap in gamma", func() begin PenDown(80, 16); PenUp() end);
draw("scrub over beta", func() begin
  PacePen(true);
  local p := vars.v:CharToPoint(6);
  local x := p.x + 2; local y := p.y + 6;
  PenDown(x, y);
  for i := 1 to 6 do for j := 1 to 4 do PenMove(x + (if i mod 2 = 1 then j * 6 else 24 - j * 6), y + (i mod 2));
  PenUp();
  PacePen(nil)
end);
draw("caret between alpha and gamma", func() begin
  PacePen(true);
  local p := vars.v:CharToPoint(5);
  local x := p.x; local y := p.y + 10;
  PenDown(x - 5, y + 6);
  for i := 1 to 6 do PenMove(x - 5 + i, y + 6 - 2 * i);
  for i := 1 to 6 do PenMove(x + i, y - 6 + 2 * i);
  PenUp();
  PacePen(nil)
end);
t("select gamma", func() begin vars.v:SetHiliteRange({first: 7, last: 12}, nil, nil); vars.v:GetHiliteRange() end);
draw("drag gamma to the second line", func() begin
  PacePen(true);
  local a := vars.v:CharToPoint(9);
  local b := vars.v:CharToPoint(23);
  PenDown(a.x, a.y + 5);
  for i := 1 to 20 do PenMove(a.x + (b.x - a.x) * i div 20, a.y + 5 + (b.y - a.y) * i div 20);
  for i := 1 to 5 do PenMove(b.x, b.y + 5);
  PenUp();
  PacePen(nil)
end);
t("select delta", func() begin vars.v:SetHiliteRange({first: 8, last: 13}, nil, nil); vars.v:GetHiliteRange() end);
// The option key is held down until the pen's strokes have been handled.
KeyEvent(58, true);
draw("drag delta with option held", func() begin
  PacePen(true);
  local a := vars.v:CharToPoint(10);
  local b := vars.v:CharToPoint(36);
  PenDown(a.x, a.y + 5);
  for i := 1 to 20 do PenMove(a.x + (b.x - a.x) * i div 20, a.y + 5 + (b.y - a.y) * i div 20);
  for i := 1 to 5 do PenMove(b.x, b.y + 5);
  PenUp();
  PacePen(nil);
end);
KeyEvent(58, nil);
vars.g := vars.v:ViewFindString("gamma", 0, nil);
t("bold toggled on over gamma", func() begin
  vars.v:SetHiliteRange({first: vars.g, last: vars.g + 5}, nil, nil);
  vars.v:ChangeRangeRuns({first: vars.g, last: vars.g + 5}, {face: 1}, true, true);
  vars.v:GetRangeData({first: 0, last: vars.v:GetCountCharacters()}, 'styles)
end);
t("and off again over its end", func() begin
  vars.v:SetHiliteRange({first: vars.g + 2, last: vars.g + 5}, nil, nil);
  vars.v:ChangeRangeRuns({first: vars.g + 2, last: vars.g + 5}, {face: 1}, true, true);
  vars.v:GetRangeData({first: 0, last: vars.v:GetCountCharacters()}, 'styles)
end);
t("copy gamma", func() begin vars.v:SetHiliteRange({first: vars.g, last: vars.g + 5}, nil, nil); vars.v:Copy() end);
t("paste it at the start", func() begin
  vars.v:SetHiliteRange({first: 0, last: 0}, nil, nil);
  vars.v:Paste();
  [vars.v:Externalize().text, vars.v:GetRangeData({first: 0, last: 5}, 'styles)]
end);
// No idle time passes between the last restyle and the paste, so one undo group holds both: one undo
// takes back the paste and the restyle, and leaves the restyle's selection.
t("undo", func() begin
  Undo();
  [vars.v:Externalize().text, vars.v:GetRangeData({first: 0, last: vars.v:GetCountCharacters()}, 'styles),
   vars.v:GetHiliteRange()]
end);
t("a shape in the text", func() begin
  vars.v:Replace({first: 0, last: 0}, {class: 'graphics, shape: MakeOval(0, 0, 16, 10)}, nil);
  vars.v:GetRangeData({first: 0, last: 2}, 'styles)
end);
t("copy the shape and a letter", func() begin vars.v:SetHiliteRange({first: 0, last: 2}, nil, nil); vars.v:Copy() end);
t("paste them at the end", func() begin
  local n := vars.v:GetCountCharacters();
  vars.v:SetHiliteRange({first: n, last: n}, nil, nil);
  vars.v:Paste();
  [vars.v:GetCountCharacters() - n, vars.v:GetRangeData({first: n, last: n + 2}, 'styles)]
end);
RefreshViews();

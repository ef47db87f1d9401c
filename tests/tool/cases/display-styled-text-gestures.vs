// Scrub and caret gestures in the styled-text view (class 108 opened from a template): a tap places
// the caret; a scrub over a word deletes the word; a scrub over a selection deletes the selection; a
// caret gesture between two words puts a space there. The text, the selection, the styles and the rulers are printed and the screen is
// taken after each step.
KeyboardConnect(true);
vars.v := BuildContext({_proto: @3202, viewClass: 108, viewFlags: 0x1A01,
                        viewBounds: {left: 10, top: 10, right: 310, bottom: 110}});
vars.v:Open();
vars.v:Internalize({text: "alpha beta gamma delta\nthe second line here",
                    styles: [43, {family: 'vesk, face: 0, size: 12}]});
DefGlobalFn('state, func(label, k) begin
  local form := vars.v:Externalize();
  Print([label, form.text, vars.v:GetHiliteRange(), form.styles, form.rulers]);
  RefreshViews();
  ScreenSnapshot(snapshots[k - 1]);
end);
DefGlobalFn('settle, func() begin IdleStrokes(); FinishRecognizing(); IdleStrokes() end);
// A scrub from character `at`: six passes to and fro over `width` pixels.
DefGlobalFn('scrub, func(at, width) begin
  PacePen(true);
  local p := vars.v:CharToPoint(at);
  local x := p.x + 2;
  local y := p.y + 6;
  PenDown(x, y);
  for i := 1 to 6 do
    for j := 1 to 4 do PenMove(x + (if i mod 2 = 1 then j * width div 4 else width - j * width div 4), y + (i mod 2));
  PenUp();
  PacePen(nil);
  settle();
end);
p := vars.v:CharToPoint(13);
PenDown(p.x, p.y + 5);
PenUp();
settle();
state("a tap in gamma", 1);
scrub(6, 24);
state("a scrub over beta", 2);
vars.v:SetHiliteRange({first: 22, last: 28}, nil, nil);
scrub(23, 24);
state("a scrub over the selected word second", 3);
PacePen(true);
p := vars.v:CharToPoint(5);
x := p.x;
y := p.y + 10;
PenDown(x - 5, y + 6);
for i := 1 to 6 do PenMove(x - 5 + i, y + 6 - 2 * i);
for i := 1 to 6 do PenMove(x + i, y - 6 + 2 * i);
PenUp();
PacePen(nil);
settle();
state("a caret gesture after alpha", 4);

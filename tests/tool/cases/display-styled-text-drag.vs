// Dragging in the styled-text view (class 108 opened from a template): a selected bold word dragged
// to the second line moves there with its style; dragged with the option key held, a selected word is
// copied instead; dropped onto the selection itself, a dragged word stays where it was. The text, the
// selection, the styles and the rulers are printed and the screen is taken after each step.
KeyboardConnect(true);
vars.v := BuildContext({_proto: @3202, viewClass: 108, viewFlags: 0x1A01,
                        viewBounds: {left: 10, top: 10, right: 310, bottom: 110}});
vars.v:Open();
vars.v:Internalize({text: "alpha beta gamma delta\nthe second line here",
                    styles: [11, {family: 'vesk, face: 0, size: 12}, 5, {family: 'vesk, face: 1, size: 12},
                             27, {family: 'vesk, face: 0, size: 12}]});
DefGlobalFn('state, func(label, k) begin
  local form := vars.v:Externalize();
  Print([label, form.text, vars.v:GetHiliteRange(), form.styles, form.rulers]);
  RefreshViews();
  ScreenSnapshot(snapshots[k - 1]);
end);
// The pen pressed on the selection at character `from` and drawn to character `onto`, held there a
// moment, then lifted.
DefGlobalFn('drag, func(from, onto) begin
  PacePen(true);
  local a := vars.v:CharToPoint(from);
  local b := vars.v:CharToPoint(onto);
  PenDown(a.x, a.y + 5);
  for i := 1 to 20 do PenMove(a.x + (b.x - a.x) * i div 20, a.y + 5 + (b.y - a.y) * i div 20);
  for i := 1 to 5 do PenMove(b.x, b.y + 5);
  PenUp();
  PacePen(nil);
  IdleStrokes();
  FinishRecognizing();
  IdleStrokes();
end);
vars.v:SetHiliteRange({first: 11, last: 16}, nil, nil);
drag(13, 27);
state("bold gamma moved into the second line", 1);
vars.v:SetHiliteRange({first: 0, last: 5}, nil, nil);
KeyEvent(58, true);
drag(2, 34);
KeyEvent(58, nil);
state("alpha copied with the option key held", 2);
vars.v:SetHiliteRange({first: 6, last: 10}, nil, nil);
drag(7, 9);
state("beta dropped onto itself", 3);

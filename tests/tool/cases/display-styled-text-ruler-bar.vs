// The ruler bar of the styled-text view (class 108 opened from a template) under the pen: with the
// caret in the first paragraph, a tap on the second justification icon centres that paragraph and a tap
// on the line-spacing button that raises the spacing raises it. Each tap is an undoable ruler command,
// though made at a caret; no idle time passes between them, so one undo group holds both and the
// application's undo takes both back. The text, the selection, the styles and the rulers are printed
// and the screen is taken after each step.
KeyboardConnect(true);
vars.v := BuildContext({_proto: @3202, viewClass: 108, viewFlags: 0x1A01,
                        viewBounds: {left: 10, top: 10, right: 310, bottom: 150}});
vars.v:Open();
vars.v:Internalize({text: "alpha beta gamma delta\nthe second line here",
                    styles: [43, {family: 'vesk, face: 0, size: 12}]});
vars.v:SetHiliteRange({first: 3, last: 3}, nil, nil);
vars.v:ShowRuler(nil);
DefGlobalFn('state, func(label, k) begin
  local form := vars.v:Externalize();
  Print([label, form.text, vars.v:GetHiliteRange(), form.styles, form.rulers]);
  RefreshViews();
  ScreenSnapshot(snapshots[k - 1]);
end);
DefGlobalFn('tap, func(x, y) begin PenDown(x, y); PenUp(); IdleStrokes(); FinishRecognizing(); IdleStrokes() end);
state("the ruler bar shown", 1);
tap(229, 35);
state("the centring icon tapped", 2);
tap(148, 35);
state("the spacing raised", 3);
Undo();
state("undone", 4);

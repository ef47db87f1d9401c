// Typing into a styled-text view with the application's undo taking it back and doing it again: keys go
// to the key view as one typing command (a backspace included); with undo and redo on, one undo takes the
// typing back and the next does it again; with single-level undo, typed once more after an undo, the
// undone command's text is gone for good; a word of the new text is then made bold over a selection.
// Text, selection, styles and rulers are printed after each step, and the screen is taken after each of
// the first three steps and at the end.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
DefGlobalFn('typeKeys, func(codes) foreach code in codes do begin KeyEvent(code, true); KeyEvent(code, nil) end);
DefGlobalFn('state, func(label) begin
  t(label & " text", func() vars.v:Externalize().text);
  t(label & " selection", func() vars.v:GetHiliteRange());
  t(label & " styles", func() vars.v:GetRangeData({first: 0, last: vars.v:GetCountCharacters()}, 'styles));
  t(label & " rulers", func() vars.v:GetRangeData({first: 0, last: vars.v:GetCountCharacters()}, 'rulers));
end);
DefGlobalFn('snap, func(k) begin RefreshViews(); ScreenSnapshot(snapshots[k - 1]) end);
vars.v := BuildContext({_proto: @3202, viewClass: 108, viewFlags: 0x1201,
                        viewBounds: {left: 10, top: 10, right: 310, bottom: 160}});
vars.v:Open();
t("key view", func() begin SetKeyView(vars.v, 0); GetKeyView() = vars.v end);
vars.userConfiguration.undoRedo := true;
// u n d o, space, m e e, backspace
typeKeys([32, 45, 2, 31, 49, 46, 14, 14, 51]);
state("typed");
snap(1);
Undo();
state("undone");
t("undo state", func() GetUndoState());
snap(2);
Undo();
state("redone");
t("undo state", func() GetUndoState());
snap(3);
// With single-level undo the undo of the typing leaves the history: typing again starts a new command
// and the earlier one cannot come back.
vars.userConfiguration.undoRedo := nil;
Undo();
state("undone again");
// t w o, space, l i n e s
typeKeys([17, 13, 31, 49, 37, 34, 45, 14, 1]);
state("typed again");
vars.v:SetHiliteRange({first: 4, last: 9}, nil, nil);
vars.v:ChangeRangeRuns({first: 4, last: 9}, {family: 'vesk, face: 1, size: 12}, nil, true);
state("bold");
snap(4);

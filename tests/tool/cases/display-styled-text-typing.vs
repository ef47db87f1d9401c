// Typing into a styled-text view from the keyboard: keys go to the key view, a backspace takes the last
// character, all of it one typing command that one undo takes back; typed again after the undo, then a
// word made bold through the view's method. Typed text takes the system's font when no user font is set. The screen is then taken.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
DefGlobalFn('typeKeys, func(codes) foreach code in codes do begin KeyEvent(code, true); KeyEvent(code, nil) end);
vars.v := BuildContext({_proto: @3202, viewClass: 108, viewFlags: 0x1201,
                        viewBounds: {left: 10, top: 10, right: 200, bottom: 80}});
vars.v:Open();
t("key view", func() begin SetKeyView(vars.v, 0); GetKeyView() = vars.v end);
// t e s t, space, h i, backspace
typeKeys([17, 14, 1, 17, 49, 4, 34, 51]);
t("modified", func() vars.v:IsModified());
t("caret", func() vars.v:GetHiliteRange());
t("typed", func() vars.v:Externalize().text);
t("undo", func() begin Undo(); vars.v:Externalize().text end);
// t e s t, space, a g a i n
typeKeys([17, 14, 1, 17, 49, 0, 5, 0, 34, 45]);
t("typed again", func() vars.v:Externalize().text);
t("bold word", func() begin
  vars.v:ChangeRangeRuns({first: 0, last: 4}, {family: 'vesk, face: 1, size: 12}, nil, true);
  vars.v:GetRangeData({first: 0, last: 10}, 'styles)
end);
RefreshViews();

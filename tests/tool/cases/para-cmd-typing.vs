// Keys typed into paragraphs: characters go in at the caret and undo as one step, a backspace takes
// the last of them back, the arrows move the caret, return in a single-line paragraph presses the
// default button instead of going in, and tab moves on to the next paragraph with all its text hilited.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().message];
  Display(label & " => ");
  Print(r);
end);
DefGlobalFn('press, func(code) begin KeyEvent(code, true); KeyEvent(code, nil) end);
vars.first := {viewClass: 81, viewFlags: 0x1, viewBounds: RelBounds(2, 2, 150, 20), text: "",
               viewFont: {family: 'vesk, face: 0, size: 10}, _parent: GetRoot()};
vars.first:Open();
vars.p := vars.first;
vars.second := {viewClass: 81, viewFlags: 0x1, viewBounds: RelBounds(2, 30, 150, 14), text: "next one",
                viewJustify: 0x800000, viewFont: {family: 'vesk, face: 0, size: 10}, _parent: GetRoot(),
                _DoDefaultButton: func(v) begin Print('defaultButton); true end};
vars.second:Open();
vars.q := vars.second;
t("KeyboardConnect", func() KeyboardConnect(true));
t("SetKeyView", func() SetKeyView(vars.p, 0));
// c, a, b
press(8); press(0); press(11);
t("typed", func() GetValue(vars.p, 'text, nil));
// backspace
press(51);
t("after backspace", func() GetValue(vars.p, 'text, nil));
// left arrow, then x
press(123);
press(7);
t("typed after left", func() GetValue(vars.p, 'text, nil));
t("undo", func() PostCommand('application, 114));
t("after undo", func() GetValue(vars.p, 'text, nil));
// tab: the next paragraph with all its text hilited
press(48);
t("hilite of the next", func() begin local h := GetValue(vars.q, 'hilites, 'offset); [h[0][1], h[0][2]] end);
t("first after tab", func() GetValue(vars.p, 'text, nil));
// return in the single-line paragraph
t("SetKeyView second", func() SetKeyView(vars.q, 8));
press(36);
t("second after return", func() GetValue(vars.q, 'text, nil));

// Keys pressed by a script reach the key view that SetKeyView made: plain keys, shift, caps lock, and a
// dead key (option-e) followed by a vowel. The caret functions answer for that view.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().message];
  Display(label & " => ");
  Print(r);
end);
vars.keys := {viewClass: 74, viewFlags: 0x1201, viewBounds: RelBounds(0, 0, 40, 20), _parent: GetRoot(),
              viewKeyStringScript: func(s) begin Print(['string, s]); true end,
              viewKeyDownScript: func(c, k) begin Print(['down, c, k]); nil end};
t("Open", func() vars.keys:Open());
vars.k := vars.keys;
t("SetKeyView", func() SetKeyView(vars.k, 0));
t("GetKeyView", func() GetKeyView() = vars.k);
t("GetCaretInfo view", func() GetCaretInfo().view = vars.k);
vars.k.Input := func() KeyboardInput();
t("KeyboardInput", func() vars.k:Input());
t("KeyboardConnect", func() KeyboardConnect(true));
t("KeyboardInput connected", func() vars.k:Input());
// a
KeyEvent(0, true); KeyEvent(0, nil);
// shift-a
KeyEvent(56, true); KeyEvent(0, true); KeyEvent(0, nil); KeyEvent(56, nil);
// caps lock, a, caps lock again
KeyEvent(57, true); KeyEvent(0, true); KeyEvent(0, nil); KeyEvent(57, nil);
KeyEvent(57, true); KeyEvent(57, nil);
// option-e then e
KeyEvent(58, true); KeyEvent(14, true); KeyEvent(14, nil); KeyEvent(58, nil);
KeyEvent(14, true); KeyEvent(14, nil);
t("SetCaretInfo nil", func() SetCaretInfo(nil, nil));
t("GetKeyView after", func() GetKeyView());
t("GetCaretBox", func() GetCaretBox());

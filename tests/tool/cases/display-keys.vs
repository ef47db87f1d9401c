// Keys pressed by a script reach the key handling: the root view takes them, a keyboard connects and
// goes, and key codes beyond the key maps or that are not integers are refused.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("KeyboardConnect(true)", func() KeyboardConnect(true));
t("KeyEvent(0, true)", func() KeyEvent(0, true));
t("KeyEvent(0, nil)", func() KeyEvent(0, nil));
t("KeyEvent(55, true)", func() KeyEvent(55, true));
t("KeyEvent(55, nil)", func() KeyEvent(55, nil));
t("KeyEvent(300, true)", func() KeyEvent(300, true));
t("KeyEvent(-1, true)", func() KeyEvent(-1, true));
t("KeyEvent(\"a\", true)", func() KeyEvent("a", true));
t("KeyboardConnect(nil)", func() KeyboardConnect(nil));
t("ScreenPixel(0, 0)", func() ScreenPixel(0, 0));

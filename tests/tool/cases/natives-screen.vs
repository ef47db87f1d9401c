// The screen natives without a display: each line runs one expression and prints what it gives or throws.
// t(label, fn) prints the label, then what calling fn gives: its result, or for an exception
// [name, code], with the data frame of a frame-carrying exception.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do begin
    local e := CurrentException();
    r := if e.data then [e.name, e.data] else if e.message then [e.name, e.message] else [e.name, e.error];
  end;
  Display(label & " => ");
  Print(r);
end);
// Without a screen driver the orientation reads 1 and the contrast 0, and setting them changes nothing.
t("GetOrientation()", func() GetOrientation());
t("GetLCDContrast()", func() GetLCDContrast());
t("SetLCDContrast(5)", func() SetLCDContrast(5));
t("GetLCDContrast() after", func() GetLCDContrast());
t("SetOrientation(3)", func() SetOrientation(3));
t("GetOrientation() after", func() GetOrientation());
// Only integers are taken.
t("SetLCDContrast(5.0)", func() SetLCDContrast(5.0));
t("SetLCDContrast(nil)", func() SetLCDContrast(nil));
t("SetOrientation(\"1\")", func() SetOrientation("1"));
t("SetOrientation($1)", func() SetOrientation($1));

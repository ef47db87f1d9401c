// The colour natives: each line runs one expression and prints what it gives or throws.
// t(label, fn) prints the label, then what calling fn gives: its result, or for an exception
// [name, code], with the data frame of a frame-carrying exception and the text of a message one.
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
t("PackRGB(65535, 32768, 0)", func() PackRGB(65535, 32768, 0));
t("PackRGB(65535, 32768, 0) = 0x10FF8000", func() PackRGB(65535, 32768, 0) = 0x10FF8000);
t("PackRGB(0, 0, 0)", func() PackRGB(0, 0, 0));
t("PackRGB(255, 256, 65280)", func() PackRGB(255, 256, 65280));
t("GetRed(0x10FF8000)", func() GetRed(0x10FF8000));
t("GetGreen(0x10FF8000)", func() GetGreen(0x10FF8000));
t("GetBlue(0x10FF8000)", func() GetBlue(0x10FF8000));
t("GetBlue(0x10123456)", func() GetBlue(0x10123456));
t("PackRGB(65536, 0, 0)", func() PackRGB(65536, 0, 0));
t("PackRGB(0, -1, 0)", func() PackRGB(0, -1, 0));
t("PackRGB(0, 0, 1.5)", func() PackRGB(0, 0, 1.5));
t("PackRGB(nil, 0, 0)", func() PackRGB(nil, 0, 0));
t("GetRed(\"red\")", func() GetRed("red"));
t("GetTone(nil)", func() GetTone(nil));
t("IsEqualTone(0x10000000, 'black)", func() IsEqualTone(0x10000000, 'black));
// Without a display the global port has no depth: every colour has the tone 0.
t("GetTone(0x10000000)", func() GetTone(0x10000000));
t("GetTone(0x10FFFFFF)", func() GetTone(0x10FFFFFF));
t("IsEqualTone(0x10000000, 0x10FFFFFF)", func() IsEqualTone(0x10000000, 0x10FFFFFF));

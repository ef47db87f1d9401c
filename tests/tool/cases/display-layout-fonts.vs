// Layout and font functions on the display: stacking children needs a view, font specs changed by
// family, size and face, a styles array munged on a copy, the paragraph-height estimate, and the
// splash graphic with no picture to draw.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("FormatVertical bad", func() FormatVertical(SetBounds(0, 0, 1, 1), nil));
t("SetFontFamily", func() SetFontFamily(MakeCompactFont('vesk, 10, 1), 'celvin) = MakeCompactFont('celvin, 10, 1));
t("SetFontFamily frame", func() SetFontFamily(MakeCompactFont('vesk, 10, 1), 'gothic));
t("SetFontSize", func() GetFontSize(SetFontSize(MakeCompactFont('ovando, 10, 1), 14)));
t("SetFontFace", func() GetFontFace(SetFontFace(MakeCompactFont('ovando, 10, 1), 2)));
t("GetFontFace none", func() GetFontFace({family: 'vesk, size: 9}));
t("GetFontFamilyNum", func() GetFontFamilyNum({family: 'handwriting, size: 9, face: 0}));
t("MungeStyles", func() begin
  local s := [3, MakeCompactFont('vesk, 9, 0), 4, MakeCompactFont('celvin, 9, 1)];
  local m := MungeStyles(s, MakeCompactFont('vesk, 12, 0));
  [GetFontSize(m[1]), GetFontSize(m[3]), GetFontFace(m[3]), GetFontSize(s[1])]
end);
t("ComputeParagraphHeight", func() ComputeParagraphHeight({text: "", viewFont: MakeCompactFont('vesk, 10, 0)}, 0, 100));
t("GetTextFlags", func() GetTextFlags({}));
t("DisplaySplashGraphic", func() DisplaySplashGraphic({left: 0, top: 0, right: 240, bottom: 320}));

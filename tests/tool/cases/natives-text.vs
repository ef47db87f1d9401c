// The text natives without fonts: every metric and width is 0, so strings fit unchanged and boxes
// without a size grow by nothing (booted, the ROM's font families measure instead). Each line runs one
// expression and prints what it gives or throws.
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
DefGlobalFn('b, func(label, f) begin
  local r := call f with ();
  Display(label & " => ");
  Print([r.left, r.top, r.right, r.bottom]);
end);
packed := 12 * 1024 + 1;
spec := {family: 'vesk, size: 14, face: 0};
t("FontAscent(packed)", func() FontAscent(packed));
t("FontDescent(spec)", func() FontDescent(spec));
t("FontLeading(spec)", func() FontLeading(spec));
t("FontHeight(spec)", func() FontHeight(spec));
t("StrFontWidth(\"hello\", spec)", func() StrFontWidth("hello", spec));
t("StrFontWidth(\"\", spec)", func() StrFontWidth("", spec));
t("StrWidth(\"hello\")", func() StrWidth("hello"));
t("StrTruncate(\"hello\", 3)", func() StrTruncate("hello", 3));
t("StyledStrTruncate(\"hello\", 0, spec)", func() StyledStrTruncate("hello", 0, spec));
t("StrTruncate(\"abc\", \"3\")", func() StrTruncate("abc", "3"));
t("StyledStrTruncate(\"abc\", 2.5, spec)", func() StyledStrTruncate("abc", 2.5, spec));
t("MeasuredNumberStr(\"12.345\", 10, spec)", func() MeasuredNumberStr("12.345", 10, spec));
t("MeasuredNumberStr(\"1\", nil, spec)", func() MeasuredNumberStr("1", nil, spec));
t("GetFontSize(packed)", func() GetFontSize(packed));
t("GetFontSize(spec)", func() GetFontSize(spec));
t("GetFontSize({family: 'vesk, size: nil})", func() GetFontSize({family: 'vesk, size: nil}));
t("GetFontFamilySym(packed)", func() GetFontFamilySym(packed));
t("GetFontFamilySym(spec)", func() GetFontFamilySym(spec));
t("LoadFontCache()", func() LoadFontCache());
b("TextBounds, open box", func() TextBounds("two words", spec, {left: 10, top: 20, right: 10, bottom: 20}));
b("TextBounds, sized box", func() TextBounds("two words", spec, {left: 10, top: 20, right: 50, bottom: 60}));
b("TextBounds, empty string", func() TextBounds("", spec, {left: 1, top: 2, right: 0, bottom: 0}));
b("TextBounds, character 0", func() TextBounds("a" & $\u0000 & "b", spec, {left: 0, top: 0, right: 0, bottom: 0}));
b("TextBounds, returns", func() TextBounds("\n\n  \nx", {font: spec}, {left: 0, top: 5, right: 0, bottom: 0}));
t("TextBounds(nil, ...)", func() TextBounds(nil, spec, {left: 1, top: 2, right: 3, bottom: 4}).right);
t("TextBox(\"hello\", ...)", func() TextBox("hello", {font: spec, justification: 'center}, {left: 0, top: 0, right: 100, bottom: 50}));
t("TextBox(nil, ...)", func() TextBox(nil, {font: spec}, {left: 0, top: 0, right: 100, bottom: 50}));

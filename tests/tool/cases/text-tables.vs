// Text through the system's character tables and sort tables: case and mark folding, letters, the
// 8-bit system encoding, and string order. Booted, the ROM's tables fold every letter of the encoding
// and order text by its sort table once one is the default; without ROM objects the simple rules hold.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("Upcase", func() Upcase("r\u00E9\usum\u00E9\u \u00E600F800FF00DF\u"));
t("Downcase", func() Downcase("\u00C000C900CE00D500DC00C600D800DE\u"));
t("StripDiacriticals", func() StripDiacriticals("Cr\u00E8\ume br\u00FB\ul\u00E9\ue, \u00E600F8\u"));
t("Capitalize", func() Capitalize("\u00E9\ut\u00E9\u"));
t("IsAlphaNumeric of e acute", func() IsAlphaNumeric($\u00E9));
t("IsAlphaNumeric of o with stroke", func() IsAlphaNumeric($\u00F8));
t("IsAlphaNumeric of the division sign", func() IsAlphaNumeric($\u00F7));
t("StrEqual, marks and case apart", func() StrEqual("r\u00E9\usum\u00E9\u", "RESUME"));
t("StrCompare e acute and E", func() StrCompare("\u00E9\u", "E"));
t("StuffChar of e acute, then its byte", func() begin
  local b := MakeBinary(4, 'data);
  StuffChar(b, 0, $\u00E9);
  ExtractByte(b, 0);
end);
t("ExtractChar of byte 233", func() begin
  local b := MakeBinary(4, 'data);
  StuffByte(b, 1, 233);
  ExtractChar(b, 1);
end);
t("GetSortID", func() GetSortID(nil));
t("SetSortID(1)", func() SetSortID(1));
t("GetSortID", func() GetSortID(nil));
t("StrCompare straße and STRASSE", func() StrCompare("stra\u00DF\ue", "STRASSE"));
t("StrExactCompare abc and ABC", func() StrExactCompare("abc", "ABC"));
t("sorted", func() StableSort(["zebra", "\u00C9\uclair", "apple", "\u00C5\ungstr\u00F6\um", "eclair", "Zo\u00EB\u",
                               "\u0153\uuvre", "oeuvre", "10", "2", "a b", "ab", "stra\u00DF\ue", "strasse",
                               "\u014100F3\ud\u017A\u", "lodz", "\u03C9\u", "\u0436\u"], '|str<|, nil));
t("SetSortID(nil)", func() SetSortID(nil));
t("GetSortID", func() GetSortID(nil));

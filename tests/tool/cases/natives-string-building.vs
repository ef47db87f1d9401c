// Built-in string building and editing natives: each line runs one expression and prints what it
// gives or throws. t(label, fn) prints the label, then what calling fn gives: its result, or for an
// exception [name, code], with the data frame of a frame-carrying exception.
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
t("Substr(\"hello\", 1, 3)", func() Substr("hello", 1, 3));
t("Substr(\"hello\", 9, 2)", func() Substr("hello", 9, 2));
t("Substr(\"hello\", 2, 99)", func() Substr("hello", 2, 99));
t("Substr(\"hello\", -3, nil)", func() Substr("hello", -3, nil));
t("Substr('hello, 0, 1)", func() Substr('hello, 0, 1));
t("Substr(\"hello\", nil, 1)", func() Substr("hello", nil, 1));
t("StrConcat(\"ab\", \"cd\")", func() StrConcat("ab", "cd"));
t("StrConcat(\"ab\", 3)", func() StrConcat("ab", 3));
t("smart buffer abc", func() begin
  local b := SmartStart(8);
  local n := [SmartConcat(b, 0, $a), SmartConcat(b, 1, $b), SmartConcat(b, 2, $c)];
  SmartStop(b, 3);
  [n, b, Length(b)]
end);
t("SmartConcat(SmartStart(4), 0, \"0123456789\")", func() begin
  local b := SmartStart(4);
  [SmartConcat(b, 0, "0123456789"), Length(b), b]
end);
t("SmartConcat(SmartStart(4), -1, $a)", func() SmartConcat(SmartStart(4), -1, $a));
t("SmartConcat(SmartStart(4), 0, $\\u0000)", func() SmartConcat(SmartStart(4), 0, $\u0000));
t("SmartConcat(SmartStart(4), 0, 5)", func() SmartConcat(SmartStart(4), 0, 5));
t("TrimString(tab blank x return)", func() TrimString("\t x\u000D\u"));
t("TrimString(\"   \")", func() TrimString("   "));
t("StrReplace aXa x yy", func() begin local s := "aXa"; [StrReplace(s, "x", "yy", nil), s] end);
t("StrReplace count 0", func() begin local s := "aaa"; [StrReplace(s, "a", "b", 0), s] end);
t("StrReplace count 2", func() begin local s := "aaa"; [StrReplace(s, "a", "bb", 2), s] end);
t("StrReplace(\"ab\", \"abc\", \"x\", nil)", func() StrReplace("ab", "abc", "x", nil));
t("StrReplace(\"ab\", 'a, \"x\", nil)", func() StrReplace("ab", 'a, "x", nil));
t("GetChar(\"ab\", 1)", func() GetChar("ab", 1));
t("GetChar(\"ab\", 2)", func() GetChar("ab", 2));
t("GetChar(\"ab\", 3)", func() GetChar("ab", 3));
t("GetChar(\"ab\", -1)", func() GetChar("ab", -1));
t("SetChar(\"ab\", 0, $z)", func() SetChar("ab", 0, $z));
t("SetChar(\"ab\", 0, 7)", func() SetChar("ab", 0, 7));
t("SetChar(\"ab\", 2, $z)", func() SetChar("ab", 2, $z));
t("Upcase($a)", func() Upcase($a));
t("Upcase(\"caf\\u00E9\\u\") is the same object", func() begin local s := "caf\u00E9\u"; [Upcase(s) = s, StrLen(s), Ord(s[3]), s[0]] end);
t("Downcase(\"ABC\")", func() Downcase("ABC"));
t("Upcase(3)", func() Upcase(3));
t("Capitalize(\"abc\")", func() Capitalize("abc"));
t("Capitalize(\"\")", func() Capitalize(""));
t("CapitalizeWords(\"hello, world\")", func() CapitalizeWords("hello, world"));
t("StripDiacriticals(\"abc\")", func() StripDiacriticals("abc"));
t("SplitString(\"  one   two \")", func() SplitString("  one   two "));
t("SplitString(\"   \")", func() SplitString("   "));
t("SplitString non-ASCII", func() foreach w in SplitString(" caf\u00E9\u  \u263A\u ") collect [StrLen(w), Ord(w[StrLen(w) - 1])]);
t("StringFilter passOne", func() StringFilter("a   b  c", " ", 'passOne));
t("StringFilter rejectBeginning", func() StringFilter("   ab c", " ", 'rejectBeginning));
t("StringFilter passAll", func() StringFilter("a1b22c", "12", 'passAll));
t("StringFilter rejectAll", func() StringFilter("a1b22c", "12", 'rejectAll));
t("StringFilter passBeginning", func() StringFilter("ab1c2", "12", 'passBeginning));
t("StringFilter rejectOne", func() StringFilter("abc1de", "1", 'rejectOne));
t("StringFilter other", func() StringFilter("abc", "b", 'other));
t("StringFilter non-ASCII", func() begin local s := StringFilter("\u00E900E9\ux\u263A\u", "\u00E9\u", 'passOne); [StrLen(s), Ord(s[0]), s[1], Ord(s[2])] end);
t("SubstituteChars(\"abcd\", \"abc\", \"x\")", func() SubstituteChars("abcd", "abc", "x"));
t("SubstituteChars(\"abc\", \"\", \"x\")", func() begin local s := "abc"; SubstituteChars(s, "", "x") = s end);
t("SubstituteChars(\"abc\", \"b\", \"\")", func() begin local s := SubstituteChars("abc", "b", ""); [Length(s), Ord(s[1])] end);
t("SubstituteChars non-ASCII", func() begin local s := SubstituteChars("a\u00E9\u", "\u00E9\u", "\u263A\u"); Ord(s[1]) end);
t("SubstituteChars(\"abc\", \"a\", 'x)", func() SubstituteChars("abc", "a", 'x));

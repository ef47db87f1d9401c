// Built-in string parameter, number, dump and character-test natives: each line runs one expression and prints what it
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
t("ParamStr(\"^0 and ^1\", [\"X\", 5])", func() ParamStr("^0 and ^1", ["X", 5]));
t("ParamStr conditional, 0", func() ParamStr("^?0yes|no|", [0]));
t("ParamStr conditional, 'sym", func() ParamStr("^?0yes|no|", ['sym]));
t("ParamStr conditional, nil", func() ParamStr("^?0yes|no|", [nil]));
t("ParamStr conditional, \"\"", func() ParamStr("^?0yes|no|", [""]));
t("ParamStr conditional resolving its kept part", func() ParamStr("s^?0A^1|B^1|e", [nil, "Q"]));
t("ParamStr conditional without closing bars", func() ParamStr("^?0yes|no", [nil]));
t("ParamStr question without a digit", func() ParamStr("x^?ayes|no|z", [1]));
t("ParamStr(\"100^^\", [])", func() ParamStr("100^^", []));
t("ParamStr(\"a^|b\", [])", func() ParamStr("a^|b", []));
t("ParamStr(\"a|b\", [])", func() ParamStr("a|b", []));
t("ParamStr(\"a^xb^\", [])", func() ParamStr("a^xb^", []));
t("ParamStr nested parameters", func() ParamStr("^0", ["^1", "z"]));
t("ParamStr four levels deep", func() ParamStr("^0", ["^1", "^2", "^3", "w"]));
t("ParamStr of a real, a symbol, a character and a frame", func() ParamStr("^0 ^1 ^2 [^3]", [3.5, 'sym, $c, {}]));
t("ParamStr(\"^3\", [1])", func() ParamStr("^3", [1]));
t("ParamStr('x, [])", func() ParamStr('x, []));
t("NumberStr(42)", func() NumberStr(42));
t("NumberStr(-1.5)", func() NumberStr(-1.5));
t("NumberStr('foo)", func() NumberStr('foo));
t("StrHexDump(MakeBinary(3, 'b), 2)", func() StrHexDump(MakeBinary(3, 'b), 2));
t("StrHexDump(MakeBinary(3, 'b), nil)", func() StrHexDump(MakeBinary(3, 'b), nil));
t("StrHexDump(MakeBinary(3, 'b), 1)", func() StrHexDump(MakeBinary(3, 'b), 1));
t("StrHexDump(MakeBinary(3, 'b), -2)", func() StrHexDump(MakeBinary(3, 'b), -2));
t("StrHexDump(MakeBinary(0, 'b), 4)", func() StrHexDump(MakeBinary(0, 'b), 4));
t("StrHexDump(MakeBinary(1, 'b), 'x)", func() StrHexDump(MakeBinary(1, 'b), 'x));
t("StrHexDump([1], nil)", func() StrHexDump([1], nil));
t("StringFormat(\"abc\")", func() StringFormat("abc"));
t("StringFormat(3)", func() StringFormat(3));
t("IsRichString(\"abc\")", func() IsRichString("abc"));
t("IsRichString(3)", func() IsRichString(3));
t("IsInkChar($a)", func() IsInkChar($a));
t("IsInkChar($\\uF700)", func() IsInkChar($\uF700));
t("IsInkChar(\"a\")", func() IsInkChar("a"));
t("IsAlphaNumeric($7)", func() IsAlphaNumeric($7));
t("IsAlphaNumeric($-)", func() IsAlphaNumeric($-));
t("IsAlphaNumeric(7)", func() IsAlphaNumeric(7));
t("IsWhiteSpace($\\t)", func() IsWhiteSpace($\t));
t("IsWhiteSpace($\\u000D)", func() IsWhiteSpace($\u000D));
t("IsWhiteSpace($x)", func() IsWhiteSpace($x));
t("IsWhiteSpace(nil)", func() IsWhiteSpace(nil));

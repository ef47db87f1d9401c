// Built-in binary access natives: each line runs one expression and prints what it gives or throws.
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
// b(bytes) makes a binary holding the bytes; bytes(b) lists them.
DefGlobalFn('b, func(list) begin
  local bin := SetClass(Clone("\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0000"), 'data);
  SetLength(bin, Length(list));
  for i := 0 to Length(list) - 1 do StuffByte(bin, i, list[i]);
  bin;
end);
DefGlobalFn('bytes, func(bin) begin
  local out := [];
  for i := 0 to Length(bin) - 1 do AddArraySlot(out, ExtractByte(bin, i));
  out;
end);
t("ExtractByte(b([1, 2, 255]), 2)", func() ExtractByte(b([1, 2, 255]), 2));
t("ExtractByte(b([1, 2, 255]), 3)", func() ExtractByte(b([1, 2, 255]), 3));
t("ExtractByte(b([1, 2, 255]), -1)", func() ExtractByte(b([1, 2, 255]), -1));
t("ExtractByte(b([1]), 'x)", func() ExtractByte(b([1]), 'x));
t("ExtractByte([1], 0)", func() ExtractByte([1], 0));
t("ExtractWord(b([255, 254]), 0)", func() ExtractWord(b([255, 254]), 0));
t("ExtractUniChar(b([0, 65]), 0)", func() ExtractUniChar(b([0, 65]), 0));
t("ExtractChar(b([66]), 0)", func() ExtractChar(b([66]), 0));
t("ExtractLong(b([31, 255, 255, 255]), 0)", func() ExtractLong(b([31, 255, 255, 255]), 0));
t("ExtractLong(b([224, 0, 0, 0]), 0)", func() ExtractLong(b([224, 0, 0, 0]), 0));
t("ExtractLong(b([64, 0, 0, 0]), 0)", func() ExtractLong(b([64, 0, 0, 0]), 0));
t("ExtractLong(b([128, 0, 0, 0]), 0)", func() ExtractLong(b([128, 0, 0, 0]), 0));
t("ExtractXLong(b([255, 255, 255, 255]), 0)", func() ExtractXLong(b([255, 255, 255, 255]), 0));
t("ExtractXLong(b([0, 0, 0, 8]), 0)", func() ExtractXLong(b([0, 0, 0, 8]), 0));
t("ExtractLong(b([0, 0, 0]), 0)", func() ExtractLong(b([0, 0, 0]), 0));
x := b([0, 0, 0, 0, 0]);
t("StuffLong(x, 1, -1)", func() StuffLong(x, 1, -1));
t("bytes(x)", func() bytes(x));
t("StuffWord(x, 0, 65537)", func() StuffWord(x, 0, 65537));
t("bytes(x)", func() bytes(x));
t("StuffByte(x, 4, 513)", func() StuffByte(x, 4, 513));
t("StuffChar(x, 0, $A)", func() StuffChar(x, 0, $A));
t("StuffUniChar(x, 1, 258)", func() StuffUniChar(x, 1, 258));
t("bytes(x)", func() bytes(x));
t("StuffByte(x, 5, 'bad)", func() StuffByte(x, 5, 'bad));
t("StuffByte(x, 0, 'bad)", func() StuffByte(x, 0, 'bad));
t("StuffChar(x, 0, 'bad)", func() StuffChar(x, 0, 'bad));
t("StuffLong(x, 2, 1)", func() StuffLong(x, 2, 1));
t("StuffLong('sym, 0, 1)", func() StuffLong('sym, 0, 1));
s := "AB";
t("ExtractUniChar(s, 2)", func() ExtractUniChar(s, 2));
t("StuffUniChar(s, 0, $Z)", func() StuffUniChar(s, 0, $Z));
t("s", func() s);
t("ExtractByte(s, 1)", func() ExtractByte(s, 1));
t("ExtractLong(s, 0)", func() ExtractLong(s, 0));
u := "AB";
StuffUniChar(u, 0, 16384);
t("ExtractLong(u, 0)", func() ExtractLong(u, 0));
t("u after a failed read", func() [ExtractByte(u, 0), ExtractUniChar(u, 2)]);
c := b([104, 105, 0, 120]);
t("ExtractCString(c, 0)", func() ExtractCString(c, 0));
t("ExtractCString(c, 3)", func() ExtractCString(c, 3));
t("ExtractCString(c, 4)", func() ExtractCString(c, 4));
t("StuffCString(c, 1, \"ok\")", func() StuffCString(c, 1, "ok"));
t("bytes(c)", func() bytes(c));
t("StuffCString(c, 2, \"ok\")", func() StuffCString(c, 2, "ok"));
t("StuffCString(c, 9, 12)", func() StuffCString(c, 9, 12));
p := b([3, 97, 98, 99, 0]);
t("ExtractPString(p, 0)", func() ExtractPString(p, 0));
t("ExtractPString(p, 1)", func() ExtractPString(p, 1));
t("ExtractPString(p, 5)", func() ExtractPString(p, 5));
t("StuffPString(p, 0, \"xy\")", func() StuffPString(p, 0, "xy"));
t("bytes(p)", func() bytes(p));
long := b([]);
SetLength(long, 300);
DefGlobalFn('dots, func(n) begin local s := ""; for i := 1 to n do s := s & "."; s end);
t("StuffPString of 255 characters", func() begin StuffPString(long, 0, dots(255)); [ExtractByte(long, 0), ExtractByte(long, 255), ExtractByte(long, 256)] end);
t("StuffPString of 256 characters", func() StuffPString(long, 0, dots(256)));
t("ExtractBytes(b([1, 2, 3]), 1, nil, 'data)", func() bytes(ExtractBytes(b([1, 2, 3]), 1, nil, 'data)));
t("ExtractBytes(b([1, 2, 3]), 1, 1, 'data)", func() bytes(ExtractBytes(b([1, 2, 3]), 1, 1, 'data)));
t("ExtractBytes(b([1, 2, 3]), 1, 3, 'data)", func() ExtractBytes(b([1, 2, 3]), 1, 3, 'data));
t("ExtractBytes(b([1, 2, 3]), 0, 1, \"data\")", func() ExtractBytes(b([1, 2, 3]), 0, 1, "data"));
t("ExtractBytes(b([0, 72, 0, 105, 0, 0]), 0, nil, 'string)", func() ExtractBytes(b([0, 72, 0, 105, 0, 0]), 0, nil, 'string));
t("StuffCString of an odd-length string", func() begin local o := ExtractBytes(b([0, 72, 0, 105, 0]), 0, nil, 'string); StuffCString(c, 0, o); bytes(c) end);
t("StuffPString of an unterminated string", func() begin local o := ExtractBytes(b([0, 72, 0, 105]), 0, nil, 'string); StuffPString(c, 0, o); bytes(c) end);

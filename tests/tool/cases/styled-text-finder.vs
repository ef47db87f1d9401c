// The styled-text view's finder functions on external forms made in the script, with no view and no
// ROM objects: a finder frame takes them as methods made from their rows of the native table (the
// styled-text view's section, 46), as the ROM's own method frame makes them.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
made := func(row, argCount) begin
  local f := Clone(functions.Clone);
  SetLength(f, 3);
  f[1] := 46 * 4096 + row;
  f[2] := argCount;
  f
end;
finder := {FinderFindString: call made with (32, 4), FinderGetRangeText: call made with (33, 1),
           FinderGetCountCharacters: call made with (34, 0)};
form := {text: "Find the word, then find the Word again.",
         styles: [40, {family: 'vesk, face: 0, size: 10}]};
t("find word", func() finder:FinderFindString(form, "word", 0, nil));
t("its text", func() finder:FinderGetRangeText({first: 9, last: 13}));
t("characters", func() finder:FinderGetCountCharacters());
t("find it again, any case", func() finder:FinderFindString(form, "WORD", 10, nil));
t("find what is not there", func() finder:FinderFindString(form, "nothing", 0, nil));
t("a range past the end", func() finder:FinderGetRangeText({first: 30, last: 60}));
t("no form searched yet", func() {FinderGetCountCharacters: call made with (34, 0)}:FinderGetCountCharacters());

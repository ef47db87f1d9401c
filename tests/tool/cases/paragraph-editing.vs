// A paragraph opened on the display: its text and styles set and read back, a range selected and
// restyled, items inserted at the caret, the last edit undone and redone, offsets and words under
// points, and the word scanners over strings.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().message];
  Display(label & " => ");
  Print(r);
end);
// Undo and redo as a pair of stacks.
DefGlobalFn('GetUserConfig, func(key) key = 'undoRedo);
vars.para := {viewClass: 81, viewFlags: 0x1, viewBounds: RelBounds(2, 2, 120, 20), text: "one two three",
              viewFont: {family: 'vesk, face: 0, size: 10}, _parent: GetRoot()};
t("Open", func() vars.para:Open());
vars.p := vars.para;
t("GetValue text", func() GetValue(vars.p, 'text, nil));
t("SetValue text", func() SetValue(vars.p, 'text, "alpha beta gamma"));
t("GetValue again", func() GetValue(vars.p, 'text, nil));
vars.p.Select := func(s, e) SetHilite(s, e, true);
vars.p.Where := func(r) CaretRelativeToVisibleRect(r);
vars.p.Rich := func(s, n) ExtractRangeAsRichString(s, n);
t("SetHilite", func() vars.p:Select(6, 10));
t("hilites", func() begin local h := GetValue(vars.p, 'hilites, 'offset); [h[0][1], h[0][2]] end);
t("ExtractTextRange", func() vars.p:ExtractTextRange(6, 4));
t("ExtractTextRange clamped", func() vars.p:ExtractTextRange(-3, 100));
t("ChangeStylesOfRange bold", func() vars.p:ChangeStylesOfRange(6, 4, {fontParms: {face: 1}, command: 1}, true));
t("styles", func() vars.p.styles);
t("GetStylesOfRange", func() vars.p:GetStylesOfRange(4, 4, nil));
t("toggle decided by the first run", func() vars.p:ChangeStylesOfRange(0, 10, {fontParms: {face: 1}, command: 3}, true));
t("styles toggled", func() vars.p.styles);
t("SetKeyView", func() SetKeyView(vars.p, 16));
t("InsertItemsAtCaret", func() InsertItemsAtCaret({insertItems: ["delta", "epsilon"]}));
t("text after insert", func() vars.p.text);
t("undo", func() PostCommand('application, 114));
t("text after undo", func() vars.p.text);
t("styles after undo", func() vars.p.styles);
t("redo", func() PostCommand('application, 114));
t("text after redo", func() vars.p.text);
t("styles after redo", func() vars.p.styles);
t("InsertStyledText", func() InsertStyledText(vars.p, 0, 5, "ALPHA", nil));
t("text", func() vars.p.text);
t("GetRangeText", func() GetRangeText(vars.p, 6, 4));
t("PointToCharOffset", func() vars.p:PointToCharOffset(3, 8));
t("PointToWord", func() vars.p:PointToWord(3, 8));
t("ScanWordStart", func() ScanWordStart("ab cd ef", 4, 0));
t("ScanWordEnd", func() ScanWordEnd("ab cd ef", 4, 8));
t("ScanNextWord", func() ScanNextWord("ab cd ef", 2, 8));
t("ScanNextWord none", func() ScanNextWord("ab   ", 2, 5));
t("ScanPrevWordEnd", func() ScanPrevWordEnd("ab cd ef", 6, 0));
t("ScanPrevWordEnd none", func() ScanPrevWordEnd("   ab", 2, 0));
t("ScanWordEnd out of range", func() ScanWordEnd("ab", 50, -4));
t("SetValue styles", func() SetValue(vars.p, 'styles, [5, {family: 'vesk, face: 1, size: 12}, 25,
                                                        {family: 'vesk, face: 0, size: 10}]));
t("GetValue styles", func() GetValue(vars.p, 'styles, nil));
t("StyleArrayContainsInk", func() StyleArrayContainsInk(vars.p.styles));
t("CaretRelativeToVisibleRect", func() vars.p:Where(RelBounds(0, 0, 200, 200)));
t("caret below", func() vars.p:Where(RelBounds(0, 0, 200, 3)));
t("ExtractRangeAsRichString", func() vars.p:Rich(0, 5));
t("SetValue empty", func() SetValue(vars.p, 'text, ""));
t("GetValue empty", func() GetValue(vars.p, 'text, nil));
t("no key view", func() begin SetKeyView(nil, 0); InsertItemsAtCaret({insertItems: "x"}) end);
// The screen at the end: a paragraph too long for its view (an ellipsis ends its last line) with a
// hilited word.
t("SetValue last", func() SetValue(vars.p, 'text, "The paragraph ends\nhere and then\ngoes on"));
t("hilite last", func() vars.p:Select(4, 13));

// The ink natives in the command-line program, which starts no ink codec (the notebook application's
// toolbox does): strokes cannot be compressed and say why, while ink words made by a script are read,
// split only when they hold ink, found in paragraph text and converted only when they are ink.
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
vars.b := {class: 'strokeBundle, strokes: [], bounds: nil};
t("CompressStrokes of no strokes", func() CompressStrokes(vars.b));
// A script-made ink word: 4 bytes of data, then the trailer of width 72, ascent 25, descent 7,
// pen 2, x-height 8 and scale 1.5.
vars.w := MakeBinary(12, 'inkWord);
StuffLong(vars.w, 4, (72 << 22) + (25 << 12) + (7 << 2) + 1);
StuffLong(vars.w, 8, (8 << 22) + (0x180 << 6));
t("GetInkWordInfo", func() GetInkWordInfo(vars.w));
t("GetInkWordInfo of a short binary", func() GetInkWordInfo(MakeBinary(5, 'inkWord)).origWidth);
t("NextInkIndex", func() NextInkIndex({text: "no ink here"}, nil));
t("ParaContainsInk", func() ParaContainsInk({text: "none"}));
t("PolyContainsInk", func() PolyContainsInk({ink: vars.w}));
t("InkConvert of text", func() InkConvert("ink", 'ink2));
t("InkConvert to its own class", func() Length(InkConvert(vars.w, 'inkWord)));
t("SplitInkAt of a form without ink", func() SplitInkAt({viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}, 3, 1));
t("SplitInkAt with a bad x", func() SplitInkAt({}, "x", 1));
t("MergeInk of forms without ink words", func() MergeInk({ink: nil}, {ink: nil}));
t("NumInkWordsInRange", func() NumInkWordsInRange("abc", 0, nil));

// Re-recognition from scripts: text and styles without ink words come back as the very frame; a
// styles array of fewer than two elements, or none, leaves the frame as it is; the paragraph and
// polygon functions want an open view ("nil view"); an item that is neither a stroke bundle nor ink
// gives nil.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().message];
  Display(label & " => ");
  Print(r);
end);
t("same frame", func() begin
  local plain := {text: "Hello world",
                  styles: [5, {family: 'vesk, face: 0, size: 10}, 6, {family: 'vesk, face: 1, size: 10}]};
  RecognizeTextInStyles(plain, nil) = plain
end);
t("same frame with a font", func() begin
  local plain := {text: "Hello", styles: [5, {family: 'vesk, face: 0, size: 10}]};
  RecognizeTextInStyles(plain, {family: 'vesk, face: 0, size: 12}) = plain
end);
t("no styles", func() begin local bare := {text: "abc", styles: nil}; RecognizeTextInStyles(bare, nil) = bare end);
t("one element", func() begin local short := {text: "abc", styles: [3]}; RecognizeTextInStyles(short, nil) = short end);
t("RecognizePara {}", func() RecognizePara({}, 0, 1, nil, nil));
t("RecognizePoly {}", func() RecognizePoly({}, nil, nil));
t("Recognize of a number", func() Recognize([3], nil, nil));
t("Recognize of nothing", func() Recognize([], nil, true));
t("RecognizeInkWord of a string", func() RecognizeInkWord("abc"));

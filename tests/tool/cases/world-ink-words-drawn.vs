// Ink words in the booted world, as the screen shows them: one handwritten word (a peak, a box and a
// bar, written in this case with the user's pen of 2) compressed to ink words at the ink-word scalings
// 50, 100 and 150 %, each standing between text in a paragraph that keeps its ink; below them the same
// strokes as an ink view at their own size with the user's pen, and as an ink shape drawn onto a
// rectangle twice the size it was written in.
strokes := [[40, 10, 10, 14, 40, 18], [20, 24, 40, 24, 40, 34, 20, 34, 20, 24], [10, 42, 40, 42]];
userConfiguration.userPenSize := 2;
words := [];
foreach percent in [50, 100, 150] do begin
  userConfiguration.inkWordScaling := percent;
  AddArraySlot(words, CompressStrokes(MakeStrokeBundle(strokes, 0)).ink);
end;
foreach w in words do begin
  info := GetInkWordInfo(w);
  Print([info.scale, info.curFontSize, info.curWidth, info.curHeight]);
end;
// A paragraph that allows anything keeps its ink words instead of recognizing them.
font := {family: 'vesk, face: 0, size: 10};
top := 20;
foreach w in words do begin
  v := AddView(GetRoot(), {viewClass: 81, viewFlags: 0x1FFFE01, viewFont: font,
                           text: "ab \uF701\u cd", styles: [3, font, 1, w, 3, font],
                           viewBounds: {left: 20, top: top, right: 200, bottom: top + 70}});
  Print([NextInkIndex(v, nil), GetInkAt(v, 3).viewBounds]);
  top := top + 80;
end;
form := CompressStrokesToInk(MakeStrokeBundle(strokes, 0));
Print([ClassOf(form.ink), form.viewBounds, form.viewFormat]);
form.viewBounds := {left: 20, top: 270, right: 70, bottom: 310};
AddView(GetRoot(), form);
// The ink shape, drawn by a view right of the ink view: the ink's area from (0, 0) onto bounds twice its
// size, in the view's own coordinates.
shape := {class: 'ink, data: form.ink, originalBounds: {left: 0, top: 0, right: 50, bottom: 40},
          bounds: {left: 10, top: 10, right: 110, bottom: 90}};
AddView(GetRoot(), {viewClass: 74, viewFlags: 1,
                    viewBounds: {left: 90, top: 260, right: 300, bottom: 360},
                    viewDrawScript: func() :DrawShape(shape, nil)});

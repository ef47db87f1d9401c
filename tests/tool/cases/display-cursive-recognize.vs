// Cursive words recognized again from their strokes, as re-recognition does: with the user's letter
// set switched to cursive letters (1), which turns the cursive recognizer 'XRWR' on, the strokes of
// three held-out words (display-cursive-words-strokes.vs: per stroke its ticks, then x and y in
// eighths of a pixel) are made into stroke bundles (points y first) and handed to `Recognize`, which
// gives them to the controller at once in an area made from the configuration: each word comes back
// in the correction info with its answers, first the word written, and no stroke is left as ink; all
// the strokes together give the three words in order.
userConfiguration.letterSetSelection := 1;
ReadCursiveOptions();
Print(["word recognizer", userConfiguration.currentwordrecognizer]);
// The strokes of each word: a new word starts where a stroke begins right of the word's end by more
// than 12 pixels, or ends left of the word's start (a new line).
vars.words := [];
vars.lastRight := nil;
vars.wordLeft := nil;
foreach r in cursiveStrokes do begin
  local points := [];
  local left := nil;
  local right := nil;
  for k := 2 to Length(r) - 1 by 2 do begin
    AddArraySlot(points, r[k + 1]);
    AddArraySlot(points, r[k]);
    if left = nil or r[k] < left then left := r[k];
    if right = nil or r[k] > right then right := r[k];
  end;
  if vars.lastRight = nil or left > vars.lastRight + 96 or right < vars.wordLeft then begin
    AddArraySlot(vars.words, []);
    vars.lastRight := nil;
    vars.wordLeft := left;
  end;
  AddArraySlot(vars.words[Length(vars.words) - 1], points);
  vars.lastRight := if vars.lastRight = nil or right > vars.lastRight then right else vars.lastRight;
end;
Print(["words", Length(vars.words), "strokes", foreach w in vars.words collect Length(w)]);
vars.config := {inputmask: 0x1000, letterSpaceCursiveOption: 4};
vars.bundles := foreach w in vars.words collect MakeStrokeBundle(w, 2);
vars.show := func(info) if info then begin
  foreach entry in info.info collect if entry.words then
    foreach w in entry.words collect w.word
end;
one := Recognize(vars.bundles, vars.config, nil);
Print(call vars.show with (one));
together := Recognize(vars.bundles, vars.config, true);
Print(call vars.show with (together));

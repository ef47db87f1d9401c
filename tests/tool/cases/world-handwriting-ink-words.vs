// The printed sentence of world-handwriting-printed written into the notepad with text and shape
// recognition off and ink words on (its recognition configuration asks for `doInkWordRecognition`):
// the ink grouper's groups become ink words, which the notepad puts in paragraphs where they were
// written: each line's ink words follow one another into one paragraph. A word's strokes expire one by one while the next ones are written and wait in the grouper
// until it finds the word's end, so most words are one ink word each. The paragraphs take the notepad's configuration, so what is written over them becomes ink
// words too: nothing becomes text and no stroke stays plain ink. Each view the notepad holds is
// printed, a paragraph with the number of its ink words and the characters it holds besides them, and
// the screen is shown.
GetRoot():ChildViewFrames()[0].recConfig := {allowTextRecognition: nil, allowShapeRecognition: nil,
                                             doInkWordRecognition: true};
PurgeAreaCache();
ActivateTestAgent("*", nil);
journal := TestReadDataFile("world-handwriting-printed.journal", -1, nil);
Print(["journal bytes", Length(journal)]);
Print(["replay", JournalReplayStrokes(journal, 0, 0, nil)]);
AddDelayedCall(func() begin
  Print(["replay busy", JournalReplayBusy()]);
  foreach v in GetRoot():ChildViewFrames()[0]:ChildViewFrames() do
    if v.text then begin
      local inkWords := 0;
      local others := "";
      for i := 0 to StrLen(v.text) - 1 do
        if Ord(v.text[i]) = 0xF701 then inkWords := inkWords + 1
        else if v.text[i] <> $  then others := others & v.text[i];
      Print([v.viewClass, v.viewBounds, "ink words", inkWords, "other characters", others]);
    end else Print([v.viewClass, v.viewBounds, if v.ink then ClassOf(v.ink)]);
  ScreenSnapshot(snapshot);
end, [], 60000);

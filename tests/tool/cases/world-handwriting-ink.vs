// The printed sentence of world-handwriting-printed written into the notepad with recognition off (its
// recognition configuration asks for neither text nor shapes): every piece of the writing stays ink,
// in views of a word or a piece of one each as the ink grouper breaks the writing (a word's strokes
// wait for it while the writer goes on), and no text is made.
GetRoot():ChildViewFrames()[0].recConfig := {allowTextRecognition: nil, allowShapeRecognition: nil};
PurgeAreaCache();
written := "";
ActivateTestAgent("*", nil);
journal := TestReadDataFile("world-handwriting-printed.journal", -1, nil);
Print(["journal bytes", Length(journal)]);
Print(["replay", JournalReplayStrokes(journal, 0, 0, nil)]);
AddDelayedCall(func() begin
  Print(["replay busy", JournalReplayBusy()]);
  local texts := [];
  foreach v in GetRoot():ChildViewFrames()[0]:ChildViewFrames() do begin
    Print([v.viewClass, v.viewBounds, v.text, if v.ink then ClassOf(v.ink), if v.points then ClassOf(v.points)]);
    if v.text then AddArraySlot(texts, v.text);
  end;
  local read := "";
  foreach t in texts do read := if StrLen(read) = 0 then t else read & " " & t;
  Print(["written", written, "read", read, StrEqual(read, written)]);
  ScreenSnapshot(snapshot);
end, [], 60000);

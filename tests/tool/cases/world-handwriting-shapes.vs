// A word, then a circle and a triangle below it, written into the notepad of the booted world (the
// journal is written by tools/handwriting). The word becomes text; the shape recognizer reads each
// figure, which the arbiter gives it over the word recognizer, and the notepad shows each as a clean
// shape view of its own (a polygon view whose points are the shape's), no ink left behind.
written := "commends";
ActivateTestAgent("*", nil);
journal := TestReadDataFile("world-handwriting-shapes.journal", -1, nil);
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

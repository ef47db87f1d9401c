// Printed words written into the notepad of the booted world: a held-out writer of the print corpus
// prints a sentence of five held-out words (the journal is written by tools/handwriting). The strokes
// go through the tablet, the inker and the notepad's areas to the shape and word recognizers; the arbiter
// gives each word to the print recognizer, and the notepad puts its text in a paragraph where it was
// written, words of one line in one paragraph. What the notepad holds is printed with the text it reads,
// against the sentence written, and the screen is shown.
written := "Resolve catcalls Mortgages hobnob Eyelash";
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

// Digits and a date written into the notepad of the booted world by a held-out writer of the print
// corpus (tools/handwriting writes the journal): both become text on one line of a paragraph.
written := "2048 12/19/96";
ActivateTestAgent("*", nil);
journal := TestReadDataFile("world-handwriting-numbers.journal", -1, nil);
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

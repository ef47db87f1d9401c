// Three words written into the notepad of the booted world, then a scrub over the first as the notepad
// shows it (the journal is written by tools/handwriting): the scrub gesture removes that word from its
// paragraph, and the rest stays.
written := "chins Distant";
ActivateTestAgent("*", nil);
journal := TestReadDataFile("world-handwriting-scrub.journal", -1, nil);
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

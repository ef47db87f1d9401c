// Correcting a handwritten word in the notepad of the booted world: digits and a date are written as in
// world-handwriting-numbers, then a double tap on the first word opens the correction pop-up below it,
// which lists the word's guesses best first, and a tap on the third guess puts it in the word's place
// (the journal is written by tools/handwriting). The word's record in the correction info follows: the
// chosen guess comes first, over the word's new range. The screen is shown with the pop-up open and
// after the choice.
ActivateTestAgent("*", nil);
journal := TestReadDataFile("world-handwriting-correct.journal", -1, nil);
Print(["journal bytes", Length(journal)]);
Print(["replay", JournalReplayStrokes(journal, 0, 0, nil)]);
report := func(path) begin
  local notepad := GetRoot():ChildViewFrames()[0];
  foreach v in notepad:ChildViewFrames() do Print([v.viewClass, v.text]);
  foreach e in correctInfo.info do
    Print(["word info", e.start, e.stop, foreach w in e.words collect w.word]);
  ScreenSnapshot(path);
end;
AddDelayedCall(func() begin
  Print("the pop-up");
  call report with (snapshot1);
end, [], 17500);
AddDelayedCall(func() begin
  Print(["replay busy", JournalReplayBusy()]);
  call report with (snapshot2);
end, [], 30000);

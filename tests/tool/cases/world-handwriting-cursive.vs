// Cursive words written into the notepad of the booted world: the user's letter set selection is
// switched to cursive letters (1), which turns the cursive recognizer 'XRWR' on in place of the print
// recognizer, and five held-out words (drawn from the small word list and written in the cursive
// glyphs by the cursive prototype tool's trace mode with a seed of their own; the journal is written
// by tools/handwriting) are replayed through the tablet. The strokes go through the inker and the
// notepad's area to the strokes-to-xrs and xrs-to-word domains; the arbiter gives each word unit to
// the cursive recognizer, and the notepad puts its text in a paragraph where it was written, words of
// one line in one paragraph. What the notepad holds is printed against the words written, and the
// screen is shown.
written := "fascist durability fluffs invincible hereafter";
userConfiguration.letterSetSelection := 1;
ReadCursiveOptions();
Print(["word recognizer", userConfiguration.currentwordrecognizer]);
ActivateTestAgent("*", nil);
journal := TestReadDataFile("world-handwriting-cursive.journal", -1, nil);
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
end, [], 75000);

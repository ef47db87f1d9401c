// The user's configuration chooses the word recognizer of the booted world: at start-up its letter set
// selection is 2 (printed letters), which makes the print recognizer 'WREC' the one word recognizer on.
// Selection 1 (cursive) read again switches to the cursive recognizer 'XRWR', which this world does not
// install yet: no word recognizer is then on, and the digits and date of world-handwriting-numbers,
// written into the notepad, are read by the shape recognizer alone, a shape view a stroke. Selection 2
// read again turns the print recognizer back on, and the same writing becomes text.
options := func() [userConfiguration.letterSetSelection, userConfiguration.currentwordrecognizer,
                   userConfiguration.lineAtATime];
contents := func(path) begin
  foreach v in GetRoot():ChildViewFrames()[0]:ChildViewFrames() do
    Print([v.viewClass, v.text, if v.ink then ClassOf(v.ink), if v.points then ClassOf(v.points)]);
  ScreenSnapshot(path);
end;
Print(["at start-up", call options with (), "print recognizer on", UseWRec("WREC")]);
userConfiguration.letterSetSelection := 1;
ReadCursiveOptions();
Print(["cursive chosen", call options with ()]);
ActivateTestAgent("*", nil);
journal := TestReadDataFile("world-handwriting-numbers.journal", -1, nil);
Print(["replay", JournalReplayStrokes(journal, 0, 0, nil)]);
AddDelayedCall(func() begin
  call contents with (snapshot1);
  userConfiguration.letterSetSelection := 2;
  ReadCursiveOptions();
  Print(["printed chosen", call options with ()]);
  foreach v in GetRoot():ChildViewFrames()[0]:ChildViewFrames() do v:Close();
  Print(["replay", JournalReplayStrokes(journal, 0, 0, nil)]);
end, [], 25000);
AddDelayedCall(func() call contents with (snapshot2), [], 50000);

// The user's configuration chooses the word recognizer of the booted world: at start-up its letter set
// selection is 2 (printed letters), which makes the print recognizer 'WREC' the one word recognizer on,
// and the print recognizer cuts joined letters apart where the processor is fast enough (fragmentation
// `default`, from the ROM's default user configuration).
// Selection 1 (cursive) read again switches to the cursive recognizer 'XRWR', which the world installs
// beside it (asking for it answers true only when it is installed and on). Selection 2 read again turns
// the print recognizer back on, and the digits and date of world-handwriting-numbers, written into the
// notepad, become text.
options := func() [userConfiguration.letterSetSelection, userConfiguration.currentwordrecognizer,
                   userConfiguration.lineAtATime, userConfiguration.doFragmentation];
Print(["at start-up", call options with (), "print recognizer on", UseWRec("WREC")]);
userConfiguration.letterSetSelection := 1;
ReadCursiveOptions();
Print(["cursive chosen", call options with (), "cursive recognizer on", UseWRec("XRWR")]);
userConfiguration.letterSetSelection := 2;
ReadCursiveOptions();
Print(["printed chosen", call options with (), "print recognizer on", UseWRec("WREC")]);
ActivateTestAgent("*", nil);
journal := TestReadDataFile("world-handwriting-numbers.journal", -1, nil);
Print(["replay", JournalReplayStrokes(journal, 0, 0, nil)]);
AddDelayedCall(func() begin
  foreach v in GetRoot():ChildViewFrames()[0]:ChildViewFrames() do
    Print([v.viewClass, v.text, if v.ink then ClassOf(v.ink), if v.points then ClassOf(v.points)]);
  ScreenSnapshot(snapshot);
end, [], 25000);

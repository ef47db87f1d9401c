// The notebook trial: handwriting replayed into the tablet of the booted world from a stroke-journal file
// (made by tools/cursive-words/notebook_journal.py from the Hershey cursive glyphs), with the keyboard
// connected so that the caret shows. A tap in the notepad's empty space puts the caret there; the words
// "hello" and "world", written below it, are inked as they are written and become ink in the notepad once
// the writing pauses, in views of one or more letters each as the ink grouper spaces them; a tap further
// down moves the caret; the pen pressed and held on "world" and then drawn across it selects that word
// (every piece of its ink); a double tap on "hello" sends the piece under the pen to be recognized again:
// it comes to the front of the notepad's views, the caret goes, and since the print recognizer reads no
// word in it, it stays ink. The screen is shown after each step (and once while "world" is being written),
// and what the notepad holds is printed with it.
KeyboardConnect(true);
// The notepad keeps handwriting as ink: its recognition configuration asks for no text, so the trial
// does not depend on what the word recognizers make of the Hershey hand.
GetRoot():ChildViewFrames()[0].recConfig := {allowTextRecognition: nil, allowShapeRecognition: nil};
PurgeAreaCache();
// The test agent runs the replay: with a local manager it feeds the tablet every 50 milliseconds, and
// it reads the journal file.
ActivateTestAgent("*", nil);
journal := TestReadDataFile("world-notebook-trial.journal", -1, nil);
Print(["journal bytes", Length(journal)]);
Print(["replay", JournalReplayStrokes(journal, 0, 0, nil)]);
// The replay begins five seconds from now; its steps follow ten seconds apart.
step := func(number, path) begin
  local notepad := GetRoot():ChildViewFrames()[0];
  local caret := GetCaretInfo();
  Print(["step", number, "caret", if caret then caret.info else nil]);
  foreach v in notepad:ChildViewFrames() do
    Print([v.viewClass, v.viewBounds, if v.ink then ClassOf(v.ink) else nil, if v.hilites then "selected"]);
  ScreenSnapshot(path);
end;
AddDelayedCall(step, [1, snapshot1], 12000);
AddDelayedCall(step, [2, snapshot2], 24500);
AddDelayedCall(step, [3, snapshot3], 30000);
AddDelayedCall(step, [4, snapshot4], 34000);
AddDelayedCall(step, [5, snapshot5], 44000);
AddDelayedCall(step, [6, snapshot6], 54000);
AddDelayedCall(func() begin
  call step with (7, snapshot7);
  Print(["replay busy", JournalReplayBusy()]);
end, [], 64000);
// The notepad keeps the writing as ink: each ink view's ink expands to its strokes again, whose bounds
// are the view's, and converts to an ink word whose measures come from those strokes.
AddDelayedCall(func() begin
  foreach v in GetRoot():ChildViewFrames()[0]:ChildViewFrames() do
    if v.ink then begin
      local strokes := ExpandInk(v, 0).strokes;
      local word := InkConvert(v.ink, 'inkWord);
      local info := GetInkWordInfo(word);
      Print(["ink", ClassOf(v.ink), PolyContainsInk(v), Length(strokes),
             CalcInkBounds({ink: v.ink, viewBounds: v.viewBounds}), ClassOf(word),
             info.origWidth, info.origAscent + info.origDescent, info.origPenSize]);
    end;
end, [], 65000);

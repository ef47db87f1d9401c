// The notebook trial: handwriting replayed into the tablet of the booted world from a stroke-journal file
// (made by tools/cursive-words/notebook_journal.py from the Hershey cursive glyphs), with the keyboard
// connected so that the caret shows. A tap in the notepad's empty space puts the caret there; the words
// "hello" and "world", written below it, are inked as they are written and become ink in the notepad once
// the writing pauses, each word in one view, since the ink grouper keeps a word's strokes together while
// it is written; a tap further down moves the caret; the pen pressed and held on "world" and then drawn
// across it selects that word (its ink); a double tap on "hello" sends its ink to be recognized again:
// the print recognizer, cutting the hand's joined letters apart, reads "he&o" in it, and that text takes
// the ink's place (at its top, ending at its right edge) with the caret after it, while "world" stays
// ink. The screen is shown after each step (and once while "world" is being written),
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
// Then the notebook's book and its styled-text page. A small guide is made available, and its icon is
// shown as the extras drawer holds it (its text in a frame, the icon's application opening the icon's
// book when tapped); a tap on the icon opens the book at its first page with the table of contents over
// it, and a tap on the third topic turns the book to that topic's page and closes the table of contents.
// The book is then closed and a styled-text page opened over the notepad: a tap in "gamma" puts the caret
// there, and a scrub over "beta" deletes that word.
report := func(number, path) begin
  local reader := GetRoot().ferrowick;
  local caret := GetCaretInfo();
  Print(["step", number, "reading", reader.isbn,
         if reader.readerContext then reader.readerContext.CuPage.pageNumbers,
         if reader.readerContext then
           foreach v in reader.readerContext.CuPage.contentArea:ChildViewFrames() collect v.text,
         "contents", if vars.trialSlip then vars.trialSlip.viewCObject <> nil,
         "page", if vars.trialPage then vars.trialPage:Externalize().text,
         if vars.trialPage then vars.trialPage:GetHiliteRange()]);
  ScreenSnapshot(path);
end;
AddDelayedCall(func() begin
  local texts := ["Welcome to the guide.", "Writing on the page.", "Reading a book.", "Looking things up."];
  local contents := foreach t in texts collect {data: t, name: t};
  local pages := foreach item in contents collect
    {blocks: [{item: item, bounds: [20, 40, 220, 90]}], template: {flags: 0}};
  local book := {isbn: "1-55555-640-2", title: "Notebook Guide", version: 2, contents: contents,
                 browsers: [{list: [{level: 1, name: "Welcome", item: contents[0]},
                                    {level: 1, name: "Writing", item: contents[1]},
                                    {level: 1, name: "Reading", item: contents[2]},
                                    {level: 1, name: "Looking up", item: contents[3]}]}],
                 rendering: [{pages: pages, PageSize: {left: 0, top: 0, right: 240, bottom: 200},
                              contents: [[1, 2, 3, 4]]}]};
  BookAvailable({Book: book}, 7);
  local icons := GetRoot().ExtrasDrawer.icons;
  local icon := icons[Length(icons) - 1];
  Print(["icon", icon.app, icon.text, icon.isbn, icon.type]);
  local iconView := BuildContext({viewClass: 74, viewFlags: 0x0E01, viewFormat: 0x151,
                                  viewBounds: {left: 230, top: 430, right: 310, bottom: 470},
                                  viewClickScript: func(unit) begin
                                    local reader := GetRoot().(icon.app);
                                    local context := reader:OpenBook(icon.isbn,
                                      {left: 40, top: 130, right: 280, bottom: 340});
                                    vars.trialSlip := reader:OpenOutline(context,
                                      reader.library.(Intern(icon.isbn)).Book.browsers);
                                    true
                                  end,
                                  viewChildren: [{viewClass: 81, viewFlags: 0x1, text: icon.text,
                                                  viewFont: {family: 'vesk, face: 0, size: 10},
                                                  viewBounds: {left: 4, top: 12, right: 76, bottom: 28}}]});
  iconView:Open();
  iconView:Dirty();
end, [], 64500);
AddDelayedCall(report, [8, snapshot8], 74000);
AddDelayedCall(func() begin
  call report with (9, snapshot9);
  GetRoot().ferrowick:Close();
  vars.trialPage := BuildContext({_proto: @3202, viewClass: 108, viewFlags: 0x1A01,
                                  viewBounds: {left: 20, top: 360, right: 300, bottom: 420}});
  vars.trialPage:Open();
  vars.trialPage:Internalize({text: "alpha beta gamma delta", styles: [22, {family: 'vesk, face: 0, size: 12}]});
end, [], 84000);
AddDelayedCall(report, [10, snapshot10], 94000);
AddDelayedCall(func() begin
  call report with (11, snapshot11);
  Print(["replay busy", JournalReplayBusy()]);
end, [], 104000);

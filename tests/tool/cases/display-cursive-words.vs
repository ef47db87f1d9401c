// Cursive words written into an edit view of the display, through the stroke journal: the user's
// letter set selection is switched to cursive letters (1), which turns the cursive recognizer 'XRWR'
// on, and an edit view over the screen takes text (and shapes, as the notepad does). The stroke records
// of three held-out words (display-cursive-words-strokes.vs, written by tools/handwriting from the
// cursive trace mode's traces; the display runs no task world that could read a file) are made into a
// journal here, byte by byte, and replayed: the replay plays on the simulated clock while the display
// idles, the strokes reach the view's area, the strokes-to-xrs and xrs-to-word domains group and read
// them, the arbiter gives each word to the cursive recognizer, and the view puts the words in
// paragraphs where they were written. The words are read back from the view and the screen, drawn
// again, is shown.
userConfiguration.letterSetSelection := 1;
ReadCursiveOptions();
Print(["word recognizer", userConfiguration.currentwordrecognizer]);
// A version-2 journal of stroke records [start tick, end tick, x, y, ...] (eighths of a pixel):
// a 24-byte header (version 2, the record count, 80 samples a second), then per record its length
// (16 + 12 n), n, the ticks, and per sample x and y as 16.16 pixels, the pen flags 3 and a zero word.
vars.journalFrom := func(records) begin
  local size := 24;
  foreach r in records do size := size + 16 + 12 * ((Length(r) - 2) div 2);
  local b := MakeBinary(size, 'journal);
  for i := 0 to 23 do StuffByte(b, i, 0);
  StuffWord(b, 2, 2);
  StuffWord(b, 4, Length(records));
  StuffWord(b, 6, 80);
  local at := 24;
  foreach r in records do begin
    local n := (Length(r) - 2) div 2;
    StuffLong(b, at, 16 + 12 * n);
    StuffLong(b, at + 4, n);
    StuffLong(b, at + 8, r[0]);
    StuffLong(b, at + 12, r[1]);
    for k := 0 to n - 1 do begin
      local s := at + 16 + 12 * k;
      StuffLong(b, s, r[2 + 2 * k] * 8192);
      StuffLong(b, s + 4, r[3 + 2 * k] * 8192);
      StuffWord(b, s + 8, 3);
      StuffWord(b, s + 10, 0);
    end;
    at := at + 16 + 12 * n;
  end;
  b
end;
vars.e := {viewClass: 77, viewFlags: 0x1FA01, viewFormat: 0x151,
           viewBounds: {left: 2, top: 2, right: 318, bottom: 478}, _parent: GetRoot(),
           editAddWordScript: func(form, box) begin
             // A paragraph started by a word widens with its text, as the notepad's do.
             form.textFlags := 4;
             form
           end};
vars.e:Open();
RefreshViews();
journal := call vars.journalFrom with (cursiveStrokes);
Print(["journal bytes", Length(journal), "strokes", Length(cursiveStrokes)]);
Print(["replay", JournalReplayStrokes(journal, 0, 0, nil)]);
IdleStrokes();
FinishRecognizing();
Print(["replay busy", JournalReplayBusy()]);
texts := [];
foreach v in vars.e:ChildViewFrames() do begin
  Print([v.viewClass, v.viewBounds, v.text, if v.ink then ClassOf(v.ink)]);
  if v.text then AddArraySlot(texts, v.text);
end;
written := "";
foreach w in cursiveWords do written := if StrLen(written) = 0 then w else written & " " & w;
read := "";
foreach t in texts do read := if StrLen(read) = 0 then t else read & " " & t;
Print(["written", written, "read", read, StrEqual(read, written)]);
RefreshViews();
ScreenSnapshot(snapshot);

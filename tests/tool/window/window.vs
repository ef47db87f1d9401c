// The window tests' world, set up by a delayed call once the booted world has drawn itself: a framed
// box whose click script says so, and a key view that gathers the characters typed and prints them
// when Return comes; then the screen's snapshot, which the window must equal. A case that names
// inkSnapshotPath also has the notepad watched for ink, one that names watchShapes for a shape, one that
// names watchText has the notepad's text watched, and one that names watchCursive also writes cursive
// letters.
vars.typed := "";
AddDelayedCall(func() begin
  box := {viewClass: 74, viewFlags: 0x0E01, viewFormat: 0x151, viewBounds: RelBounds(40, 40, 100, 60),
          _parent: GetRoot(), viewClickScript: func(unit) begin Print("tapped"); true end};
  box:Open();
  vars.keys := {viewClass: 74, viewFlags: 0x1201, viewBounds: RelBounds(40, 120, 100, 20), _parent: GetRoot(),
                viewKeyDownScript: func(c, k) begin
                  if Ord(c) = 13 then Print(vars.typed) else if Ord(c) <> 0 then vars.typed := vars.typed & c;
                  true
                end};
  vars.keys:Open();
  SetKeyView(vars.keys, 0);
  RefreshViews();
  if GlobalVarExists('watchCursive) then begin
    // Cursive letters (letter set selection 1) turn the cursive recognizer on in place of the print one.
    userConfiguration.letterSetSelection := 1;
    ReadCursiveOptions();
  end;
  if GlobalVarExists('watchText) or GlobalVarExists('watchCursive) then begin
    vars.textRead := "";
    AddDelayedCall(vars.watchText, [], 250);
  end;
  ScreenSnapshot(snapshotPath);
  Print("ready");
  if GlobalVarExists('inkSnapshotPath) then begin
    // The print recognizer reads the drawn stroke as a letter: with the notepad recognizing neither
    // text nor shapes, no recognizer takes it.
    GetRoot():ChildViewFrames()[0].recConfig := {allowTextRecognition: nil, allowShapeRecognition: nil};
    AddDelayedCall(vars.watchInk, [], 250);
  end;
  if GlobalVarExists('watchShapes) then AddDelayedCall(vars.watchShape, [], 250);
end, [], 1000);

// Once the notepad holds an ink view (a stroke that no recognizer took, after pen-up), the screen's
// snapshot goes to inkSnapshotPath and "inked" is printed.
vars.watchInk := func() begin
  local notepad := GetRoot():ChildViewFrames()[0];
  local inked := nil;
  foreach v in notepad:ChildViewFrames() do
    if v.ink then inked := true;
  if inked then begin
    notepad:Dirty();
    RefreshViews();
    ScreenSnapshot(inkSnapshotPath);
    Print("inked");
  end else
    AddDelayedCall(vars.watchInk, [], 250);
end;

// Once the notepad holds a shape view (a figure that the shape recognizer read, after pen-up), its
// kind and number of points are printed, the screen's snapshot goes to snapshotPath again and
// "shaped" is printed.
vars.watchShape := func() begin
  local notepad := GetRoot():ChildViewFrames()[0];
  local shape := nil;
  foreach v in notepad:ChildViewFrames() do
    if v.points then shape := v.points;
  if shape then begin
    Print("shape " & NumberStr(ExtractWord(shape, 0)) & " " & NumberStr(ExtractWord(shape, 2)));
    RefreshViews();
    ScreenSnapshot(snapshotPath);
    Print("shaped");
  end else
    AddDelayedCall(vars.watchShape, [], 250);
end;


// Whenever the text of the notepad's views changes, it is printed after "read", the views' texts
// joined by spaces.
vars.watchText := func() begin
  local read := "";
  foreach v in GetRoot():ChildViewFrames()[0]:ChildViewFrames() do
    if v.text then read := if StrLen(read) = 0 then v.text else read & " " & v.text;
  if not StrEqual(read, vars.textRead) then Print("read " & read);
  vars.textRead := read;
  AddDelayedCall(vars.watchText, [], 250);
end;

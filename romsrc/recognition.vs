// Recognition configuration frames. A view's configuration is prepared as a clone of
// `protorecconfig` whose `_proto` is the view's own configuration and whose `_parent` is the user's
// configuration, so that the do* preferences the user set are found through `_parent`. The slot
// values below are this system's choice: each frame holds the slots the configuration builder reads.

// The prototype of every prepared configuration frame: nothing of its own.
protorecconfig := {};

// A view that allows no recognition.
rcnorecog := {allowTextRecognition: nil, allowShapeRecognition: nil};

// A view that allows everything: text and shapes are allowed, and whether they are done is the
// user's preference (found through `_parent`).
rcprefsconfig := {allowTextRecognition: true, allowShapeRecognition: true};

// Re-recognition of ink as text: words, letters, numbers and punctuation.
rcrerecognizeconfig := {allowTextRecognition: true, doTextRecognition: true, wordsCursiveOption: true,
                        lettersCursiveOption: true, numbersCursiveOption: true,
                        punctuationcursiveoption: true};

// The same for a view that takes single letters.
rcsinglecharacterconfig := {allowTextRecognition: true, doTextRecognition: true,
                            wordsCursiveOption: true, lettersCursiveOption: true,
                            numbersCursiveOption: true, punctuationcursiveoption: true,
                            rcSingleLetters: true};

// The letter geometry given to word engines: base line, small and big letter heights and descent.
canonicalbaseinfo := {base: 0, smallHeight: 0, bigHeight: 0, descent: 0};

// The letter grid given to word engines: the box edges and the spacing of the boxes.
canonicalchargrid := {boxLeft: 0, boxRight: 0, xSpace: 0, boxTop: 0, boxBottom: 0, ySpace: 0};

// Expands a view's compact `_recogSettings` into a configuration frame. The settings are kept in
// configuration form already, so they are answered as they are.
expandsettings := func(settings) settings;

// A point: its horizontal and vertical coordinates.
canonicalpoint := {x: 0, y: 0};

// The recognition choices offered to the user, by kind of recognition; the text recognizer's choices
// are linked in when the print recognizer is set up.
recognizeruserchoices := {recognizers: {text: {choices: nil}}};

// The print recognizer's choices.
tessalychoices := [];

// A stroke bundle: strokes (binaries of class 'stroke), their bounds, and the ticks at which the first
// began and the last ended.
strokebundle := {class: 'strokeBundle, strokes: nil, bounds: nil, startTime: nil, endTime: nil};

// A point of a gesture: its coordinates and the angle of the line through it.
canonicalgesturepoint := {x: 0, y: 0, line: 0};

// A handwritten word's record: the unit type that made it (two characters), its ink, its guesses, its
// learning data, the numeric id of the view holding it, its character range and its flags.
protowordinfo := {unitID: nil, strokes: nil, words: nil, unitData: nil, id: nil, start: nil, stop: nil,
                  flags: 0};

// One guess of a word. A guess made from a word alone (a typed word, or two words joined) counts as the
// best of its list: score 0, index 0 and label 0.
protowordinterp := {word: nil, score: 0, index: 0, label: 0};

// The alternatives of a word offered for correction: its guesses as strings and its ink.
canonicalcorrectoralternates := {words: nil, ink: nil};

// Opens the correction keypad for a view. This system's own placeholder until the corrector exists:
// it does nothing and answers nil.
openkeypadfor := func(view) nil;

// Opens the correction pop-up for a range of a paragraph view, whose text is in the given bounds: a
// picker placed just below them that lists the guesses of the handwritten word there, best first (the word
// info that the global correction info holds for the range). Choosing a guess teaches the recognizer
// that made the word, while the word still waits to be learnt from (its record's learning, run with the
// record as its receiver, passes the guess's place in the recognizer's list), then puts it in the word's
// place and makes it the word info's first guess; the edit drops the old entry, so the word info is
// put back with its new range. A word with fewer than two guesses (typed text, ink) opens nothing.
// Answers the picker, or nil.
docorrection := func(view, start, length, bounds) begin
  local id := GetID(view);
  local entry := nil;
  if correctInfo then
    foreach e in correctInfo.info do
      if e.id = id and e.start <= start and start < e.stop then entry := e;
  if not entry or not entry.words or Length(entry.words) < 2 then return nil;
  local words := foreach interp in entry.words collect interp.word;
  local picker := BuildContext({_proto: @protopicker, pickItems: words,
    bounds: {left: bounds.left, top: bounds.bottom + 2, right: bounds.right, bottom: bounds.bottom + 2},
    pickActionScript: func(index) begin
      local chosen := entry.words[index];
      local first := entry.start;
      entry.learnFrom := func(k) DoEntryLearning(k);
      entry:learnFrom(index);
      RemoveSlot(entry, 'learnFrom);
      InsertStyledText(view, first, entry.stop - first, chosen.word, nil);
      ArrayRemoveCount(entry.words, index, 1);
      ArrayInsert(entry.words, chosen, 0);
      entry.stop := first + StrLen(chosen.word);
      local kept := nil;
      foreach e in correctInfo.info do if e = entry then kept := true;
      if not kept then AddArraySlot(correctInfo.info, entry);
    end});
  // Opened from a script, the picker is drawn once it is marked dirty.
  picker:Open();
  picker:Dirty();
  picker
end;

// The tablet calibration is kept in the user configuration's `tabletCalibration` slot: saving copies
// the calibration now in force there, loading puts a kept one back in force and answers it (nil when
// none was kept or it is not a calibration).
savecalibration := func() begin
  local calibration := GetCalibration();
  if calibration then userConfiguration.tabletCalibration := Clone(calibration);
  calibration
end;
loadcalibration := func() begin
  local calibration := userConfiguration.tabletCalibration;
  if IsBinary(calibration) and Length(calibration) = 20 then begin
    SetCalibration(calibration);
    calibration
  end else nil
end;

// The calibration screens' pictures: the system's emblem over the text, and the hints beside a cross
// that show how to hold the pen (its point towards the cross: up and left below a cross near the left
// edge, down and right above any other).
// Two interlocking rings.
veltorveltbitmap := call func() begin
  local bitmap := func(w, h, pixel) begin
    local masks := [128, 64, 32, 16, 8, 4, 2, 1];
    local rowBytes := ((w + 31) div 32) * 4;
    local bits := MakeBinary(16 + rowBytes * h, 'bits);
    for i := 0 to 15 do StuffByte(bits, i, 0);
    StuffByte(bits, 4, rowBytes div 256); StuffByte(bits, 5, rowBytes mod 256);
    StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256);
    StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256);
    for y := 0 to h - 1 do
      for b := 0 to rowBytes - 1 do begin
        local byte := 0;
        for k := 0 to 7 do
          if b * 8 + k < w and call pixel with (b * 8 + k, y) then byte := byte + masks[k];
        StuffByte(bits, 16 + y * rowBytes + b, byte)
      end;
    {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
  end;
  call bitmap with (48, 24, func(x, y) begin
    local a := (x - 17) * (x - 17) + (y - 12) * (y - 12);
    local b := (x - 31) * (x - 31) + (y - 12) * (y - 12);
    (a >= 64 and a <= 100) or (b >= 64 and b <= 100)
  end)
end with ();
// A pen whose point is at the top-left corner.
stylusupbitmap := call func() begin
  local bitmap := func(w, h, pixel) begin
    local masks := [128, 64, 32, 16, 8, 4, 2, 1];
    local rowBytes := ((w + 31) div 32) * 4;
    local bits := MakeBinary(16 + rowBytes * h, 'bits);
    for i := 0 to 15 do StuffByte(bits, i, 0);
    StuffByte(bits, 4, rowBytes div 256); StuffByte(bits, 5, rowBytes mod 256);
    StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256);
    StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256);
    for y := 0 to h - 1 do
      for b := 0 to rowBytes - 1 do begin
        local byte := 0;
        for k := 0 to 7 do
          if b * 8 + k < w and call pixel with (b * 8 + k, y) then byte := byte + masks[k];
        StuffByte(bits, 16 + y * rowBytes + b, byte)
      end;
    {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
  end;
  call bitmap with (20, 20, func(x, y) x + y >= 2 and Abs(x - y) <= 2 + (x + y) div 8)
end with ();
// A pen whose point is at the bottom-right corner.
stylusdownbitmap := call func() begin
  local bitmap := func(w, h, pixel) begin
    local masks := [128, 64, 32, 16, 8, 4, 2, 1];
    local rowBytes := ((w + 31) div 32) * 4;
    local bits := MakeBinary(16 + rowBytes * h, 'bits);
    for i := 0 to 15 do StuffByte(bits, i, 0);
    StuffByte(bits, 4, rowBytes div 256); StuffByte(bits, 5, rowBytes mod 256);
    StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256);
    StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256);
    for y := 0 to h - 1 do
      for b := 0 to rowBytes - 1 do begin
        local byte := 0;
        for k := 0 to 7 do
          if b * 8 + k < w and call pixel with (b * 8 + k, y) then byte := byte + masks[k];
        StuffByte(bits, 16 + y * rowBytes + b, byte)
      end;
    {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
  end;
  call bitmap with (20, 20, func(x, y) begin
    local u := 19 - x;
    local v := 19 - y;
    u + v >= 2 and Abs(u - v) <= 2 + (u + v) div 8
  end)
end with ();

// The calibration screens' text: the system family at 10 points.
veskfont := {family: 'vesk, face: 0, size: 10};

// The word replay's test fields, in the order of their indexes: each a recognition configuration whose
// input mask allows the text the field takes (gestures always; 0x1000 characters, 0x2000 numbers,
// 0x4000 letters, 0x8000 punctuation, 0x40000 phone, 0x80000 date, 0x100000 time, 0x200000 address,
// 0x400000 name, 0x800000 capitals).
testfields := [
  {field: "Honorific", inputmask: 0x800 + 0x4000 + 0x8000 + 0x800000},
  {field: "FirstName", inputmask: 0x800 + 0x4000 + 0x8000 + 0x400000 + 0x800000},
  {field: "LastName", inputmask: 0x800 + 0x4000 + 0x8000 + 0x400000 + 0x800000},
  {field: "Title", inputmask: 0x800 + 0x1000 + 0x2000 + 0x4000 + 0x8000},
  {field: "Company", inputmask: 0x800 + 0x1000 + 0x2000 + 0x4000 + 0x8000},
  {field: "Address", inputmask: 0x800 + 0x1000 + 0x2000 + 0x4000 + 0x8000 + 0x200000},
  {field: "City", inputmask: 0x800 + 0x4000 + 0x8000 + 0x200000 + 0x800000},
  {field: "State", inputmask: 0x800 + 0x4000 + 0x8000 + 0x200000 + 0x800000},
  {field: "ZipCode", inputmask: 0x800 + 0x2000 + 0x4000 + 0x8000},
  {field: "Country", inputmask: 0x800 + 0x4000 + 0x8000 + 0x800000},
  {field: "E-Mail", inputmask: 0x800 + 0x1000 + 0x2000 + 0x4000 + 0x8000},
  {field: "Phone", inputmask: 0x800 + 0x2000 + 0x8000 + 0x40000},
  {field: "Date", inputmask: 0x800 + 0x2000 + 0x8000 + 0x80000},
  {field: "Time", inputmask: 0x800 + 0x2000 + 0x8000 + 0x100000}];

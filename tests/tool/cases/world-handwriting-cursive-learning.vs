// Choosing another guess of a cursive word from its correction pop-up teaches the cursive recognizer.
// The user has learning on. Digits and a date are written into the notepad of the booted world, and
// the first word is double-tapped and its third guess tapped, as in world-handwriting-correct. As the
// pop-up opens, the word's record is made that of a cursive word: its unit type 'XRWR', the written
// ink, the guesses "line", "lino" and "lime" in the recognizer's order, and the recognizer's learning
// data (a learning handle holding the three answers with the letter variants they used). The pop-up
// lists the three; the tap on "lime" puts it in the word's place and passes it to the recognizer: the
// letter weights now differ from the defaults, the variants of i and m that the answer did not use are
// a word older (the ones it used count as just used), nothing of n and o moved, and the record's
// learning is done.
vars.userConfiguration.learningEnabledOption := true;
ReadCursiveOptions();
ActivateTestAgent("*", nil);

// A 32-bit word of a learning handle, in the host's byte order (least significant byte first here):
// a small number, or a four-character code.
DefGlobalFn('stuffHostLong, func(binary, offset, value) begin
  for i := 0 to 3 do begin
    StuffByte(binary, offset + i, value mod 256);
    value := value div 256;
  end;
end);
DefGlobalFn('stuffHostCode, func(binary, offset, code) begin
  for i := 0 to 3 do StuffByte(binary, offset + i, Ord(code[3 - i]));
end);
// An answer record of 80 bytes: the word, each letter's variant, each letter's number of trajectory
// elements (3), the weight (big-endian 16 bits) and the dictionary id 0.
DefGlobalFn('stuffAnswer, func(binary, offset, word, variants, weight) begin
  for i := 0 to StrLen(word) - 1 do begin
    StuffByte(binary, offset + i, Ord(word[i]));
    StuffByte(binary, offset + 24 + i, variants[i]);
    StuffByte(binary, offset + 48 + i, 3);
  end;
  StuffByte(binary, offset + 72, weight div 256);
  StuffByte(binary, offset + 73, weight mod 256);
end);
// The learning handle: one entry, the answers ('RWRD', version "0001", third tag 0) at offset 24.
DefGlobalFn('learningHandle, func() begin
  local handle := MakeBinary(24 + 240, 'learningdata);
  for i := 0 to 24 + 240 - 1 do StuffByte(handle, i, 0);
  stuffHostLong(handle, 0, 1);
  stuffHostCode(handle, 4, "RWRD");
  stuffHostCode(handle, 8, "0001");
  stuffHostLong(handle, 12, 0);
  stuffHostLong(handle, 16, 24);
  stuffHostLong(handle, 20, 240);
  stuffAnswer(handle, 24, "line", [0, 0, 0, 0], 100);
  stuffAnswer(handle, 24 + 80, "lino", [0, 1, 0, 0], 90);
  stuffAnswer(handle, 24 + 160, "lime", [0, 1, 0, 0], 80);
  handle
end);
// The age counters of a letter's first four variants in the current letter set's weights.
DefGlobalFn('counters, func(weights, letter) begin
  local row := (Ord(letter) - 32) * 16;
  foreach v in [0, 1, 2, 3] collect ExtractByte(weights, row + v) div 8
end);

// The pop-up opens on the word's record: the printed word's record gives way to a cursive word's.
vars.openCorrection := GetGlobalFn('DoCorrection);
DefGlobalFn('DoCorrection, func(view, start, length, bounds) begin
  local printed := nil;
  foreach e in correctInfo.info do if e.start <= start and start < e.stop then printed := e;
  local record := Clone(printed);
  record.unitID := "" & Chr(0x5852) & Chr(0x5752);
  record.words := [{word: "line", score: 0, index: 0, label: 0}, {word: "lino", score: 100, index: 1, label: 0},
                   {word: "lime", score: 200, index: 2, label: 0}];
  record.unitData := learningHandle();
  record.flags := 3;
  foreach i, e in correctInfo.info do if e = printed then correctInfo.info[i] := record;
  vars.record := record;
  Print(["weights before", GetLetterWeights()]);
  local picker := call vars.openCorrection with (view, start, length, bounds);
  Print(["pop-up", picker.pickItems]);
  picker
end);
journal := TestReadDataFile("world-handwriting-correct.journal", -1, nil);
Print(["replay", JournalReplayStrokes(journal, 0, 0, nil)]);
AddDelayedCall(func() begin
  Print(["replay busy", JournalReplayBusy()]);
  local paragraph := GetRoot():ChildViewFrames()[0]:ChildViewFrames()[0];
  local record := vars.record;
  Print(["text", paragraph.text]);
  Print(["record", record.start, record.stop, foreach w in record.words collect w.word, record.flags,
         record.unitData]);
  local weights := GetLetterWeights();
  Print(["weights after", ClassOf(weights[2]), Length(weights[2])]);
  foreach letter in ["l", "i", "m", "e", "n", "o"] do Print([letter, counters(weights[2], letter[0])]);
end, [], 30000);

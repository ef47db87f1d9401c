// Choosing another guess of a cursive word from its correction pop-up teaches the cursive recognizer.
// The user has learning on. Digits and a date are written into the notepad of the booted world as in
// world-handwriting-numbers; the first word is then typed over as "line" and given the record a
// cursive word keeps (its unit type 'XRWR', the printed word's ink, the guesses "line" and "lino" in
// the recognizer's order, and the recognizer's learning data: a learning handle holding both answers
// with the letter variants they used). The pop-up opened on it lists both guesses; choosing "lino"
// puts it in the word's place and passes it to the recognizer: the letter weights now differ from the
// defaults, the counters of the variants of l, i, n and o moved (the variant the answer used counts as
// just used, the others a word older) and those of e did not, and the record's learning is done.
vars.userConfiguration.learningEnabledOption := true;
ReadCursiveOptions();
ActivateTestAgent("*", nil);
journal := TestReadDataFile("world-handwriting-numbers.journal", -1, nil);
Print(["replay", JournalReplayStrokes(journal, 0, 0, nil)]);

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
  local handle := MakeBinary(24 + 160, 'learningdata);
  for i := 0 to 24 + 160 - 1 do StuffByte(handle, i, 0);
  stuffHostLong(handle, 0, 1);
  stuffHostCode(handle, 4, "RWRD");
  stuffHostCode(handle, 8, "0001");
  stuffHostLong(handle, 12, 0);
  stuffHostLong(handle, 16, 24);
  stuffHostLong(handle, 20, 160);
  stuffAnswer(handle, 24, "line", [0, 0, 0, 0], 100);
  stuffAnswer(handle, 24 + 80, "lino", [0, 1, 0, 0], 90);
  handle
end);
// The age counters of a letter's first four variants in the current letter set's weights.
DefGlobalFn('counters, func(weights, letter) begin
  local row := (Ord(letter) - 32) * 16;
  foreach v in [0, 1, 2, 3] collect ExtractByte(weights, row + v) div 8
end);

AddDelayedCall(func() begin
  Print(["replay busy", JournalReplayBusy()]);
  local paragraph := GetRoot():ChildViewFrames()[0]:ChildViewFrames()[0];
  local printed := nil;
  foreach e in correctInfo.info do if e.start = 0 then printed := e;
  InsertStyledText(paragraph, 0, 4, "line", nil);
  local record := Clone(printed);
  record.unitID := "" & Chr(0x5852) & Chr(0x5752);
  record.words := [{word: "line", score: 0, index: 0, label: 0}, {word: "lino", score: 100, index: 1, label: 0}];
  record.unitData := learningHandle();
  record.start := 0;
  record.stop := 4;
  record.flags := 3;
  AddArraySlot(correctInfo.info, record);
  Print(["text", paragraph.text]);
  Print(["weights before", GetLetterWeights()]);
  local picker := DoCorrection(paragraph, 0, 4, {left: 0, top: 0, right: 40, bottom: 20});
  Print(["pop-up", picker.pickItems]);
  picker:pickActionScript(1);
  Print(["text", paragraph.text]);
  Print(["record", record.start, record.stop, foreach w in record.words collect w.word, record.flags,
         record.unitData]);
  local weights := GetLetterWeights();
  Print(["weights after", ClassOf(weights[2]), Length(weights[2])]);
  foreach letter in ["l", "i", "n", "o", "e"] do Print([letter, counters(weights[2], letter[0])]);
end, [], 30000);

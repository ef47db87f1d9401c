// The cursive recognizer's letter weights and learning data from scripts, on a running display (where
// the recognizer is installed): nothing differs from the defaults at first; weights set for one
// letter set come back from GetLetterWeights byte for byte; a reset forgets them; the conversions
// keep their sizes; and random bytes given as the orthographic learning data (kept only with the big
// training data) come back as given, until a reset.
DefGlobalFn('sameBytes, func(a, b) begin
  if Length(a) <> Length(b) then return nil;
  for i := 0 to Length(a) - 1 do
    if ExtractByte(a, i) <> ExtractByte(b, i) then return nil;
  true
end);
call func() begin
  Print(["at first", GetLetterWeights()]);
  local weights := SetLength(SetClass(Clone("x"), 'letterWeights), 2340);
  for i := 0 to 2339 do StuffByte(weights, i, (i * 7) mod 251);
  SetLetterWeights([nil, nil, weights, nil, nil]);
  local back := GetLetterWeights();
  Print(["set", Length(back), back[0], ClassOf(back[2]), Length(back[2]), sameBytes(back[2], weights), back[3]]);
  ResetLearningDefaults();
  Print(["after the reset", GetLetterWeights()]);
  SetLetterWeights(weights);
  Print(["one binary goes to the current set", sameBytes(GetLetterWeights()[2], weights)]);
  local handheld := ConvertFromQB(weights, 0);
  local recognizer := ConvertForQB(handheld, 2);
  Print(["conversions", ClassOf(handheld), Length(handheld), Length(recognizer), ConvertFromQB(nil, 0),
         Length(ConvertFromQB(weights, 6))]);
  ResetLearningDefaults();
  Print(["training data", UseTrainingDataForRecognition(true), DoCursiveTraining(nil, 0), TessalyExtension(1, 2)]);
  SetRandomSeed(11);
  local noise := SetLength(SetClass(Clone("x"), 'learningdata), 24576);
  for i := 0 to 24575 do StuffByte(noise, i, Random(0, 255));
  SetLearningData(noise);
  Print(["learning data without the big training data", GetLearningData()]);
  SetUserConfig('bigLearningEnabled, true);
  ReadCursiveOptions();
  SetLearningData(noise);
  local learned := GetLearningData();
  Print(["learning data", ClassOf(learned), Length(learned), sameBytes(learned, noise)]);
  SetLearningData(nil);
  ResetLearningDefaults();
  Print(["after the reset", sameBytes(GetLearningData(), noise)]);
end with ();

// The cursive recognizer's natives where no recognizer is installed (without a display, booted or not):
// the letter weights and the learning data are nil and setting them changes nothing, the conversions
// answer nil for nil, no dictionary is open for random words, and training does nothing.
call func() begin
  local weights := SetLength(SetClass(Clone("x"), 'letterWeights), 2340);
  for i := 0 to 2339 do StuffByte(weights, i, i mod 200);
  Print(["weights", GetLetterWeights(), SetLetterWeights(weights), GetLetterWeights()]);
  Print(["learning data", GetLearningData(), SetLearningData(weights), GetLearningData()]);
  Print(["reset", ResetLearningDefaults(), GetLetterWeights()]);
  Print(["conversions", ConvertFromQB(nil, 0), ConvertForQB(nil, 2)]);
  Print(["random words", GetRandomWord(3, 8), GetRandomDictionaryWord(2, 6)]);
  Print(["training", UseTrainingDataForRecognition(true), DoCursiveTraining(nil, 0), TessalyExtension(1, 2)]);
end with ();

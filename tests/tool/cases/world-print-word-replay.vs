// The word replay of a stroke journal in the booted world: a held-out writer of the print corpus
// prints "The pen" and, on the next line, "reads 42 words" (the journal and its word section, which
// labels each word 'WREC' with its pen strokes, are written by tools/print's corpus tool). The strokes
// go through the tablet, the inker and the notepad's areas to the print recognizer and the replay
// domain; the arbiter hands each decision to the replay, which writes one statistics line a word
// (expected against read: the word, its interpretations, strokes, size, best word and score) to the
// test agent. The lines are taken from the agent's queue once the replay has ended.
ActivateTestAgent("*", nil);
journal := TestReadDataFile("world-print-word-replay.journal", -1, nil);
Print(["journal bytes", Length(journal)]);
Print(["replay", JournalReplayWords(journal, 0, 0)]);
Print(["busy", JournalReplayWordsBusy()]);
AddDelayedCall(func() begin
  Print(["busy", JournalReplayWordsBusy()]);
  local line;
  while line := TestMGetReportMsg() do
    Print(SubStr(line, 0, StrLen(line) - 1));
  Print(["words made", JournalStopReplayWords()]);
end, [], 30000);

// Word infos and correction infos from scripts: guesses read, moved and toggled, flags set and tested,
// entries found, shifted, joined by deleting the separator between two inked words, cleared, merged
// and copied out, and the errors for integers that are not. Without the ROM's objects nothing that
// clones a word info, a guess or a stroke bundle can be made.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do begin
    local e := CurrentException();
    r := [e.name, if IsFrame(e.data) then e.data.errorCode else e.message];
  end;
  Display(label & " => ");
  Print(r);
end);
// Runs a function with the receiver as its self.
DefGlobalFn('on, func(receiver, f) begin receiver.tmp := f; local r := receiver:tmp(); RemoveSlot(receiver, 'tmp); r end);
DefGlobalFn('guess, func(word, index) {word: word, score: 0, index: index, label: 0});
vars.w := {words: [guess("hello", 0), guess("hallo", 1)], flags: 3};
t("GetWordList", func() on(vars.w, func() GetWordList()));
t("TestWordInfoFlags 3", func() on(vars.w, func() TestWordInfoFlags(3)));
t("TestWordInfoFlags 4", func() on(vars.w, func() TestWordInfoFlags(4)));
t("SetWordInfoFlags 4", func() begin on(vars.w, func() SetWordInfoFlags(4)); vars.w.flags end);
t("ClearWordInfoFlags 1", func() begin on(vars.w, func() ClearWordInfoFlags(1)); vars.w.flags end);
t("flags not an integer", func() on(vars.w, func() SetWordInfoFlags('x)));
t("MoveWordFirst hallo", func() begin on(vars.w, func() MoveWordFirst("hallo")); on(vars.w, func() GetWordList()) end);
t("MoveWordFirst hello", func() begin on(vars.w, func() MoveWordFirst("hello")); on(vars.w, func() GetWordList()) end);
t("AddCapitalizedEntry", func() begin on(vars.w, func() AddCapitalizedEntry()); on(vars.w, func() GetWordList()) end);
t("toggled index", func() vars.w.words[1].index);
t("RemoveToggledEntries 1", func() begin on(vars.w, func() RemoveToggledEntries(1)); on(vars.w, func() GetWordList()) end);
t("AddWordInfo", func() begin on(vars.w, func() AddWordInfo(guess("hullo", 2))); on(vars.w, func() GetWordList()) end);
t("SetWordList", func() begin on(vars.w, func() SetWordList(["one", "two"])); on(vars.w, func() GetWordList()) end);
t("a made guess", func() vars.w.words[0]);
t("AutoAdd", func() begin on(vars.w, func() AutoAdd()); vars.w.flags end);
t("DoEntryLearning", func() begin vars.w.flags := 3; on(vars.w, func() DoEntryLearning(0)); vars.w.flags end);
t("CorrectSelect", func() CorrectSelect(1, 2));
t("CorrectWord", func() CorrectWord(1, 2));
t("MakeWordInfo of nil", func() MakeWordInfo(nil));
t("GetWordInfo of a number", func() GetWordInfo(12));
// A correction info of entries of no open view: without a view every entry is acted on.
DefGlobalFn('entry, func(start, stop, word, ink) begin
  {words: [guess(word, 0)], flags: 3, id: 7, start: start, stop: stop,
   strokes: if ink then MakeStrokeBundle([[10, start, 12, start + 2]], 0) else nil}
end);
DefGlobalFn('ranges, func(ci) foreach e in ci.info collect [e.words[0].word, e.start, e.stop, e.flags]);
vars.ci := {info: []};
t("entries", func() begin vars.ci.info := [entry(0, 5, "hello", true), entry(6, 10, "word", true), entry(12, 15, "end", nil)]; ranges(vars.ci) end);
t("insert 2 at 11", func() begin on(vars.ci, func() OffsetCorrectionInfo(nil, 11, 0, 2)); ranges(vars.ci) end);
t("join at 5", func() begin on(vars.ci, func() OffsetCorrectionInfo(nil, 5, 1, 0)); ranges(vars.ci) end);
t("joined strokes", func() CountStrokes(vars.ci.info[0].strokes));
t("joined bounds", func() vars.ci.info[0].strokes.bounds);
t("offset not an integer", func() on(vars.ci, func() OffsetCorrectionInfo(nil, "5", 1, 0)));
t("MergeWordInfo 0 0", func() begin on(vars.ci, func() MergeWordInfo(0, 0)); ranges(vars.ci) end);
t("MergeWordInfo 0 1", func() begin on(vars.ci, func() MergeWordInfo(0, 1)); ranges(vars.ci) end);
t("MergeWordInfo out of range", func() on(vars.ci, func() MergeWordInfo(0, 3)));
t("MergeStrokes", func() begin
  local a := MakeStrokeBundle([[0, 0, 1, 1]], 0);
  MergeStrokes(a, MakeStrokeBundle([[20, 30]], 0));
  [CountStrokes(a), a.bounds]
end);
t("ClearCorrectionInfo", func() begin vars.ci.info := [entry(0, 5, "hello", nil), entry(6, 10, "word", nil)];
  on(vars.ci, func() ClearCorrectionInfo(nil, 2, 1)); ranges(vars.ci) end);
t("GetID of a frame", func() GetID({}));
t("FindWordInfo of a frame", func() on(vars.ci, func() FindWordInfo({}, 0)));
t("MoveCorrectionInfo of a frame", func() MoveCorrectionInfo({}, 0, {}));

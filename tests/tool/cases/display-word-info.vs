// The global correction info with paragraphs on the display: the alternatives of a range, the entry
// they make, entries that follow the paragraph's edits, found and moved between paragraphs, copied out
// and removed with the paragraph's text.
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
DefGlobalFn('ranges, func() foreach e in vars.correctInfo.info collect [e.words[0].word, e.start, e.stop, e.flags]);
vars.para := {viewClass: 81, viewFlags: 0x1, viewBounds: RelBounds(2, 2, 120, 20), text: "one two three",
              viewFont: {family: 'vesk, face: 0, size: 10}, _parent: GetRoot()};
t("Open", func() vars.para:Open());
vars.p := vars.para;
vars.other := {viewClass: 81, viewFlags: 0x1, viewBounds: RelBounds(2, 30, 120, 20), text: "four",
               viewFont: {family: 'vesk, face: 0, size: 10}, _parent: GetRoot()};
t("Open other", func() vars.other:Open());
vars.q := vars.other;
vars.p.Alternates := func(s, n) GetAlternates(s, n);
t("global correction info", func() [vars.correctInfo.info, vars.correctInfo.max]);
t("GetAlternates two", func() vars.p:Alternates(4, 3));
t("entries", func() ranges());
t("GetAlternates USA", func() begin SetValue(vars.p, 'text, "the USA now"); vars.p:Alternates(4, 3) end);
t("entries after SetValue", func() ranges());
t("GetAlternates again", func() vars.p:Alternates(4, 3));
t("GetAlternates of a frame", func() call func() GetAlternates(0, 3) with ());
t("FindWordInfo", func() begin local e := on(vars.correctInfo, func() FindWordInfo(vars.p, 5)); [e.start, e.stop, e.id = GetID(vars.p)] end);
t("FindWordInfo elsewhere", func() on(vars.correctInfo, func() FindWordInfo(vars.p, 0)));
t("FindNewInfo", func() begin local e := on(vars.correctInfo, func() FindNewInfo(vars.p, 0, 3)); e.words[0].word end);
t("entries", func() ranges());
t("insert before", func() begin InsertStyledText(vars.p, 0, 0, "oh ", nil); [vars.p.text, ranges()] end);
t("delete inside", func() begin InsertStyledText(vars.p, 8, 1, "", nil); [vars.p.text, ranges()] end);
t("two entries", func() begin vars.p:Alternates(0, 2); vars.p:Alternates(3, 3); ranges() end);
t("delete the space between", func() begin InsertStyledText(vars.p, 2, 1, "", nil); [vars.p.text, ranges()] end);
t("ExtractRange", func() begin local c := on(vars.correctInfo, func() ExtractRange(vars.p, 0, 6)); foreach e in c.info collect e.words[0].word end);
t("MoveCorrectionInfo", func() begin MoveCorrectionInfo(vars.p, 1, vars.q); local e := vars.correctInfo.info[0]; [e.id = GetID(vars.q), e.start, e.stop, e.flags] end);
t("MoveCorrectionInfo without an entry", func() MoveCorrectionInfo(vars.p, 0, vars.q));
t("RemoveCorrectionInfo", func() begin on(vars.correctInfo, func() RemoveCorrectionInfo(vars.q)); ranges() end);

// The stroke journal's script functions without a pen tablet: a synthetic line starts a replay that
// nothing plays here, so every replay function is refused while it is busy; bad files and bad records
// are refused without starting anything.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("JournalReplayBusy idle", func() JournalReplayBusy());
t("JournalReplayStrokes not a binary", func() JournalReplayStrokes("file", 0, 0, nil));
t("JournalReplayStrokes short file", func() JournalReplayStrokes(MakeBinary(10, 'foo), 0, 0, nil));
t("JournalReplayAStroke short record", func() JournalReplayAStroke(MakeBinary(12, 'foo), 0, 0, 1, 60, nil));
t("JournalReplayALine negative rate", func() JournalReplayALine(10, 10, 50, 50, nil, -60));
t("JournalReplayALine bad coordinate", func() JournalReplayALine('a, 10, 50, 50, nil, 60));
t("JournalReplayALine", func() JournalReplayALine(10, 10, 50, 50, nil, 60));
t("JournalReplayBusy", func() JournalReplayBusy());
t("JournalReplayALine while busy", func() JournalReplayALine(10, 10, 11, 11, true, 60));
t("JournalReplayStrokes while busy", func() JournalReplayStrokes(MakeBinary(40, 'foo), 0, 0, nil));
t("JournalStartRecord", func() JournalStartRecord('got, 1));
t("JournalStopRecord", func() JournalStopRecord());
t("StartBypassTablet without a tablet", func() StartBypassTablet());
t("StopBypassTablet without a tablet", func() StopBypassTablet());
t("StdioOff", func() StdioOff());
t("StdioOn", func() StdioOn());

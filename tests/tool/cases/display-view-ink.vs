// What a view allows of ink, asked of frames that are not open views: the two ink questions want an
// open view ("nil view"), the comb corrector question answers nil.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().message];
  Display(label & " => ");
  Print(r);
end);
t("ViewAllowsInk {}", func() ViewAllowsInk({}));
t("ViewAllowsInkWords {}", func() ViewAllowsInkWords({}));
t("ViewAllowsInk with a stale view", func() ViewAllowsInk({viewCObject: 12}));
t("ViewWorksWithCombCorrector {}", func() ViewWorksWithCombCorrector({}));
t("ViewWorksWithCombCorrector 3", func() ViewWorksWithCombCorrector(3));

// Without the display there is no application: its functions do nothing and answer NIL.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("AddDeferredCall", func() AddDeferredCall(func() Print('ran), []));
t("AddDelayedSend", func() AddDelayedSend({M: func() Print('ran)}, 'M, [], 0));
t("RunDelayedActions", func() RunDelayedActions());
t("AddUndoCall", func() AddUndoCall(func() Print('ran), []));
t("AddUndoSend", func() AddUndoSend({M: func() Print('ran)}, 'M, []));
t("Undo", func() Undo());
t("GetUndoState", func() GetUndoState());
t("ClearUndoStacks", func() ClearUndoStacks());
t("PostCommand", func() PostCommand('application, 112));
t("PostCommand to nowhere", func() PostCommand('nowhere, 112));
t("PostCommandParam", func() PostCommandParam('application, 114, 1));
t("PostAndDo", func() PostAndDo({id: 114}));
t("HandleUnit", func() HandleUnit(11, 0));

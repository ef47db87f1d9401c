// The application's functions on a running display: deferred and delayed calls and sends run by
// RunDelayedActions, undo groups and GetUndoState with undo-redo on and off, and posted commands.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
vars.log := [];
vars.note := func(x) AddArraySlot(vars.log, x);
vars.sink := {Note: func(x) AddArraySlot(vars.log, x)};
t("AddDeferredCall", func() AddDeferredCall(vars.note, ['deferredCall]));
t("AddDeferredSend", func() AddDeferredSend(vars.sink, 'Note, ['deferredSend]));
t("AddDelayedCall 0", func() AddDelayedCall(vars.note, ['delayedCall], 0));
t("AddDelayedSend 100", func() AddDelayedSend(vars.sink, 'Note, ['delayedSend], 100));
t("RunDelayedActions", func() RunDelayedActions());
t("log", func() vars.log);
// The delayed ones wait for the clock, which stands still in this mode while no pen tablet waits: a
// delay of 0 is due only once the clock has moved past the moment it was added.
t("RunDelayedActions again", func() RunDelayedActions());
t("log", func() vars.log);
// Undo: the group is undone last first.
vars.log := [];
vars.userConfiguration.undoRedo := nil;
t("AddUndoCall", func() AddUndoCall(vars.note, ['first]));
t("AddUndoSend", func() AddUndoSend(vars.sink, 'Note, ['second]));
t("GetUndoState", func() GetUndoState());
t("Undo", func() Undo());
t("log", func() vars.log);
t("GetUndoState", func() GetUndoState());
vars.userConfiguration.undoRedo := true;
t("GetUndoState with undoRedo", func() GetUndoState());
t("ClearUndoStacks", func() ClearUndoStacks());
t("GetUndoState", func() GetUndoState());
// Posted commands to the application: 0 and ids that are not numbers answer at once.
t("PostCommand 0", func() PostCommand('application, 0));
t("PostCommand 'sym", func() PostCommand('application, 'sym));
t("PostCommand 112", func() PostCommand('application, 112));
t("PostCommand 114", func() PostCommand('application, 114));
t("GetUndoState", func() GetUndoState());
t("PostCommand \"r\"", func() PostCommand('application, "r"));
t("GetUndoState", func() GetUndoState());
t("PostCommandParam 114", func() PostCommandParam('application, 114, {a: 1}));
t("PostCommand 'nowhere", func() PostCommand('nowhere, 112));

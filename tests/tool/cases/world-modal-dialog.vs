// A modal dialog blocks its script until a later delayed action closes it; the world serves meanwhile.
dialog := AddView(GetRoot(), {viewClass: 74, viewFlags: 0, viewBounds: {left: 20, top: 20, right: 120, bottom: 80},
                              ModalDialog: GetGlobalFn('FModalDialog), ExitModalDialog: GetGlobalFn('FExitModalDialog),
                              UnstuffModalCommandKeys: func() nil});
AddDelayedCall(func() begin Print("closing"); dialog:ExitModalDialog() end, [], 500);
AddDelayedCall(func() begin
  Print("opening");
  Print(dialog:ModalDialog());
  Print("after the dialog");
end, [], 100);
// A filter dialog does not block; an integer written into its modalstate is no wait state to wake.
filter := AddView(GetRoot(), {viewClass: 74, viewFlags: 0, viewBounds: {left: 20, top: 100, right: 120, bottom: 160},
                              FilterDialog: GetGlobalFn('FFilterDialog), ExitModalDialog: GetGlobalFn('FExitModalDialog),
                              UnstuffModalCommandKeys: func() Print("unstuffed")});
Print(filter:FilterDialog());
Print(filter.modalstate);
filter.modalstate := 123456;
Print(filter:ExitModalDialog());

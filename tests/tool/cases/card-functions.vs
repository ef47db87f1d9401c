// The card functions in the command-line program, which runs no card server: no socket is described
// even with a card file in a host socket, no socket has types, a battery check does nothing, and an
// unmount answers -10005 (no card server to ask) or -10006 for a callback that is no function or a
// socket that is no integer.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("create a flash card", func() HostCreateCard(cardDir & "/flash.card", 2));
t("insert it into socket 0", func() HostInsertCard(0, cardDir & "/flash.card"));
t("card information", func() GetCardInfo());
t("card types", func() GetCardTypes());
t("battery check", func() CheckCardBattery());
t("unmount socket 0", func() UnmountCard(func(result) nil, 0));
t("unmount with a string socket", func() UnmountCard(func(result) nil, "0"));
t("unmount with no callback", func() UnmountCard(nil, 0));
t("remove the card", func() HostRemoveCard(0));

// The cellular functions in a program whose host runs no cellular service: it is not available, has
// no status, and every request, text, event and command answers NIL without reaching it.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("available", func() HostCellAvailable());
t("status", func() HostCellStatus());
t("dial", func() HostCellDial("123"));
t("dial nil", func() HostCellDial(nil));
t("answer", func() HostCellAnswer());
t("hang up", func() HostCellHangUp());
t("send a text", func() HostCellSendText("+4915", "hello"));
t("send state of nil", func() HostCellSendState(nil));
t("send state of a string", func() HostCellSendState("1"));
t("send state of an id never issued", func() HostCellSendState(5));
t("next text", func() HostCellNextText());
t("transport text", func() HostCellTransportText());
t("next event", func() HostCellNextEvent());
t("empty command", func() HostCellCommand(""));
t("command", func() HostCellCommand("AT"));
t("command nil", func() HostCellCommand(nil));

// The GPS functions in a program whose host starts no GPS service: not available, no status, and a
// position is refused.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("available", func() HostGPSAvailable());
t("status", func() HostGPSStatus());
t("set position", func() HostGPSSetPosition(48.5, -123.25, 30, 0, 90));
t("set position of strings", func() HostGPSSetPosition("a", "b", "c", "d", "e"));

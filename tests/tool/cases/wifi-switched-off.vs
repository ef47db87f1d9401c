// The Wi-Fi functions with VELTOR_FAKE_WIFI set to "0" and without a provider of the host: none is
// installed and every function answers NIL.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("available", func() HostWifiAvailable());
t("scan", func() HostWifiScan());
t("known", func() HostWifiKnown());
t("remember", func() HostWifiRemember("Upstairs", "p"));
t("forget", func() HostWifiForget("Upstairs"));
t("status", func() HostWifiStatus());

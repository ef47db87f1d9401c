// The fake Wi-Fi provider that VELTOR_FAKE_WIFI switches on: its three networks, the remembered list
// of eight in order, the status naming the first remembered network of its table, refusals.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("available", func() HostWifiAvailable());
t("scan", func() HostWifiScan());
t("status before remembering", func() HostWifiStatus());
t("known before remembering", func() HostWifiKnown());
t("remember Upstairs", func() HostWifiRemember("Upstairs", "any password"));
t("remember Coffee Shop without a password", func() HostWifiRemember("Coffee Shop", ""));
t("status", func() HostWifiStatus());
t("known in the order remembered", func() HostWifiKnown());
t("scan marks the known ones", func() foreach n in HostWifiScan() collect n.known);
t("remember Upstairs again", func() HostWifiRemember("Upstairs", nil));
t("an empty name is refused", func() HostWifiRemember("", "password"));
t("a name that is no string is refused", func() HostWifiRemember('Upstairs, "password"));
t("remember six more", func() foreach n in ["a", "b", "c", "d", "e", "f"] collect HostWifiRemember(n, "p"));
t("a ninth name is refused", func() HostWifiRemember("ninth", "p"));
t("known holds eight", func() HostWifiKnown());
t("remember Veltor Lab when full", func() HostWifiRemember("Veltor Lab", "p"));
t("forget a name never remembered", func() HostWifiForget("Nowhere"));
t("forget Upstairs", func() HostWifiForget("Upstairs"));
t("known after forgetting keeps the order", func() HostWifiKnown());
t("remember Veltor Lab", func() HostWifiRemember("Veltor Lab", "p"));
t("status names the first of the table", func() HostWifiStatus());
t("forget an empty name", func() HostWifiForget(nil));
t("a long name is cut at 32", func() begin HostWifiForget("a"); HostWifiRemember("0123456789012345678901234567890123456789", "p") end);
t("known", func() HostWifiKnown());

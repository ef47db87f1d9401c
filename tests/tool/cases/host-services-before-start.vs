// The host services' functions before any service or device: no last serial device, no interconnect
// without a comm manager, and the mesh functions before any node (the region and bandwidth tables
// still listed, joining answers 'noNode, a bad name 'badName).
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("last serial device", func() HostLastSerialDevice());
t("mesh available", func() HostMeshAvailable());
t("mesh status", func() HostMeshStatus());
t("mesh contacts", func() HostMeshContacts());
t("mesh channels", func() HostMeshChannels());
t("mesh region", func() HostMeshRegion());
t("mesh radio", func() HostMeshRadio());
t("mesh regions", func() HostMeshRegions());
t("mesh bandwidths", func() HostMeshBandwidths());
t("mesh region settings 22", func() HostMeshRegionSettings(22));
t("mesh region settings 26", func() HostMeshRegionSettings(26));
t("mesh region settings of a string", func() HostMeshRegionSettings("1"));
t("mesh join", func() HostMeshJoinChannel("Friends", "00112233445566778899aabbccddeeff"));
t("mesh join with a number as the name", func() HostMeshJoinChannel(12, "00112233445566778899aabbccddeeff"));
t("mesh join with a name of 33 letters", func() HostMeshJoinChannel("abcdefghijklmnopqrstuvwxyzabcdefg", "00112233445566778899aabbccddeeff"));
t("mesh leave", func() HostMeshLeaveChannel("Friends"));
t("mesh send text", func() HostMeshSendText(nil, "hello"));
t("mesh send channel text of a number", func() HostMeshSendChannelText(1, "hello"));
t("mesh send state", func() HostMeshSendState(1));
t("mesh next message", func() HostMeshNextMessage());
t("mesh set radio", func() HostMeshSetRadio({txPower: 10}));
t("mesh set location", func() HostMeshSetLocation(1, "x"));
t("mesh last unreadable", func() HostMeshLastUnreadable());
t("mesh power switchable", func() HostMeshPowerSwitchable());
t("mesh set power", func() HostMeshSetPower(true));

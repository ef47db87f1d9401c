// The test script functions without a test agent (the command-line program runs no tasks): reports are
// printed, the parameter functions answer empty values, the agent cannot start, and the debugging
// functions answer what they answer without a root view or a serial link.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("TestReportError", func() TestReportError("something failed"));
t("TestReportMessage", func() TestReportMessage("a message"));
t("TestGetParameterString", func() TestGetParameterString());
t("TestGetParameterArray", func() TestGetParameterArray());
t("TestMGetReportMsg", func() TestMGetReportMsg());
t("TestReadTextFile", func() TestReadTextFile("system-test-reporters.vs", -1, 0));
t("TestMSetParameterString", func() TestMSetParameterString(2, "a b", "'c d' e"));
t("TestMStartTestFrame", func() TestMStartTestFrame("frame", 300));
t("TestFlushReportQueue", func() TestFlushReportQueue());
t("ActivateTestAgent", func() ActivateTestAgent("*", nil));
t("TestGetParameterArray after", func() TestGetParameterArray());
t("DeactivateTestAgent", func() DeactivateTestAgent());
t("Debug without a root view", func() Debug("anything"));
t("DebugRunUntilIdle", func() DebugRunUntilIdle());
t("DebugMemoryStats", func() DebugMemoryStats());
t("HobbleTablet", func() HobbleTablet());
t("InitSerialDebugging 0", func() InitSerialDebugging("seri", 0));
t("InitSerialDebugging 1", func() InitSerialDebugging("seri", 1));
t("InitSerialDebugging 5", func() InitSerialDebugging("seri", 5));
t("InitSerialDebugging bad mode", func() InitSerialDebugging("seri", "x"));
t("PreInitSerialDebugging 0", func() PreInitSerialDebugging("seri", 1, 0));
t("PreInitSerialDebugging 2", func() PreInitSerialDebugging("seri", 1, 2));

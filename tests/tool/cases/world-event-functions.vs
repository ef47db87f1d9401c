// The booted world's event functions and error globals: the seconds since the last activity after a
// reset, the busy box's commands in and out of range, a system alarm cleared before it is due, and
// what an exception in a delayed action leaves in the global variables (a frame without a message
// gives no message but the frame as its data), first on the action-error line and then, once the root
// view has an ActionNotify script, through the script instead.
Print(["pause reset", FEventPause(true)]);
Print(["busy box", FBusyBoxControl(1), FBusyBoxControl(0), FBusyBoxControl(3)]);
Print(["send abort", SendAbort()]);
start := TimeInSeconds();
FSetSysAlarm(start + 5, func() Print("the cleared alarm fired"), []);
Print(["alarm cleared", FSetSysAlarm(nil, func() nil, [])]);
AddDelayedCall(func() Print(["seconds since the reset", FEventPause(nil)]), [], 3000);
AddDelayedCall(func() throw('|evt.ex.fr.intrp;type.ref.frame|, {errorCode: -48001, value: 7}), [], 4000);
AddDelayedCall(func() begin
  Print(["lastex", vars.lastex, "message", vars.lastexmessage, "error", vars.lastexerror]);
  Print(["data", vars.LastExData]);
  GetRoot().ActionNotify := func(context, error, data) Print(["notified", context, error, data]);
end, [], 5000);
AddDelayedCall(func() throw('|evt.ex.msg|, "told the script"), [], 6000);
AddDelayedCall(func() Print(["message", vars.lastexmessage, "after", TimeInSeconds() - start >= 7]), [], 7000);
"posted"

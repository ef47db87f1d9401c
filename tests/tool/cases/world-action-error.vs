// A delayed action that throws in the booted world reaches the action-error line.
AddDelayedCall(func() throw('|evt.ex.msg|, "went wrong"), [], 10);
"posted"

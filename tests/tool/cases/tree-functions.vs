// The ROM source tree's functions as a start without ROM objects defines them: their results, the
// globals they make and read, the spellings of the names their compile interned, and an exception
// from inside one, caught and uncaught.
Print(GlobalFnExists('abs));
Print(GlobalVarExists('functions));
Print(GetGlobalFn('nothingOfThatName));
Print(GetGlobalFn('IsSlotBusy) = functions.IsSlotBusy);
MarkSlotBusy('reason, 1, "card");
Print(IsSlotBusy(1));
Print(IsSlotBusy(0));
Print(vars.busyCardSlots);
MarkSlotNotBusy('reason, 1);
Print(IsSlotBusy(1));
Print(GetUserConfig('x));
Print(vars.constantfunctions);
Print('yaccstack);
Print('UNIONSOUPREGISTRY);
try IsSlotBusy('socket) onexception |evt.ex| do Print(CurrentException());
IsSlotBusy('socket);

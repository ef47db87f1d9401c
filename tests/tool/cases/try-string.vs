// The correction try string keeps the last two different characters tried.
ClearTryString();
Print(TryStringLength());
AddTryString($a);
AddTryString($b);
AddTryString($c);
AddTryString($d);
Print(TryStringLength());
Print(InTryString($c));
Print(InTryString($d));
Print(InTryString($a));
AddTryString($c);
Print(TryStringLength());
Print(InTryString($d));
ClearTryString();
Print(TryStringLength());
Print(InTryString($c));

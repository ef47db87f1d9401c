// The interconnect and last-device functions in the booted world, whose comm manager answers them: no
// device has been recorded yet, and an interconnect state other than 1 (or a value that is no integer,
// taken as 0) is refused; state 1 asks the loader, which this world has none of.
Print(HostLastSerialDevice());
Print(HostInterconnect(0));
Print(HostInterconnect("x"));
Print(HostInterconnect(1));
Print(HostLastSerialDevice());

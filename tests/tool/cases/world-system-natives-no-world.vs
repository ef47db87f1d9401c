// The system's functions without a booted world: no kernel to ask for gestalt records and no power
// manager, so each gives its own answer for that, never a wait or a crash.
Print(Gestalt(0x1000002));
Print(Gestalt([0x7001, [10, 'long], 4]));
Print(RegisterGestalt(0x7001, [10, 'long], [1], 4));
Print(Length(GetSerialNumber()));
Print(BatteryCount());
Print(BatteryStatus(0));
Print(BatteryLevel(0));
Print(BatteryLevel(3));
Print(SetBatteryType(0, 'nicd));
Print(MinimumBatteryCheck());
Print(GetPowerStats().timeatcoldboot);
Print(IsFrame(GetHeapStats(nil)));
try Gestalt('notASelector) onexception |evt.ex.fr| do Print(CurrentException().name);
// A configuration-server frame: no host object before it is instantiated (-1); after, the name
// server cannot be asked without a kernel, and the error reaches the script.
cs := {Instantiate: GetGlobalFn('CSInstantiate), Get: GetGlobalFn('CSGetDefaultConfig)};
try cs:Get() onexception |evt.ex.comm| do Print(CurrentException().error);
try cs:Instantiate("mo", "serial") onexception |evt.ex.comm| do Print(CurrentException().error);
try Print(cs:Get()) onexception |evt.ex.comm| do Print(CurrentException().error);
// The protocol registry: none runs without a booted world.
Print(ClassInfoRegistrySeed());
Print(NextClassInfo(nil, nil));
Print(ClassInfoByName("TClassInfoRegistry", nil, nil));
Print(NewByName("TClassInfoRegistry", nil, nil));
try DispatchProtocol([], [], 1, 'long) onexception |evt.ex.fr| do Print(CurrentException().error);

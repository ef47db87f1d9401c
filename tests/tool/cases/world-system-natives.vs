// The system's functions in the booted world: gestalt records of the system, script-defined records
// (the array form refuses the system's selectors), the serial number, batteries read from pinned
// host readings, the backlight, power statistics and heap statistics.
Print(Gestalt(0x1000002));
info := Gestalt(0x1000003);
Print([info.screenwidth, info.screenheight, info.screendepth, info.cputype, info.ROMversionstring]);
Print(Gestalt(0x1000004));
Print(Gestalt(0x1000001));
Print(Gestalt(7));
Print(Gestalt([0x1000003, [10, 'long, 'long], 8]));
Print(RegisterGestalt(0x7001, [10, 'long, 'long], [12, 34], 8));
Print(Gestalt([0x7001, [10, 'long, 'long], 8]));
Print(ReplaceGestalt(0x7001, [10, 'long, 'long], [56, 78], 8));
Print(Gestalt([0x7001, [10, 'long, 'long], 8]));
Print(RegisterGestalt(0x7002, 'notAnArray, [1], 4));
serial := GetSerialNumber();
Print([ClassOf(serial), Length(serial), ExtractByte(serial, 0), ExtractByte(serial, 3)]);
// Batteries: an absent battery, then a pinned reading on battery and on mains.
Print(BatteryCount());
HostSetBattery({percent: 37, millivolts: 3900, tenthsCelsius: 215});
status := BatteryStatus(0);
Print([status.batteryType, status.batteryCapacity, status.acPower, status.chargeState, status.batteryVoltage]);
Print(BatteryLevel(0));
Print(BatteryLevel(3));
Print(BatteryLevel(2) / 65536);
HostSetBattery({percent: 37, charge: 'charging});
Print(BatteryLevel(0));
Print(BatteryStatus(0).chargeState);
Print(SetBatteryType(0, 'nimh));
Print(BatteryStatus(0).batteryType);
Print(SetBatteryType(0, 'carbon));
Print(MinimumBatteryCheck());
// The backlight answers what it was before.
Print(BackLight(true));
Print(BackLightStatus());
Print(BackLight(nil));
Print(BackLightStatus());
Print(EnablePowerStats(true));
Print(EnablePowerStats(nil));
Print(GetPowerStats());
stats := GetHeapStats({garbageCollectFrames: true});
Print(foreach slot, value in stats collect IsInteger(value));
Print(stats.framesHeapSize > 0);
// Only the first 32 selectors that scripts register are remembered as theirs and read back in the
// handheld's byte order; the later ones are read in the host's.
for k := 0 to 32 do RegisterGestalt(0x7100 + k, [10, 'long], [1], 4);
Print(Gestalt([0x711E, [10, 'long], 4]));
Print(Gestalt([0x711F, [10, 'long], 4]));

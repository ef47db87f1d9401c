// Script functions of batteries, the backlight, powering off and power statistics. Battery questions
// are remote procedure calls to the power manager's port; a manager that cannot be reached gives each
// function's own answer (an empty frame, the last level, 0 batteries, NIL), never a wait without end.
#pragma once

#include "objects/Ref.h"
#include "system/HostBattery.h"

class RefVar;

// The main battery's capacity as last read.
extern long gLastBatteryLevel;
// Whether power statistics are to be collected.
extern bool gCollectCPUStats;

// The words of the reboot record that hold the power statistics (the low 32 bits of each count).
constexpr int kRebootColdBootTimeWord = 100;
constexpr int kRebootProcessorOffTimeWord = 101;
constexpr int kRebootScreenOnTimeWord = 102;
constexpr int kRebootSerialOnTimeWord = 103;
constexpr int kRebootSoundOnTimeWord = 104;
// Added to the stored cold-boot time to give the script's time.
constexpr long kColdBootTimeOffset = 412324932;

// Asks the power manager for battery index's status (the raw one with `raw`): 0, -2 without a place
// for it, -10006 without a power manager, the send's error or the manager's.
long GetBatteryStatus(unsigned long index, PowerPlantStatus* status, bool raw);
// Switches the backlight off, powers down until something wakes the system and answers the wake-up
// reason number.
unsigned long SleepUntilNextWakeup();

// The symbol of a wake-up reason: 'serialgpi, 'alarm, 'user, 'cardlock, 'because, 'InterConnect for
// 2 to 7, 'because for any other.
Ref PowerOffReasonSymbol(unsigned long reason);

Ref FBatteryStatus(const RefVar& receiver, const RefVar& index);
Ref FBatteryRawStatus(const RefVar& receiver, const RefVar& index);
Ref FBatteryLevel(const RefVar& receiver, const RefVar& which);
Ref FMinimumBatteryCheck(const RefVar& receiver);
Ref FBatteryCount(const RefVar& receiver);
Ref FSetBatteryType(const RefVar& receiver, const RefVar& index, const RefVar& type);
Ref FBackLightStatus(const RefVar& receiver);
Ref FBackLight(const RefVar& receiver, const RefVar& on);
Ref FEnablePowerStats(const RefVar& receiver, const RefVar& on);
Ref FGetPowerStats(const RefVar& receiver);
Ref FResetPowerStats(const RefVar& receiver);
Ref FPowerOff(const RefVar& receiver);

// Reboot requests. The reason is recorded in the record that survives a reboot; a protected request
// made while protected monitor calls run waits for the last of them to exit.
#pragma once

#include <cstdint>

constexpr int kRebootRecordWords = 128;
constexpr int kRebootStampWord = 0;
constexpr int kRebootReasonWord = 5;
constexpr int kRebootPowerWord = 114;  // 13 or more: the reboot ends in power-off
constexpr unsigned long kRebootPowerOffLevel = 13;
constexpr uintptr_t kRebootStamp = 0x424C5447;  // 'BLTG'

extern uintptr_t gGlobalsThatLiveAcrossReboot[kRebootRecordWords];
extern bool gWantReboot;
extern long gRebootProtectCount;

// Records the error in the record that survives a reboot (word 5) and reboots: the machine's `Reset`,
// which reports the request and calls the host's reset hook when one is installed.
long Reboot(long error, unsigned long flags, bool protect);
long LastRebootError();
long CantThrowInUndefinedModeReboot();
long PowerOffAndReboot(long reason);
// Resets the machine now; a reset during a task run ends the run.
void Restart();

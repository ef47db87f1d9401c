// The handheld's machine operations on the desktop host: the 3.6864 MHz clock (simulated unless asked
// for the real one), alarms, simulated interrupt sources, atomic sections, the section map that stands
// for the MMU, the real-time clock and the power controller. This library sits below the runtime base:
// it calls nothing above it and never throws.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/host/Comp.h"

// A clock value: a count of time units in two words, high word first (see `Comp`).
using Int64 = Comp;

// Time units: counts of a 3.6864 MHz clock.
constexpr uint64_t kTimeUnitsPerSecond = 3686400;
constexpr uint64_t kTimeUnitsPerTick = 61440;  // 1/60 s

// Clock values as one signed 64-bit number and back.
inline int64_t Int64Value(const Int64& value) {
  return static_cast<int64_t>((static_cast<uint64_t>(value.hi) << 32) | (value.lo & 0xFFFFFFFFu));
}
inline Int64 MakeInt64(int64_t value) {
  return Int64{static_cast<long>(value >> 32), static_cast<unsigned long>(value & 0xFFFFFFFF)};
}

// Processor modes as `GetCPUMode` reports them; callers look at the low four bits.
constexpr unsigned long kUserMode = 16;
constexpr unsigned long kFIQMode = 17;
constexpr unsigned long kIRQMode = 18;
constexpr unsigned long kCPUModeMask = 0x0F;

// ----- Alarm words (changed only by the task holding the baton, or before tasks run) -----
// The three flags are atomic because the watchdog's thread reads them for its report.
extern std::atomic<bool> gHostAlarmArmed;
extern Int64 gHostAlarmTime;
extern std::atomic<bool> gHostTimeSliceArmed;
extern Int64 gHostTimeSliceDeadline;
extern std::atomic<bool> gHostInterruptEnabled;
extern bool gHostRTCAlarmArmed;
extern unsigned long gHostRTCAlarmSeconds;
extern unsigned long gHostRealTimeClockBase;
extern long gHostInterruptLevel;
extern unsigned long gHostDomainAccess;
extern bool gHostPoweredOff;
extern unsigned long gHostResetCount;
extern void (*gHostResetHook)();

// ----- Atomic sections: one recursive machine lock shared by all host threads -----
void EnterAtomic();
void ExitAtomic();
void EnterFIQAtomic();
void ExitFIQAtomic();
bool InAtomicSection();
// Leaves, for good, every atomic section the calling thread is in (a thread that ends the run from
// inside one, as an unhandled exception's reboot does, would otherwise keep the machine locked).
void LeaveAtomicSectionsForGood();
void HostAtomicNesting(int32_t* atomic, int32_t* fiq);
unsigned long Swap(unsigned long* word, unsigned long value);
unsigned char SwapByte(unsigned char* byte, unsigned char value);

// ----- Interrupts -----
void DisableInterrupt(void* interrupt);
void QuickEnableInterrupt(void* interrupt);
void SetTimeSliceAlarm(unsigned long units);
void DisableAllInterrupts();
void HInitInterrupts();
void InitInterruptTables();
void UpdateClock();
void SetDomainRange(unsigned long, unsigned long, unsigned long);
void ClearDomainRange(unsigned long, unsigned long, unsigned long);
bool IsSuperMode();

// A simulated interrupt source: the deadline procedure stores when it wants service and answers true,
// or answers false when it wants none; the delivery procedure serves it.
using HostDeadlineProc = bool (*)(Int64* deadline);
using HostDeliverProc = void (*)();
constexpr int kHostInterruptSourceLimit = 8;
bool HostRegisterInterruptSource(HostDeadlineProc deadline, HostDeliverProc deliver);
void HostUnregisterInterruptSource(HostDeadlineProc deadline, HostDeliverProc deliver);
void HostDeliverInterruptSources(const Int64* now);
bool HostInterruptSourcesDeadline(Int64* deadline);

// ----- Clock -----
void GetClock(Int64* now);
void HostUseRealClock(bool real);
bool HostUsesRealClock();
void HostAdvanceClock(unsigned long units);
void HostSetClock(const Int64* value);
void HostSleepUntil(const Int64* deadline);
// The idle task's sleep: as `HostSleepUntil`, but on the real clock it ends early, with the clock short
// of the deadline, once `HostWakeIdleSleep` was called since the last such sleep began or ended (so a
// wake that comes between the idle task's look at its deadlines and its sleep is not lost).
void HostIdleSleepUntil(const Int64* deadline);
// Called from any thread when an interrupt source may have become due sooner than the idle task
// knew (a pen put down, a key pressed): the idle task looks at its deadlines again at once.
void HostWakeIdleSleep();
int64_t HostMonotonicNanoseconds();
bool SetAlarm(const Int64* when);
void DisableAlarm1();
// Exact conversions between host nanoseconds and time units (floor), free of overflow; a result past
// the 64-bit range saturates.
int64_t HostNanosecondsToUnits(int64_t nanoseconds);
int64_t HostUnitsToNanoseconds(int64_t units);

// ----- Real-time clock (seconds) -----
unsigned long GetRealTimeClock();
void WriteRealTimeClock(unsigned long seconds);
long SetRealTimeClockAlarm(unsigned long seconds);
long ClearRealTimeClockAlarm();
bool HostRTCAlarmDeadline(Int64* deadline);

// ----- Machine information -----
unsigned long LowLevelGetCPUType();
unsigned long GetCPUClockSpeed();
unsigned long GetCPUMode();
unsigned long GetRamSize();
unsigned long GetMachineRandomSeed(unsigned long salt);
long GetSystemSerialNumber(void* serial);
// The calling thread's stack: `top` its highest address, `bottom` top minus the size; answers the size.
unsigned long GetStackBounds(unsigned long* bottom, void** top);
// The main thread's stack as the C library works it out from the process's memory map, read here
// without its formatted scanning: the top is the page above `__libc_stack_end`, the size the stack
// limit less what lies above that page in its mapping, in whole pages, cut at the mapping below. False
// on another thread or where the map cannot be read. `GetStackBounds` takes it where the program's
// arguments do not lie as the kernel lays them out (under valgrind, for one).
bool MainThreadStackFromMemoryMap(void** base, size_t* size);
void SetDomainAccessControl(unsigned long bits);

// ----- Section map and physical memory -----
struct PhysicalRegion {
  unsigned long physicalBase;
  unsigned long size;
  char* host;
};
void AddNewSecPNJT(unsigned long virtualAddress, unsigned long physicalAddress, unsigned long domain,
                   unsigned long permission, bool cacheable);
void HostClearSections();
void HostRegisterPhysicalMemory(unsigned long physicalBase, unsigned long size, char* host);
void HostUnregisterPhysicalMemory(unsigned long physicalBase);
void* VirtualAddressToPointer(unsigned long virtualAddress);

// ----- Reset and power -----
constexpr unsigned long kHostWakeRTCAlarm = 0x4;
constexpr unsigned long kHostWakePowerSwitch = 0x100;
long Reset();
void IOPowerOffAll();
long PlatformPowerOnSystem();
void HostPowerWake(unsigned long events);
bool HostPowerAsleep();
unsigned long HostPowerSleeps();
void HostPowerWindowOpened();
void HostPowerWakeAfter(unsigned long milliseconds);
void PlatformPowerOffSystem();
unsigned long PlatformPowerEvent();
unsigned long PlatformTranslatePowerEvent(unsigned long events);

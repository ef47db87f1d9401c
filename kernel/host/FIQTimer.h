// Short, precise delays on the free-running counter (the low 32 bits of the 3.6864 MHz clock): the FIQ
// timer multiplexes four one-shot slots onto one match register, whose match is a host interrupt
// source; the delay timer busy-waits or polls a timeout. Slot procedures run at interrupt level and
// must make no system calls.
#pragma once

#include <cstdint>

#include "kernel/host/HostMachine.h"

using FIQTimerProcPtr = void (*)(void* context, unsigned long argument);

constexpr int kFIQTimerSlots = 4;
constexpr unsigned long kFIQTimerMinimumDelay = 180;

// One slot; all zero when free.
struct FIQTimer {
  FIQTimerProcPtr fProcedure = nullptr;
  void* fContext = nullptr;
  unsigned long fArgument = 0;
  unsigned long fDelay = 0;  // remaining counter units
  unsigned long fArmed = 0;
};

class TFIQTimer {
 public:
  explicit TFIQTimer(unsigned long* registers);
  long Init();
  FIQTimer* AcquireFIQTimer(FIQTimerProcPtr procedure, void* context);
  void ReleaseFIQTimer(FIQTimer* slot);
  void ReleaseFIQTimers(void* context);
  void SetFIQTimer(FIQTimer* slot, unsigned long delay, unsigned long argument);
  void ResetFIQTimer(FIQTimer* slot);
  void InitFIQTimer(FIQTimer* slot);
  void InitializeFIQTimers();
  void FIQTimerInterrupt();
  void ServiceFIQTimers();
  // Brings every armed slot's delay up to date; answers the last due slot, or none.
  FIQTimer* DecrementFIQTimers(unsigned long elapsed);
  void SetFIQTimerForShortestDelay();

  const FIQTimer& Slot(int index) const { return fSlots[index]; }
  bool HardwareArmed() const { return fHardwareArmed; }

 private:
  bool IsOwnSlot(const FIQTimer* slot) const;

  unsigned long fLastCount = 0;
  [[maybe_unused]] unsigned long* fRegisters;  // the timer hardware's registers; the host has none
  FIQTimer fSlots[kFIQTimerSlots];
  bool fInitialised = false;
  bool fHardwareArmed = false;
  bool fServicing = false;
};

extern TFIQTimer* gFIQTimer;

long InitFIQTimer();
TFIQTimer* GetFIQTimerObject();

// The hardware: the counter, the match register and its interrupt source.
unsigned long FIQTimerCounter();
void FIQTimerSetMatch(unsigned long match);
void FIQTimerEnable();
void FIQTimerDisable();
bool FIQTimerEnabled();
unsigned long FIQTimerMatch();
void FIQTimerInstallHardware(TFIQTimer* timer);
bool FIQDeadline(Int64* deadline);
void FIQDeliver();

// Busy-waits until the counter has advanced by `units`. With the simulated clock nothing else may
// move the counter, so the wait moves the clock to its end instead of spinning for ever.
void ShortTimerDelay(unsigned long units);

class TDelayTimer {
 public:
  unsigned long ShortTimerDelay(unsigned long units);
  void ResetTimeOut(unsigned long units);
  bool TimedOut() const;
  bool TimedOut(unsigned long units) const;
  void ShortTimerDelayUntil(unsigned long units);
  unsigned long GetHardwareTime() const { return FIQTimerCounter(); }
  static unsigned long ConvertToHardwareTime(unsigned long units) { return units + 1; }
  static unsigned long ConvertFromHardwareTime(unsigned long units) { return units; }

 private:
  unsigned long fStart = 0;
  unsigned long fTimeout = 0;
};

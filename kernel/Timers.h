// The timer engine: kernel messages ordered by due time on the 3.6864 MHz clock, driven by the one
// timer alarm. Its procedures run at interrupt level and only queue work for the next switch point.
#pragma once

#include <cstdint>

#include "kernel/KernelQueues.h"
#include "kernel/Ports.h"
#include "kernel/host/HostMachine.h"

class TTimerEngine {
 public:
  TTimerEngine();
  void Start() {}
  // Inserts by due time after every entry due at or before it; false when already due (not queued).
  bool Queue(TSharedMemMsg* message);
  bool QueueTimer(TSharedMemMsg* message, unsigned long delay, void* argument, TimerProcPtr procedure);
  bool QueueTimeout(TSharedMemMsg* message);
  bool QueueDelay(TSharedMemMsg* message);
  void Remove(TSharedMemMsg* message);
  void Alarm();
  TSharedMemMsg* Head() const;
  TSharedMemMsg* Next(TSharedMemMsg* message) const;

 private:
  // Sets the due time, procedure and marks and queues; the marks go again when it was not queued.
  bool QueueMarked(TSharedMemMsg* message, const Int64& due, TimerProcPtr procedure, void* argument,
                   unsigned long marks);

  TDoubleQContainer fQueue;
};

// A timeout this long never expires on the handheld: such a send or receive fails at once.
constexpr unsigned long kTimeoutRefused = 0xFFFFFFFF;

extern TTimerEngine* gTimerEngine;
extern TDoubleQContainer* gTimerDeferred;
extern unsigned long gTimerInterruptCount;

// Makes the engine and the deferred queue and installs the timer interrupt.
void InitTime();
void TimerInterruptHandler();
bool SetAlarmAtomic(const Int64* when);
void ClearAlarmAtomic();

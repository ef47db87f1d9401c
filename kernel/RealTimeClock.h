// The real-time clock's 16 named alarm slots, in whole seconds since 1904: each sends a message or
// calls a procedure when due, including while the machine sleeps; relative alarms move with the clock
// when it is set. The alarm scan runs at interrupt level under a spin flag that a nested request only
// marks, so no request is lost.
#pragma once

#include <cstdint>

#include "kernel/host/HostMachine.h"

using RealTimeAlarmProcPtr = long (*)(void* argument, unsigned long unused);

constexpr int kRealTimeAlarmSlots = 16;
constexpr long kRealTimeNotCheckedIn = -1;
constexpr long kRealTimeSlotsFull = -2;

// One slot: the 13 words of the handheld's table, in order.
struct RealTimeAlarm {
  unsigned long fName = 0;  // 0 = free
  unsigned long fTime = 0;  // seconds
  unsigned long fPort = 0;
  unsigned long fMessage = 0;
  unsigned long fType = 0;
  void* fBufferOrArgument = nullptr;
  unsigned long fSize = 0;
  long fResult = 0;
  unsigned long fArmed = 0;
  unsigned long fWake = 0;
  unsigned long fIsProcedure = 0;
  RealTimeAlarmProcPtr fProcedure = nullptr;
  unsigned long fRelative = 0;

  void Init(unsigned long name, unsigned long seconds, unsigned long port, unsigned long message,
            void* buffer, unsigned long size, unsigned long type);
  void Init(unsigned long name, unsigned long seconds, RealTimeAlarmProcPtr procedure, void* argument,
            bool wake, bool relative);
  // Fires the slot once when it is armed and due at `now`.
  bool Fire(unsigned long now);
};

class TRealTimeClock {
 public:
  static long CheckIn(unsigned long name);
  static long CheckOut(unsigned long name);
  static int FindSlot(unsigned long name);
  static long NewName(unsigned long* name);
  static long SetAlarm(unsigned long name, const Int64& when, unsigned long port, unsigned long message,
                       void* buffer, unsigned long size, unsigned long type);
  static long SetAlarm(unsigned long name, unsigned long seconds, RealTimeAlarmProcPtr procedure,
                       void* argument, bool wake, bool relative);
  static long ClearAlarm(unsigned long name);
  static long AlarmStatus(unsigned long name, bool* armed, Int64* when, long* result);
  static void SetRealTimeClock(unsigned long seconds);
  static void Alarm();
  static void Cleanup() { Alarm(); }
  static bool SleepingCheckFire() { return CheckAlarmsStaySleeping(); }
  static bool CheckAlarmsStaySleeping();
  static bool PrimSetAlarm(unsigned long seconds);
  static bool PrimRawSetAlarm(unsigned long seconds);
  // Frees every slot and flag (a fresh machine).
  static void Reset();
  static const RealTimeAlarm& Slot(int index) { return fSlots[index]; }

 private:
  static void AfterSetting(unsigned long seconds);
  static bool Scan(unsigned long* earliest);

  static RealTimeAlarm fSlots[kRealTimeAlarmSlots];
  static unsigned long fNextName;
  static unsigned long fAssigningName;
  static unsigned long fUpdatingAlarm;
  static unsigned long fChangingTime;
  static unsigned long fAlarmSet;
  static unsigned long fCurrentAlarm;
  static unsigned long fFixUp;
};

// The request block of the calling task: the first words of its globals block.
uintptr_t* RealTimeClockRequestBlock();
// Carries out the real-time clock request in the calling task's request block.
long RealTimeClockDispatch();
long RealTimeClockDispatch(uintptr_t* request);
void InitRealTimeClock();

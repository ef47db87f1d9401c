// Times as tasks hold them: a signed 64-bit count of hardware clock units (3,686,400 a second) kept as
// two words, high word first, and its conversions into coarser units. Nothing here allocates or throws.
#pragma once

#include <cstdint>

#include "kernel/RealClock.h"

// Hardware clock units in one unit: 1 (clock units), 3686 (milliseconds) or 3686400 (seconds).
using TimeUnits = unsigned long;
constexpr TimeUnits kClockUnits = 1;
constexpr TimeUnits kMilliseconds = 3686;
constexpr TimeUnits kSeconds = 3686400;

class TTime {
 public:
  TTime() = default;
  // count × units, as a 64-bit product.
  TTime(unsigned long count, TimeUnits units) { Set(count, units); }
  static TTime FromValue(int64_t value);

  void Set(unsigned long count, TimeUnits units);
  // The time in `units`, truncated: 0 for a negative time, at most 4294967294.
  unsigned long ConvertTo(TimeUnits units) const;
  int64_t Value() const;

  TTime operator+(const TTime& other) const { return FromValue(Value() + other.Value()); }
  TTime operator-(const TTime& other) const { return FromValue(Value() - other.Value()); }
  bool operator==(const TTime& other) const { return Value() == other.Value(); }
  bool operator<(const TTime& other) const { return Value() < other.Value(); }

  long fHigh = 0;          // the high 32 bits, signed
  unsigned long fLow = 0;  // the low 32 bits
};

// The clock now.
TTime GetGlobalTime();
// The clock plus `delta` clock units.
TTime TimeFromNow(unsigned long delta);
// The time in milliseconds, truncated; the quotient keeps 31 bits and its sign.
long TTimeToMilliseconds(const TTime& time);

// The processor time a task has used: the calling task's for id 0. In a task through the generic
// call; outside any task only id 0 has an answer (the clock). A refused call gives 0.
TTime GetTaskTime(unsigned long taskId);

// Waits until the tick count reaches `ticks`, as `Wait` does; a time already past returns at once.
void SleepTillTicks(unsigned long ticks);

// The real-time clock's alarms and time, as requests written into the calling task's request block
// and handed to the clock (the generic call in a task, directly outside one). Alarms are named by an
// unsigned long; each call answers the clock's result.
class TURealTimeAlarm {
 public:
  static long SetAlarm(unsigned long name, TTime when, unsigned long portId, unsigned long msgId, void* data,
                       long size, unsigned long type);
  static long SetAlarm(unsigned long name, TTime when, long (*procedure)(void*), void* refCon,
                       unsigned long fifth, unsigned long sixth);
  static long ClearAlarm(unsigned long name);
  static long AlarmStatus(unsigned long name, unsigned char* pending, TTime* when, long* result);
  static long CheckIn(unsigned long name);
  static long NewName(unsigned long* name);
  static long CheckOut(unsigned long name);
  static TTime Time();
  static long SetTime(TTime time);
};

// Values kept across reboots: tablet calibration (the tag 'G00D' and four values) and the patch
// area. Requests go through the calling task's request block.
constexpr unsigned long kTabletCalibrationTag = 0x47303044;  // 'G00D'
constexpr int kRebootPatchBaseWord = 10;
constexpr int kRebootPatchPagesWord = 11;
constexpr int kRebootCalibrationWord = 78;  // the tag, then the four values
constexpr int kCalibrationWords = 5;
constexpr unsigned long kPatchPageBytes = 4096;

uintptr_t* PersistentInfoRequestBlock();
// Whether a request goes through the kernel's gate (from a task in user mode) or straight to the
// kernel's side (outside any task, in supervisor mode and at interrupt level).
bool ThroughGate();
long SetTabletCalibrationData(long a, long b, long c, long d);
long SetTabletCalibrationDataSWI();
long GetTabletCalibrationDataSWI();
long GetPatchInfo(unsigned long* base, unsigned long* size);
long SuperGetPatchInfo(unsigned long* base, unsigned long* size);
// The size of the system's RAM for the selector 0xFFFFFFFF, else 0.
unsigned long InternalRAMInfo(unsigned long selector);

// The kernel sides of the generic calls 3 (task time), 47 (patch information), 51 and 52 (tablet
// calibration), working on the calling task's request block.
long TaskTimeKernelGlue(unsigned long taskId, unsigned long* high, unsigned long* low);
long PrimGetPatchInfo();
long PrimSetTabletCalibrationData();
long PrimGetTabletCalibrationData();

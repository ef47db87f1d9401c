// Times as tasks hold them, and the clock read as a time. The clock is read directly: it is the same
// count in every task and outside any.
#include "kernel/UserTime.h"

#include "base/Memory.h"
#include "kernel/GenericCalls.h"
#include "kernel/KernelHost.h"
#include "kernel/ObjectManager.h"
#include "kernel/RealTimeClock.h"
#include "kernel/Scheduler.h"
#include "kernel/SystemCalls.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/KernelErrors.h"
#include "kernel/host/Reboot.h"

namespace {

// Word 0 of a patch request must hold this value; PrimGetPatchInfo answers 0 and other values with
// two different errors.
constexpr unsigned long kPatchInfoRequest = 1;
constexpr unsigned long kRAMInfoSelector = 0xFFFFFFFF;

// The real-time clock's request codes.
enum AlarmRequest : uintptr_t {
  kAlarmMessage = 0,
  kAlarmProcedure = 1,
  kAlarmClear = 2,
  kAlarmStatus = 3,
  kAlarmCheckIn = 4,
  kAlarmNewName = 5,
  kAlarmCheckOut = 6,
  kAlarmTime = 7,
  kAlarmSetTime = 8,
};

// The high half passes through 32 unsigned bits so that a negative time does not spread its sign
// over a wider word: fHigh -1 is stored as 0xFFFFFFFF. TimeAt narrows it back to a signed 32-bit
// value and gets -1 again.
void StoreTime(uintptr_t* words, const TTime& time) {
  words[0] = static_cast<uintptr_t>(static_cast<uint32_t>(time.fHigh));
  words[1] = time.fLow & 0xFFFFFFFFu;
}

TTime TimeAt(const uintptr_t* words) {
  TTime time;
  time.fHigh = static_cast<long>(static_cast<int32_t>(words[0]));
  time.fLow = words[1] & 0xFFFFFFFFu;
  return time;
}

// Only words 0 and 1 are set here. The caller fills the words its code needs before HandOver and
// reads the answers from the same block afterwards.
uintptr_t* AlarmRequestBlock(AlarmRequest code, unsigned long name) {
  uintptr_t* request = RealTimeClockRequestBlock();
  request[0] = code;
  request[1] = name;
  return request;
}

// Parameters travel in the request block, so both routes need no arguments: a task outside
// supervisor mode enters the kernel by the selector, and other callers run the procedure directly.
long HandOver(unsigned long selector, long (*direct)()) {
  if (ThroughGate()) return GenericSWI(selector);
  return direct();
}

long DispatchAlarm() {
  return RealTimeClockDispatch();
}

}  // namespace

// Without a current task (id 0), or already in supervisor mode, the kernel's data is reached by a
// plain call instead of a system call.
bool ThroughGate() {
  return gCurrentTaskId != 0 && !IsSuperMode();
}

// Splits the 64 bits in two: 0x100000002 gives fHigh 1 and fLow 2, and -1 gives fHigh -1 and fLow
// 0xFFFFFFFF.
TTime TTime::FromValue(int64_t value) {
  uint64_t bits = static_cast<uint64_t>(value);
  TTime time;
  time.fHigh = static_cast<long>(static_cast<int32_t>(bits >> 32));
  time.fLow = static_cast<unsigned long>(bits & 0xFFFFFFFFu);
  return time;
}

// Both factors are cut to 32 bits, so the unsigned product fits 64 bits: 0x10000 times 0x10000
// gives fHigh 1, fLow 0. A product of 2^63 or more reads as a negative time.
void TTime::Set(unsigned long count, TimeUnits units) {
  uint64_t product = static_cast<uint64_t>(count & 0xFFFFFFFFu) * static_cast<uint64_t>(units & 0xFFFFFFFFu);
  *this = FromValue(static_cast<int64_t>(product));
}

int64_t TTime::Value() const {
  uint64_t high = static_cast<uint64_t>(static_cast<uint32_t>(fHigh)) << 32;
  return static_cast<int64_t>(high | (fLow & 0xFFFFFFFFu));
}

unsigned long TTime::ConvertTo(TimeUnits units) const {
  int64_t value = Value();
  // A negative time would turn into a huge count in the unsigned cast below, so it answers 0, as
  // zero units do.
  if (value <= 0 || units == 0) return 0;
  return ConvertClockUnits(static_cast<uint64_t>(value), units);
}

TTime GetGlobalTime() {
  Int64 now;
  GetClock(&now);
  return TTime::FromValue(Int64Value(now));
}

// The delta is unsigned: 0xFFFFFFFF means 4294967295 clock units ahead, not one unit back.
TTime TimeFromNow(unsigned long delta) {
  return GetGlobalTime() + TTime::FromValue(static_cast<int64_t>(delta & 0xFFFFFFFFu));
}

// Signed division rounds toward zero, and the quotient is held to the signed 32-bit range:
// 0x80000000 milliseconds answers 0x7FFFFFFF.
long TTimeToMilliseconds(const TTime& time) {
  int64_t quotient = time.Value() / static_cast<int64_t>(kMilliseconds);
  constexpr int64_t kLargest = 0x7FFFFFFF;
  if (quotient > kLargest) return static_cast<long>(kLargest);
  if (quotient < -kLargest - 1) return static_cast<long>(-kLargest - 1);
  return static_cast<long>(quotient);
}

TTime GetTaskTime(unsigned long taskId) {
  unsigned long high = 0;
  unsigned long low = 0;
  long result = ThroughGate() ? GenericWithReturnSWI(kGenericTaskTime, taskId, 0, 0, &high, &low, nullptr)
                              : TaskTimeKernelGlue(taskId, &high, &low);
  // The error code is not passed on; a failed lookup yields a default-made time.
  if (result != 0) return TTime();
  TTime time;
  time.fHigh = static_cast<long>(static_cast<int32_t>(high));
  time.fLow = low & 0xFFFFFFFFu;
  return time;
}

// Task id 0 asks for the global clock instead of a task's time. Both pointers must be valid, and
// they are written only on success.
long TaskTimeKernelGlue(unsigned long taskId, unsigned long* high, unsigned long* low) {
  int64_t units = 0;
  if (taskId == 0) {
    units = GetGlobalTime().Value();
  } else {
    // The id's type is checked before the lookup, which is what permits the cast to TTask below. A
    // wrong type, a missing table and an absent object all end in the same error.
    TKernelObject* object =
        ObjectType(taskId) == kTaskType && gObjectTable != nullptr ? gObjectTable->Get(taskId) : nullptr;
    if (object == nullptr) return kOSErrNoMoreTasks;  // the code the task calls answer for a bad id
    auto* task = static_cast<TTask*>(object);
    // The running task's slice so far counts too; the host delivers interrupts inside that slice's
    // own time, so there is nothing to take off.
    units = Int64Value(task->fTaskTime) + (task == gCurrentTask.load() ? CurrentSliceTime(task) : 0);
  }
  TTime time = TTime::FromValue(units);
  *high = static_cast<unsigned long>(static_cast<uint32_t>(time.fHigh));
  *low = time.fLow;
  return 0;
}

void SleepTillTicks(unsigned long ticks) {
  // The difference wraps at 32 bits and is then read as signed, so a target past the counter's
  // wrap still works: target 5 at tick 0xFFFFFFFB is 10 ahead. A target already reached gives 0 or
  // less and returns at once.
  auto ahead = static_cast<int32_t>(static_cast<uint32_t>(ticks) - static_cast<uint32_t>(Ticks()));
  if (ahead >= 1) Wait(static_cast<unsigned long>(ahead));
}

// ----- Alarms -----

long TURealTimeAlarm::SetAlarm(unsigned long name, TTime when, unsigned long portId, unsigned long msgId,
                               void* data, long size, unsigned long type) {
  uintptr_t* request = AlarmRequestBlock(kAlarmMessage, name);
  StoreTime(&request[2], when);
  request[4] = portId;
  request[5] = msgId;
  request[6] = type;
  // Only the data's address and size enter the request, not its bytes.
  request[7] = reinterpret_cast<uintptr_t>(data);
  request[8] = static_cast<uintptr_t>(size);
  return HandOver(kGenericRealTimeClock, DispatchAlarm);
}

long TURealTimeAlarm::SetAlarm(unsigned long name, TTime when, long (*procedure)(void*), void* refCon,
                               unsigned long fifth, unsigned long sixth) {
  // The reference constant shares word 7 with the data address of a message alarm; the procedure
  // has word 11 to itself.
  uintptr_t* request = AlarmRequestBlock(kAlarmProcedure, name);
  StoreTime(&request[2], when);
  request[7] = reinterpret_cast<uintptr_t>(refCon);
  request[9] = fifth;
  request[11] = reinterpret_cast<uintptr_t>(procedure);
  request[12] = sixth;
  return HandOver(kGenericRealTimeClock, DispatchAlarm);
}

long TURealTimeAlarm::ClearAlarm(unsigned long name) {
  AlarmRequestBlock(kAlarmClear, name);
  return HandOver(kGenericRealTimeClock, DispatchAlarm);
}

// The return value is that of the request, while `result` receives the block's word 5. The time
// sits in words 3 and 4 because word 2 holds the pending flag. Each pointer may be null.
long TURealTimeAlarm::AlarmStatus(unsigned long name, unsigned char* pending, TTime* when, long* result) {
  uintptr_t* request = AlarmRequestBlock(kAlarmStatus, name);
  long status = HandOver(kGenericRealTimeClock, DispatchAlarm);
  if (pending != nullptr) *pending = request[2] != 0 ? 1 : 0;
  if (when != nullptr) *when = TimeAt(&request[3]);
  if (result != nullptr) *result = static_cast<long>(request[5]);
  return status;
}

long TURealTimeAlarm::CheckIn(unsigned long name) {
  AlarmRequestBlock(kAlarmCheckIn, name);
  return HandOver(kGenericRealTimeClock, DispatchAlarm);
}

long TURealTimeAlarm::NewName(unsigned long* name) {
  // The name goes in as 0, and the new one is read back from the same word.
  uintptr_t* request = AlarmRequestBlock(kAlarmNewName, 0);
  long result = HandOver(kGenericRealTimeClock, DispatchAlarm);
  if (name != nullptr) *name = request[1];
  return result;
}

long TURealTimeAlarm::CheckOut(unsigned long name) {
  AlarmRequestBlock(kAlarmCheckOut, name);
  return HandOver(kGenericRealTimeClock, DispatchAlarm);
}

TTime TURealTimeAlarm::Time() {
  uintptr_t* request = AlarmRequestBlock(kAlarmTime, 0);
  HandOver(kGenericRealTimeClock, DispatchAlarm);
  // The clock's answer comes back in words 2 and 3, where SetTime puts its input.
  return TimeAt(&request[2]);
}

long TURealTimeAlarm::SetTime(TTime time) {
  uintptr_t* request = AlarmRequestBlock(kAlarmSetTime, 0);
  StoreTime(&request[2], time);
  return HandOver(kGenericRealTimeClock, DispatchAlarm);
}

// ----- Values kept across reboots -----

uintptr_t* PersistentInfoRequestBlock() {
  // Alarms use this block too, so finish one request, including reading its answers, before
  // preparing another of either kind.
  return RealTimeClockRequestBlock();
}

long SetTabletCalibrationData(long a, long b, long c, long d) {
  // The tag takes word 0 because PrimSetTabletCalibrationData copies the block from its start,
  // keeping the tag with the values.
  uintptr_t* request = PersistentInfoRequestBlock();
  request[0] = kTabletCalibrationTag;
  request[1] = static_cast<uintptr_t>(a);
  request[2] = static_cast<uintptr_t>(b);
  request[3] = static_cast<uintptr_t>(c);
  request[4] = static_cast<uintptr_t>(d);
  SetTabletCalibrationDataSWI();
  return 0;
}

long SetTabletCalibrationDataSWI() {
  return HandOver(kGenericSetTabletCalibration, PrimSetTabletCalibrationData);
}

// The answer is left in the request block, starting at word 0, for the caller to read.
long GetTabletCalibrationDataSWI() {
  return HandOver(kGenericGetTabletCalibration, PrimGetTabletCalibrationData);
}

long PrimSetTabletCalibrationData() {
  const uintptr_t* request = PersistentInfoRequestBlock();
  for (int i = 0; i < kCalibrationWords; ++i)
    gGlobalsThatLiveAcrossReboot[kRebootCalibrationWord + i] = request[i];
  return 0;
}

long PrimGetTabletCalibrationData() {
  uintptr_t* request = PersistentInfoRequestBlock();
  for (int i = 0; i < kCalibrationWords; ++i)
    request[i] = gGlobalsThatLiveAcrossReboot[kRebootCalibrationWord + i];
  return 0;
}

long GetPatchInfo(unsigned long* base, unsigned long* size) {
  // The direct route leaves the request block untouched.
  if (!ThroughGate()) return SuperGetPatchInfo(base, size);
  uintptr_t* request = PersistentInfoRequestBlock();
  request[0] = kPatchInfoRequest;
  long result = GenericSWI(kGenericPatchInfo);
  if (base != nullptr) *base = request[1];
  // Word 2 counts pages, so it is scaled to bytes here, as SuperGetPatchInfo does for direct
  // callers.
  if (size != nullptr) *size = request[2] * kPatchPageBytes;
  return result;
}

long SuperGetPatchInfo(unsigned long* base, unsigned long* size) {
  if (base != nullptr) *base = gGlobalsThatLiveAcrossReboot[kRebootPatchBaseWord];
  if (size != nullptr) *size = gGlobalsThatLiveAcrossReboot[kRebootPatchPagesWord] * kPatchPageBytes;
  return 0;
}

// Request 0 answers not implemented, 1 is served, and 2 or more is a bad parameter. On an error
// words 1 and 2 stay as they were.
long PrimGetPatchInfo() {
  uintptr_t* request = PersistentInfoRequestBlock();
  if (request[0] == 0) return kOSErrNotImplemented;
  if (request[0] != kPatchInfoRequest) return kOSErrBadParameter;
  request[1] = gGlobalsThatLiveAcrossReboot[kRebootPatchBaseWord];
  request[2] = gGlobalsThatLiveAcrossReboot[kRebootPatchPagesWord];
  return 0;
}

unsigned long InternalRAMInfo(unsigned long selector) {
  // Only the low 32 bits are compared, so an all-ones selector matches whatever the width of a
  // long; any other selector answers 0.
  return (selector & 0xFFFFFFFFu) == kRAMInfoSelector ? static_cast<unsigned long>(SystemRAMSize()) : 0;
}

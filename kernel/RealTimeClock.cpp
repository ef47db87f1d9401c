// The real-time clock's alarm slots. The scan runs with `fUpdatingAlarm` taken; a request that finds
// it taken only sets `fFixUp`, which makes the running scan go round again. Name assignment and clock
// setting have spin flags of their own. Slots fire once: the armed flag is cleared by a swap.
#include "kernel/RealTimeClock.h"

#include "base/RomBugs.h"
#include "kernel/KernelHost.h"
#include "kernel/Ports.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"

RealTimeAlarm TRealTimeClock::fSlots[kRealTimeAlarmSlots];
unsigned long TRealTimeClock::fNextName = 0;
unsigned long TRealTimeClock::fAssigningName = 0;
unsigned long TRealTimeClock::fUpdatingAlarm = 0;
unsigned long TRealTimeClock::fChangingTime = 0;
// While this is 0, `fCurrentAlarm` means nothing; while it is 1, `fCurrentAlarm` is the second
// last recorded for the hardware alarm, which lets a later request be skipped.
unsigned long TRealTimeClock::fAlarmSet = 0;
unsigned long TRealTimeClock::fCurrentAlarm = 0;
unsigned long TRealTimeClock::fFixUp = 0;

namespace {

// An `unsigned long` may be wider than 32 bits on the host, so the mask makes the name counter
// wrap from 0xFFFFFFFF to 0 and keeps the low word of a time to 32 bits.
constexpr unsigned long kNameMask = 0xFFFFFFFF;

// Request block words.
enum RequestSelector : uintptr_t {
  kRequestMessageAlarm = 0,
  kRequestProcedureAlarm = 1,
  kRequestClearAlarm = 2,
  kRequestAlarmStatus = 3,
  kRequestCheckIn = 4,
  kRequestNewName = 5,
  kRequestCheckOut = 6,
  kRequestGetClock = 7,
  kRequestSetClock = 8,
};

// Swap hands back the old value, so the loop ends for the one caller that turned 0 into 1. The
// flag is not recursive: taking it twice in the same call chain would spin forever.
void TakeSpin(unsigned long* flag) {
  while (Swap(flag, 1) != 0) {
  }
}

void ReleaseSpin(unsigned long* flag) {
  Swap(flag, 0);
}

// Part seconds are dropped, so 2.5 seconds gives 2, and a zero or negative time gives 0.
unsigned long SecondsOf(const Int64& time) {
  int64_t units = Int64Value(time);
  return units <= 0 ? 0 : static_cast<unsigned long>(units / static_cast<int64_t>(kTimeUnitsPerSecond));
}

Int64 TimeOfSeconds(unsigned long seconds) {
  return MakeInt64(static_cast<int64_t>(seconds) * static_cast<int64_t>(kTimeUnitsPerSecond));
}

// The high word passes through `int32_t` to keep its sign where `long` is wider: 0xFFFFFFFF
// becomes -1, which `SecondsOf` then turns into 0.
Int64 TimeWords(const uintptr_t* words) {
  return Int64{static_cast<long>(static_cast<int32_t>(words[0])), words[1] & kNameMask};
}

void StoreTime(uintptr_t* words, const Int64& time) {
  words[0] = static_cast<uintptr_t>(static_cast<uint32_t>(time.hi));
  words[1] = time.lo & kNameMask;
}

}  // namespace

// ----- Slots -----

void RealTimeAlarm::Init(unsigned long name, unsigned long seconds, unsigned long port, unsigned long message,
                         void* buffer, unsigned long size, unsigned long type) {
  *this = RealTimeAlarm{};
  fName = name;
  fTime = seconds;
  fPort = port;
  fMessage = message;
  fType = type;
  fBufferOrArgument = buffer;
  fSize = size;
  // A message alarm always counts as waking, so `CheckAlarmsStaySleeping` ends the sleep for it
  // and does not send it itself.
  fWake = 1;
  fArmed = 1;
}

void RealTimeAlarm::Init(unsigned long name, unsigned long seconds, RealTimeAlarmProcPtr procedure,
                         void* argument, bool wake, bool relative) {
  *this = RealTimeAlarm{};
  fName = name;
  fTime = seconds;
  fBufferOrArgument = argument;
  fWake = wake ? 1 : 0;
  fIsProcedure = 1;
  fProcedure = procedure;
  fRelative = relative ? 1 : 0;
  // Arming comes last, after the fields that `Fire` reads once it finds the slot armed.
  fArmed = 1;
}

bool RealTimeAlarm::Fire(unsigned long now) {
  // The swap is reached only for a named slot that is due, so a slot with time 101 stays armed at
  // 100 and fires at 101. Disarming before the call lets a procedure set its own slot again
  // without that being undone on return.
  if (fName == 0 || fTime > now || Swap(&fArmed, 0) == 0) return false;
  if (fIsProcedure != 0)
    fResult = fProcedure != nullptr ? fProcedure(fBufferOrArgument, 0) : 0;
  else
    fResult = SendForInterrupt(fPort, fMessage, 0, fBufferOrArgument, fSize, fType, 0, nullptr, false);
  return true;
}

// ----- Names -----

int TRealTimeClock::FindSlot(unsigned long name) {
  for (int i = 0; i < kRealTimeAlarmSlots; ++i)
    if (fSlots[i].fName == name) return i;
  return -1;
}

long TRealTimeClock::CheckIn(unsigned long name) {
  int slot = FindSlot(0);
  if (slot < 0) return kRealTimeSlotsFull;
  fSlots[slot] = RealTimeAlarm{};
  fSlots[slot].fName = name;
  return 0;
}

// An unknown name is also answered with 0. The hardware alarm is left alone: if it was meant for
// this slot, the scan it starts finds nothing here and programs the next one.
long TRealTimeClock::CheckOut(unsigned long name) {
  int slot = FindSlot(name);
  if (slot >= 0) {
    fSlots[slot].fArmed = 0;
    fSlots[slot].fName = 0;
  }
  return 0;
}

long TRealTimeClock::NewName(unsigned long* name) {
  // The flag is held until `CheckIn` has claimed the slot, so two callers cannot draw the same
  // number from the counter.
  TakeSpin(&fAssigningName);
  unsigned long chosen = fNextName;
  fNextName = (fNextName + 1) & kNameMask;
  // The handheld handed out 0 when the counter came round, which names a free slot.
  if (chosen == 0 && RomBugFixed()) {
    // From a fresh counter the first draw is 0, so the name given is 1 and the counter goes on to
    // 2.
    chosen = fNextName;
    fNextName = (fNextName + 1) & kNameMask;
  }
  long result = CheckIn(chosen);
  ReleaseSpin(&fAssigningName);
  *name = result == 0 ? chosen : 0;
  return result;
}

// ----- Alarms -----

long TRealTimeClock::SetAlarm(unsigned long name, const Int64& when, unsigned long port,
                              unsigned long message, void* buffer, unsigned long size, unsigned long type) {
  int slot = FindSlot(name);
  if (name == 0 || slot < 0) return kRealTimeNotCheckedIn;
  unsigned long seconds = SecondsOf(when);
  fSlots[slot].Init(name, seconds, port, message, buffer, size, type);
  AfterSetting(seconds);
  return 0;
}

long TRealTimeClock::SetAlarm(unsigned long name, unsigned long seconds, RealTimeAlarmProcPtr procedure,
                              void* argument, bool wake, bool relative) {
  int slot = FindSlot(name);
  if (name == 0 || slot < 0) return kRealTimeNotCheckedIn;
  if (relative) {
    // Here `seconds` is a span. Reading the clock and storing the sum under `fChangingTime` keeps
    // `SetRealTimeClock` from moving the clock in between, which would leave this slot out of its
    // adjustment.
    TakeSpin(&fChangingTime);
    seconds += GetRealTimeClock();
    fSlots[slot].Init(name, seconds, procedure, argument, wake, relative);
    ReleaseSpin(&fChangingTime);
  } else {
    fSlots[slot].Init(name, seconds, procedure, argument, wake, relative);
  }
  // This runs with `fChangingTime` released, because it may fire a procedure that sets a relative
  // alarm and takes the flag itself.
  AfterSetting(seconds);
  return 0;
}

void TRealTimeClock::AfterSetting(unsigned long seconds) {
  if (seconds <= GetRealTimeClock()) {
    Alarm();
    return;
  }
  // An alarm set for the same second or sooner will start a scan that programs this one in turn.
  // With 500 set, a request for 800 returns here, while one for 300 replaces it.
  if (fAlarmSet != 0 && fCurrentAlarm <= seconds) return;
  // A refusal means the clock reached the second since the test above, so the scan fires the slot
  // now.
  if (!PrimRawSetAlarm(seconds)) {
    Alarm();
    return;
  }
  fAlarmSet = 1;
  fCurrentAlarm = seconds;
}

long TRealTimeClock::ClearAlarm(unsigned long name) {
  int slot = FindSlot(name);
  if (name == 0 || slot < 0) return kRealTimeNotCheckedIn;
  fSlots[slot].fArmed = 0;
  // The cleared slot may have been the one the hardware alarm was set for, so the scan programs
  // the earliest one left.
  Alarm();
  return 0;
}

long TRealTimeClock::AlarmStatus(unsigned long name, bool* armed, Int64* when, long* result) {
  int slot = FindSlot(name);
  if (name == 0 || slot < 0) return kRealTimeNotCheckedIn;
  const RealTimeAlarm& alarm = fSlots[slot];
  *armed = alarm.fArmed != 0;
  // `when` is written only for an armed slot; otherwise the caller's value stays.
  if (alarm.fArmed != 0) *when = TimeOfSeconds(alarm.fTime);
  *result = alarm.fResult;
  return 0;
}

// Refuses a second already reached, since the caller must scan instead of waiting for it.
// Recording the setting in `fAlarmSet` and `fCurrentAlarm` is left to the caller.
bool TRealTimeClock::PrimRawSetAlarm(unsigned long seconds) {
  if (seconds <= GetRealTimeClock()) return false;
  SetRealTimeClockAlarm(seconds);
  return true;
}

bool TRealTimeClock::PrimSetAlarm(unsigned long seconds) {
  if (fAlarmSet != 0 && fCurrentAlarm <= seconds) return true;
  return PrimRawSetAlarm(seconds);
}

bool TRealTimeClock::Scan(unsigned long* earliest) {
  bool any = false;
  for (RealTimeAlarm& slot : fSlots) {
    slot.Fire(GetRealTimeClock());
    // Tested after firing, so a slot that its own procedure armed again counts towards the
    // earliest time. `earliest` is left untouched when no slot is armed.
    if (slot.fName != 0 && slot.fArmed != 0 && (!any || slot.fTime < *earliest)) {
      *earliest = slot.fTime;
      any = true;
    }
  }
  return any;
}

void TRealTimeClock::Alarm() {
  for (;;) {
    // The mark is set before trying the flag, so a scan already running sees it and repeats on
    // behalf of this call.
    fFixUp = 1;
    if (Swap(&fUpdatingAlarm, 1) != 0) return;
    ClearRealTimeClockAlarm();
    fAlarmSet = 0;
    unsigned long earliest = 0;
    for (;;) {
      // Cleared before the scan, so a mark found afterwards was made during it and the results may
      // be stale.
      fFixUp = 0;
      bool any = Scan(&earliest);
      if (fFixUp != 0) continue;
      if (!any) {
        ReleaseSpin(&fUpdatingAlarm);
        return;
      }
      // If the earliest second has been reached meanwhile, the inner loop scans again and fires
      // it.
      if (PrimRawSetAlarm(earliest)) break;
    }
    fAlarmSet = 1;
    fCurrentAlarm = earliest;
    ReleaseSpin(&fUpdatingAlarm);
    // A request arriving after the last check but before the release found the flag taken and
    // left, so its mark is served by another round.
    if (fFixUp == 0) return;
  }
}

bool TRealTimeClock::CheckAlarmsStaySleeping() {
  for (;;) {
    unsigned long now = GetRealTimeClock();
    for (RealTimeAlarm& slot : fSlots) {
      if (slot.fName == 0 || slot.fArmed == 0 || slot.fTime > now) continue;
      // A due waking slot is left armed and unfired, for `Alarm` to fire once the machine is
      // awake; only slots that do not wake are fired during sleep.
      if (slot.fWake != 0) return false;
      slot.Fire(now);
      fAlarmSet = 0;
    }
    ClearRealTimeClockAlarm();
    bool any = false;
    unsigned long earliest = 0;
    for (const RealTimeAlarm& slot : fSlots) {
      if (slot.fName != 0 && slot.fArmed != 0 && (!any || slot.fTime < earliest)) {
        earliest = slot.fTime;
        any = true;
      }
    }
    if (!any) return true;
    if (fAlarmSet != 0 && fCurrentAlarm < earliest) return true;
    // When the earliest second has already come, the outer loop starts over and handles that slot
    // as due.
    if (PrimRawSetAlarm(earliest)) {
      fAlarmSet = 1;
      fCurrentAlarm = earliest;
      return true;
    }
  }
}

void TRealTimeClock::SetRealTimeClock(unsigned long seconds) {
  TakeSpin(&fChangingTime);
  // The programmed second was chosen by the old clock, so it is dropped here and `Alarm` picks a
  // new one at the end.
  ClearRealTimeClockAlarm();
  fAlarmSet = 0;
  unsigned long old = GetRealTimeClock();
  // The clock may tick between the write and the read: write until it reads back.
  for (int attempt = 0; attempt < 8; ++attempt) {
    WriteRealTimeClock(seconds);
    if (GetRealTimeClock() == seconds) break;
  }
  // Unsigned wrap makes this work backwards too: setting 1000 to 400 adds -600, so a relative
  // alarm at 1060 moves to 460, still 60 seconds ahead. Other alarms keep their second and may
  // become due at once.
  unsigned long difference = seconds - old;
  for (RealTimeAlarm& slot : fSlots)
    if (slot.fName != 0 && slot.fArmed != 0 && slot.fRelative != 0) slot.fTime += difference;
  ReleaseSpin(&fChangingTime);
  Alarm();
}

// The flags are cleared without being taken, so no scan or clock setting may be under way.
void TRealTimeClock::Reset() {
  for (RealTimeAlarm& slot : fSlots)
    slot = RealTimeAlarm{};
  fNextName = 0;
  fAssigningName = fUpdatingAlarm = fChangingTime = fAlarmSet = fCurrentAlarm = fFixUp = 0;
}

void InitRealTimeClock() {
  gHostKernel.rtcAlarm = TRealTimeClock::Alarm;
}

// ----- The request block -----

uintptr_t* RealTimeClockRequestBlock() {
  // `gCurrentGlobals` points `kTaskGlobalsWords` words past the start of the block. Words are
  // `uintptr_t` so that pointers fit in the request.
  return reinterpret_cast<uintptr_t*>(reinterpret_cast<char*>(gCurrentGlobals) -
                                      kTaskGlobalsWords * sizeof(uintptr_t));
}

long RealTimeClockDispatch() {
  return RealTimeClockDispatch(RealTimeClockRequestBlock());
}

long RealTimeClockDispatch(uintptr_t* request) {
  unsigned long name = request[1] & kNameMask;
  switch (request[0]) {
    case kRequestMessageAlarm:
      // Words 4 to 8 are port, message, type, buffer and size; the type comes before the buffer in
      // the block but last in the call.
      return TRealTimeClock::SetAlarm(name, TimeWords(&request[2]), request[4], request[5],
                                      reinterpret_cast<void*>(request[7]), request[8], request[6]);
    case kRequestProcedureAlarm:
      // The time travels as a `TTime` in words 2 and 3, as in a message alarm: the alarm second is
      // that time in whole seconds (a span of seconds for a relative alarm).
      return TRealTimeClock::SetAlarm(name, SecondsOf(TimeWords(&request[2])),
                                      reinterpret_cast<RealTimeAlarmProcPtr>(request[11]),
                                      reinterpret_cast<void*>(request[7]), request[9] != 0, request[12] != 0);
    case kRequestClearAlarm:
      return TRealTimeClock::ClearAlarm(name);
    case kRequestAlarmStatus: {
      bool armed = false;
      Int64 when{0, 0};
      long result = 0;
      long status = TRealTimeClock::AlarmStatus(name, &armed, &when, &result);
      if (status != 0) return status;
      // The answer puts the armed flag in word 2, so the time moves to words 3 and 4, unlike in a
      // request. On failure the block is left unchanged.
      request[2] = armed ? 1 : 0;
      StoreTime(&request[3], when);
      request[5] = static_cast<uintptr_t>(result);
      return 0;
    }
    case kRequestCheckIn:
      return TRealTimeClock::CheckIn(name);
    case kRequestNewName: {
      unsigned long newName = 0;
      long result = TRealTimeClock::NewName(&newName);
      // Written on failure too, when the name is 0.
      request[1] = newName;
      return result;
    }
    case kRequestCheckOut:
      return TRealTimeClock::CheckOut(name);
    case kRequestGetClock:
      StoreTime(&request[2], TimeOfSeconds(GetRealTimeClock()));
      return 0;
    case kRequestSetClock:
      TRealTimeClock::SetRealTimeClock(SecondsOf(TimeWords(&request[2])));
      return 0;
    default:
      return kOSErrBadParameter;
  }
}

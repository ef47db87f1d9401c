// The FIQ timer and the delay timer on the host. The match register is a pair of process-wide words
// that the task switches read through the interrupt source {FIQDeadline, FIQDeliver}; no lock is taken,
// since slots are armed by the task holding the baton and serviced at its switch points.
#include "kernel/host/FIQTimer.h"

#include "kernel/host/HostTasks.h"

// Multiplexes one-shot delays onto a single match value and offers busy waits on the same counter.
// Arming a slot programs the match for the shortest remaining delay; the interrupt source reports
// that match as a deadline, and its delivery counts the slots down, runs the due procedures and
// programs the next match. Remaining delays are relative to fLastCount, so elapsed time must be
// taken off the armed slots before that count moves. Init has to install the timer before a match
// can be delivered. The delay timer uses no slot and only compares counts.
TFIQTimer* gFIQTimer = nullptr;

namespace {

// Differences are masked to 32 bits because unsigned long may be wider; they stay right across one
// wrap of the counter.
constexpr unsigned long kCounterMask = 0xFFFFFFFF;
constexpr unsigned long kNoDelay = 0xFFFFFFFF;

bool gMatchEnabled = false;
unsigned long gMatchValue = 0;
TFIQTimer* gInstalledTimer = nullptr;

bool IsArmed(const FIQTimer& slot) {
  return slot.fProcedure != nullptr && slot.fArmed == 1;
}

// Waits until `done` holds of the counter; with the simulated clock the clock is moved to the end.
template <typename Done>
void BusyWait(unsigned long start, unsigned long units, Done done) {
  if (!HostUsesRealClock()) {
    // From start 0xFFFFFFF0 to counter 0x10, 32 units have passed, so a wait of 100 moves the
    // clock by 68.
    unsigned long passed = (FIQTimerCounter() - start) & kCounterMask;
    if (passed < units) HostAdvanceClock(units - passed);
    return;
  }
  while (!done())
    HostTaskBusy();
}

}  // namespace

// ----- The hardware -----

unsigned long FIQTimerCounter() {
  Int64 now;
  GetClock(&now);
  return now.lo & kCounterMask;
}

void FIQTimerSetMatch(unsigned long match) {
  gMatchValue = match & kCounterMask;
}

void FIQTimerEnable() {
  gMatchEnabled = true;
}

void FIQTimerDisable() {
  gMatchEnabled = false;
}

bool FIQTimerEnabled() {
  return gMatchEnabled;
}

unsigned long FIQTimerMatch() {
  return gMatchValue;
}

void FIQTimerInstallHardware(TFIQTimer* timer) {
  gInstalledTimer = timer;
  HostRegisterInterruptSource(FIQDeadline, FIQDeliver);
}

bool FIQDeadline(Int64* deadline) {
  if (gInstalledTimer == nullptr || !gMatchEnabled) return false;
  Int64 now;
  GetClock(&now);
  // Read as signed, a match just passed gives a negative difference and is due now, while match 5
  // at counter 0xFFFFFFFE is still 7 units ahead.
  auto difference = static_cast<int32_t>(static_cast<uint32_t>(gMatchValue - (now.lo & kCounterMask)));
  *deadline = MakeInt64(Int64Value(now) + (difference < 1 ? 0 : difference));
  return true;
}

void FIQDeliver() {
  if (gInstalledTimer != nullptr && gMatchEnabled) gInstalledTimer->FIQTimerInterrupt();
}

// ----- The FIQ timer -----

TFIQTimer::TFIQTimer(unsigned long* registers) : fRegisters(registers) {}

long TFIQTimer::Init() {
  InitializeFIQTimers();
  FIQTimerInstallHardware(this);
  fInitialised = true;
  return 0;
}

long InitFIQTimer() {
  if (gFIQTimer != nullptr) return 0;
  auto* timer = new TFIQTimer(nullptr);
  timer->Init();
  gFIQTimer = timer;
  return 0;
}

TFIQTimer* GetFIQTimerObject() {
  return gFIQTimer;
}

bool TFIQTimer::IsOwnSlot(const FIQTimer* slot) const {
  for (const FIQTimer& each : fSlots)
    if (&each == slot) return true;
  return false;
}

FIQTimer* TFIQTimer::AcquireFIQTimer(FIQTimerProcPtr procedure, void* context) {
  for (FIQTimer& slot : fSlots) {
    if (slot.fProcedure != nullptr) continue;
    slot = FIQTimer{};
    slot.fProcedure = procedure;
    slot.fContext = context;
    return &slot;
  }
  return nullptr;
}

void TFIQTimer::ReleaseFIQTimer(FIQTimer* slot) {
  if (IsOwnSlot(slot)) *slot = FIQTimer{};
}

void TFIQTimer::ReleaseFIQTimers(void* context) {
  for (FIQTimer& slot : fSlots)
    if (slot.fContext == context) slot = FIQTimer{};
}

// Disarms the slot but keeps its procedure, so it stays acquired; InitFIQTimer clears the
// procedure too, which frees it.
void TFIQTimer::ResetFIQTimer(FIQTimer* slot) {
  if (IsOwnSlot(slot)) slot->fArmed = 0;
}

void TFIQTimer::InitFIQTimer(FIQTimer* slot) {
  if (IsOwnSlot(slot)) *slot = FIQTimer{};
}

void TFIQTimer::InitializeFIQTimers() {
  for (FIQTimer& slot : fSlots)
    slot = FIQTimer{};
  fHardwareArmed = false;
  fLastCount = 0;
}

FIQTimer* TFIQTimer::DecrementFIQTimers(unsigned long elapsed) {
  FIQTimer* last = nullptr;
  for (FIQTimer& slot : fSlots) {
    if (!IsArmed(slot)) continue;
    // A slot within 180 units of its end counts as due: delay 1000 with 821 elapsed is due, with
    // 800 it keeps 200. The 64-bit sum cannot wrap.
    if (static_cast<uint64_t>(slot.fDelay) < static_cast<uint64_t>(elapsed) + kFIQTimerMinimumDelay) {
      slot.fDelay = 0;
      last = &slot;
    } else {
      slot.fDelay -= elapsed;
    }
  }
  return last;
}

void TFIQTimer::ServiceFIQTimers() {
  fServicing = true;
  for (;;) {
    unsigned long counter = FIQTimerCounter();
    unsigned long elapsed = (counter - fLastCount) & kCounterMask;
    fLastCount = counter;
    // One procedure runs per pass. Other due slots stay armed with delay 0, so the next pass finds
    // them again; higher slots go first.
    FIQTimer* due = DecrementFIQTimers(elapsed);
    if (due == nullptr) break;
    // Disarmed before the call, so that a procedure may arm its own slot again.
    due->fArmed = 0;
    due->fProcedure(due->fContext, due->fArgument);
  }
  fServicing = false;
}

void TFIQTimer::SetFIQTimerForShortestDelay() {
  FIQTimer* shortest = nullptr;
  unsigned long delay = kNoDelay;
  for (FIQTimer& slot : fSlots) {
    if (IsArmed(slot) && slot.fDelay < delay) {
      delay = slot.fDelay;
      shortest = &slot;
    }
  }
  if (shortest == nullptr) return;
  unsigned long match = 0;
  // If the counter passes the match while it is being programmed, the masked difference wraps
  // above the delay and the match is set afresh.
  do {
    fLastCount = FIQTimerCounter();
    match = (fLastCount + delay) & kCounterMask;
    FIQTimerSetMatch(match);
    FIQTimerEnable();
  } while (delay < ((match - FIQTimerCounter()) & kCounterMask));
  fHardwareArmed = true;
}

void TFIQTimer::SetFIQTimer(FIQTimer* slot, unsigned long delay, unsigned long argument) {
  if (!IsOwnSlot(slot)) return;
  // Charges the elapsed time to the armed slots before fLastCount is renewed. This may run due
  // procedures, including this slot's with its old argument.
  if (fHardwareArmed) {
    FIQTimerDisable();
    fHardwareArmed = false;
    ServiceFIQTimers();
  }
  slot->fArgument = argument;
  slot->fDelay = delay < kFIQTimerMinimumDelay ? kFIQTimerMinimumDelay : delay;
  slot->fArmed = 1;
  // When a slot procedure calls this, the caller of ServiceFIQTimers programs the match
  // afterwards.
  if (!fServicing) SetFIQTimerForShortestDelay();
}

void TFIQTimer::FIQTimerInterrupt() {
  FIQTimerDisable();
  fHardwareArmed = false;
  ServiceFIQTimers();
  SetFIQTimerForShortestDelay();
}

// ----- The delay timer -----

void ShortTimerDelay(unsigned long units) {
  if (units == 0) return;
  TDelayTimer timer;
  timer.ShortTimerDelay(units);
}

unsigned long TDelayTimer::ShortTimerDelay(unsigned long units) {
  unsigned long start = FIQTimerCounter();
  BusyWait(start, units, [&] { return ((FIQTimerCounter() - start) & kCounterMask) >= units; });
  return FIQTimerCounter();
}

void TDelayTimer::ResetTimeOut(unsigned long units) {
  fStart = FIQTimerCounter();
  fTimeout = units;
}

bool TDelayTimer::TimedOut() const {
  return ((FIQTimerCounter() - fStart) & kCounterMask) >= fTimeout;
}

bool TDelayTimer::TimedOut(unsigned long units) const {
  return ((FIQTimerCounter() - fStart) & kCounterMask) >= units;
}

// Counts from the last ResetTimeOut, not from this call, so time already spent shortens the wait.
void TDelayTimer::ShortTimerDelayUntil(unsigned long units) {
  BusyWait(fStart, units, [&] { return TimedOut(units); });
}

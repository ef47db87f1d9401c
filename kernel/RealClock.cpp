// The real-time clock without a kernel: `gRealClockBase` plus the kernel clock in seconds. The kernel's
// own clock service, with its alarms and the zone hook, takes over once a kernel runs.
#include "kernel/RealClock.h"

#include <chrono>
#include <thread>

#include "kernel/KernelHost.h"
#include "kernel/Ports.h"
#include "kernel/UserTime.h"
#include "kernel/host/HostMachine.h"

unsigned long gRealClockBase = 0;
long (*gRealClockZoneOffset)() = nullptr;
void (*gHostWaitHook)(unsigned long ticks) = nullptr;

namespace {

constexpr uint64_t kLargestConversion = 4294967294u;
constexpr uint64_t kQuotientLimit = 0x7FFFFFFFu;  // the quotient by 2u keeps 31 bits
constexpr unsigned long kTickMask = 0x7FFFFFFFu;
constexpr uint64_t kMicrosecondsPerSecond = 1000000;
constexpr uint64_t kTicksPerSecond = 60;
// The longest host wait: a day, well inside what the host's sleep accepts.
constexpr uint64_t kLongestWaitMicroseconds = 86400 * kMicrosecondsPerSecond;

uint64_t KernelClock() {
  Int64 clock;
  GetClock(&clock);
  return static_cast<uint64_t>(Int64Value(clock));
}

// The 32-bit wrap of seconds since 1904 is the handheld's: the clock itself is unsigned 32 bits.
unsigned long ClockSeconds() {
  return ConvertClockUnits(KernelClock(), kSecondUnits);
}

// Once the kernel runs (its object manager exists) the clock is the real-time clock's, in universal
// time, and the zone offset makes it local.
bool KernelRuns() {
  return GetPortInfo(kWellKnownObjectManager) != 0;
}

long ZoneOffset() {
  return gRealClockZoneOffset != nullptr ? gRealClockZoneOffset() : 0;
}

}  // namespace

unsigned long ConvertClockUnits(uint64_t count, uint64_t u) {
  uint64_t q = count / (2 * u);
  if (q > kQuotientLimit) return kLargestConversion;
  uint64_t result = 2 * q + (count % (2 * u) >= u ? 1 : 0);
  return static_cast<unsigned long>(result < kLargestConversion ? result : kLargestConversion);
}

unsigned long RealClockSeconds() {
  if (KernelRuns())
    return static_cast<uint32_t>(TURealTimeAlarm::Time().ConvertTo(kSeconds) +
                                 static_cast<unsigned long>(ZoneOffset()));
  return static_cast<uint32_t>(gRealClockBase + ClockSeconds());
}

long SetRealClockSeconds(unsigned long seconds) {
  if (KernelRuns())
    return TURealTimeAlarm::SetTime(
        TTime(static_cast<uint32_t>(seconds - static_cast<unsigned long>(ZoneOffset())), kSeconds));
  gRealClockBase = static_cast<uint32_t>(seconds - ClockSeconds());
  return 0;
}

unsigned long RealClock() {
  return RealClockSeconds() / 60;
}

void SetRealClock(unsigned long minutes) {
  SetRealClockSeconds(static_cast<uint32_t>(60 * minutes));
}

unsigned long Ticks() {
  return ConvertClockUnits(KernelClock(), kTickUnits) & kTickMask;
}

void Wait(unsigned long ticks) {
  if (ticks == 0) return;
  if (gHostWaitHook != nullptr) {
    gHostWaitHook(ticks);
    return;
  }
  uint64_t microseconds = static_cast<uint64_t>(ticks) * kMicrosecondsPerSecond / kTicksPerSecond;
  if (microseconds > kLongestWaitMicroseconds) microseconds = kLongestWaitMicroseconds;
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

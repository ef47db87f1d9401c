// Times as tasks hold them, and the clock read as a time. The clock is read directly: it is the same
// count in every task and outside any.
#include "kernel/UserTime.h"

#include "kernel/host/HostMachine.h"

TTime TTime::FromValue(int64_t value) {
  uint64_t bits = static_cast<uint64_t>(value);
  TTime time;
  time.fHigh = static_cast<long>(static_cast<int32_t>(bits >> 32));
  time.fLow = static_cast<unsigned long>(bits & 0xFFFFFFFFu);
  return time;
}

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
  if (value <= 0 || units == 0) return 0;
  return ConvertClockUnits(static_cast<uint64_t>(value), units);
}

TTime GetGlobalTime() {
  Int64 now;
  GetClock(&now);
  return TTime::FromValue(Int64Value(now));
}

TTime TimeFromNow(unsigned long delta) {
  return GetGlobalTime() + TTime::FromValue(static_cast<int64_t>(delta & 0xFFFFFFFFu));
}

long TTimeToMilliseconds(const TTime& time) {
  int64_t quotient = time.Value() / static_cast<int64_t>(kMilliseconds);
  constexpr int64_t kLargest = 0x7FFFFFFF;
  if (quotient > kLargest) return static_cast<long>(kLargest);
  if (quotient < -kLargest - 1) return static_cast<long>(-kLargest - 1);
  return static_cast<long>(quotient);
}

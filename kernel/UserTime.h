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

// The real-time clock in seconds and minutes since 1904-01-01 00:00, ticks of 1/60 second, and waits.
// When no kernel runs (the command-line program) the clock is the kernel clock converted to seconds
// plus a base that setting the clock moves. Nothing here allocates or throws.
#pragma once

#include <cstdint>

// Hardware clock units in one tick of 1/60 second and in one second.
constexpr uint64_t kTickUnits = 61440;
constexpr uint64_t kSecondUnits = 3686400;

// Seconds added to the converted kernel clock when no kernel runs (0 at start).
extern unsigned long gRealClockBase;

// The seconds to add to the clock's universal time for the local zone and daylight saving; null until
// the locale functions install theirs. Only the kernel's own clock service adds it.
extern long (*gRealClockZoneOffset)();

// Waits a number of ticks outside any task; null until the host's pen tablet installs one.
extern void (*gHostWaitHook)(unsigned long ticks);

// A count of hardware clock units converted to units of u, truncated, with one more bit of range than
// a signed 32-bit quotient: 0 to 4294967294, the top value for every count of 2u × 2^31 or more.
unsigned long ConvertClockUnits(uint64_t count, uint64_t u);

// The clock in unsigned seconds since 1904-01-01 00:00, local time: once the kernel runs, the
// real-time clock plus the zone offset; before, the kernel clock plus `gRealClockBase`.
unsigned long RealClockSeconds();
// Sets the clock so that `RealClockSeconds` answers seconds from now on; the real-time clock's
// result once the kernel runs, else 0.
long SetRealClockSeconds(unsigned long seconds);
// The clock in minutes (`RealClockSeconds` div 60), and setting it in minutes.
unsigned long RealClock();
void SetRealClock(unsigned long minutes);

// The kernel clock in ticks of 1/60 second, kept to 31 bits.
unsigned long Ticks();

// Blocks the caller for that many ticks: the host wait hook when one is installed, else the host
// thread sleeps; 0 returns at once.
void Wait(unsigned long ticks);

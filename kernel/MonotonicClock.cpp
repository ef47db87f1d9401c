/*
 * Folds the seconds and nanoseconds of CLOCK_MONOTONIC into one 64-bit count.
 */
#include "kernel/MonotonicClock.h"

#include <ctime>

uint64_t HostMonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

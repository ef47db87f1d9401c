// The processor time that the benchmarks' own loops measure (less disturbed than wall-clock time on a
// busy machine), and the stop they make when a step they time fails.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>

inline double ProcessSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Ends the benchmark program with "<program>: <what>" when a condition fails.
inline void RequireOrExit(const char* program, bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "%s: %s\n", program, what);
  std::exit(1);
}

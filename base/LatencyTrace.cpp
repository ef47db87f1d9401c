// The latency trace's lines (see LatencyTrace.h). The wall clock is the host's steady clock in
// microseconds from the first line printed; the ticks are the caller's.
#include "base/LatencyTrace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<bool> gTextWaiting{false};
std::atomic<unsigned long> gLastRested{~0UL};  // the ticks of the last "rested" line

long long WallMicroseconds() {
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point start = Clock::now();
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

}  // namespace

bool LatencyTraceOn() {
  static const bool on = std::getenv("VELTOR_TRACE_LATENCY") != nullptr;
  return on;
}

void LatencyTracePenUp(unsigned long ticks) {
  if (!LatencyTraceOn()) return;
  std::fprintf(stderr, "[latency] pen-up %lu %lld\n", ticks, WallMicroseconds());
}

void LatencyTraceRested(unsigned long ticks) {
  if (!LatencyTraceOn()) return;
  if (gLastRested.exchange(ticks) == ticks) return;
  std::fprintf(stderr, "[latency] rested %lu %lld\n", ticks, WallMicroseconds());
}

void LatencyTraceText(unsigned long ticks, const uint16_t* chars, size_t length) {
  if (!LatencyTraceOn()) return;
  char text[64];
  size_t n = 0;
  for (; n < length && n + 1 < sizeof text; ++n)
    text[n] = chars[n] >= 0x20 && chars[n] < 0x7F ? static_cast<char>(chars[n]) : '?';
  text[n] = 0;
  std::fprintf(stderr, "[latency] text %lu %lld %s\n", ticks, WallMicroseconds(), text);
  gTextWaiting = true;
}

void LatencyTraceShown(unsigned long ticks) {
  if (!LatencyTraceOn() || !gTextWaiting.exchange(false)) return;
  std::fprintf(stderr, "[latency] shown %lu %lld\n", ticks, WallMicroseconds());
}

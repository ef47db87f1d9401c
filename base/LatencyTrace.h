// The latency trace: with VELTOR_TRACE_LATENCY set (any value), the tablet, the recognition controller,
// the edit views and the root view print to standard error when a pen goes up, when units that waited
// for the pen to rest are read, when a recognized word's text is put in a view and when the screen is
// next drawn, each with the simulated clock's ticks and the host's wall clock, so that the time from a
// word's last pen-up to its text on the screen can be measured. It only prints: nothing here changes
// what the system does, and nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether VELTOR_TRACE_LATENCY is set, read once.
bool LatencyTraceOn();
// "[latency] pen-up <ticks> <wall microseconds>".
void LatencyTracePenUp(unsigned long ticks);
// "[latency] rested <ticks> <wall microseconds>" when a unit that waits for the pen to rest has waited
// its delay out and is read; printed once for the units read together.
void LatencyTraceRested(unsigned long ticks);
// "[latency] text <ticks> <wall microseconds> <text>" (characters beyond ASCII as '?'), and the text is
// waiting for the screen.
void LatencyTraceText(unsigned long ticks, const uint16_t* chars, size_t length);
// "[latency] shown <ticks> <wall microseconds>" when a text waits for the screen, which it then no
// longer does.
void LatencyTraceShown(unsigned long ticks);

// The script profiler: for every function that runs, its calls, its exclusive time (in the function
// itself) and its inclusive time (callees included, outermost activation only), with collection time
// kept apart, and a plain-text report naming each function. It watches the interpreter through the
// per-call profiling hook, keeps its table in host memory and takes part in collections as a client.
// Switched on for a whole run by VELTOR_VS_PROFILE (a file name; empty means off) or from scripts by
// the HostVSProfile functions.
#pragma once

#include <cstdint>
#include <cstdio>

#include "objects/Ref.h"

class RefVar;

// The most open activations timed on one interpreter's stack; deeper calls are counted only.
constexpr long kProfileStackLimit = 1024;
// The table's size when start is given none above 1.
constexpr long kProfileDefaultCapacity = 8192;

// Defines the five HostVSProfile global functions, reads VELTOR_VS_PROFILE once and, when it names a
// file, starts profiling with the default capacity.
void VSProfilerInit();
// Starts (or goes on) profiling; the table is made on the first start with capacity entries (the
// default when capacity is not above 1). False when the host refuses the memory.
bool VSProfilerStart(long capacity);
// Stops profiling, closing every open activation as if it returned now; the data stays.
void VSProfilerStop();
// Forgets all data and restarts the clock; profiling goes on if it was running.
void VSProfilerReset();
bool VSProfilerRunning();
// The report; nothing when the table was never made.
void VSProfilerWriteReport(FILE* stream);
// The report to standard output (null path) or to the named file. False, with a message on standard
// error when the file cannot be opened, or when the table was never made.
bool VSProfilerReport(const char* path);
// At program exit: when VELTOR_VS_PROFILE names a file and something was profiled, stops and writes
// the report there.
void VSProfilerFinish();
// A function's calls and times (the entry found by the profiler's key rule); false when it has none.
bool VSProfilerCounts(const RefVar& function, unsigned long* calls, unsigned long* inclusive,
                      unsigned long* exclusive);
void VSProfilerGCTotals(unsigned long* count, unsigned long* nanoseconds);

// The printable text of a symbol or string (other characters as "?"), at most size - 1 characters;
// anything else gives the empty text.
void NameText(Ref value, char* buffer, long size);

// The names that the tools give objects: a global name (`SearchForObjectName`) and a function's
// debug name (`FunctionDebugName`). Each answers a symbol, a string or NIL; unset, the report skips
// that way of naming.
extern Ref (*gProfilerObjectNameHook)(const RefVar& object);
extern Ref (*gProfilerDebugNameHook)(const RefVar& function);
// The clock the profiler reads, in nanoseconds; the host's monotonic clock unless replaced.
extern uint64_t (*gProfilerClock)();
// The default clock: the host's monotonic nanoseconds.
uint64_t ProfilerHostClock();

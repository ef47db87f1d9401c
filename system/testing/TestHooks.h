// The few places where the test agent's reporters reach the world around them, so that the test
// script functions (and tests) can supply them.
#pragma once

// Writes the current time and short date, each at most size characters of 8-bit text; null: the
// locale's formats of the clock.
extern void (*gTestClockTextHook)(char* timeText, char* dateText, long size);
// Reads a data file from the local test manager for the global reporter (installed while one is
// registered): 0 with a block of *size bytes that the caller frees with `delete[]`, or an error.
extern long (*gTestLocalManagerReadHook)(const char* name, long id, unsigned long requested,
                                         unsigned long* size, char** data);
// Releases the installed test script part's frame (the test script functions install it).
extern void (*gTestReleasePartFrameHook)();

// What the kernel uses of the pen tablet: the tablet's resolution for the system gestalt. The hook is
// null until the pen tablet's start-up installs it; the kernel never reaches the tablet otherwise.
// (The wait outside any task, `gHostWaitHook`, lives with the clock in kernel/RealClock.h.)
#pragma once

#include <cstdint>

// The tablet driver's horizontal and vertical resolution in 16.16 fixed point.
extern void (*gGestaltTabletResolution)(long* x, long* y);

// The tablet's word of the system gestalt: the low 32 bits of x in the low half and those of y in the
// high half; 0 while no hook is installed.
uint64_t GestaltTabletResolutionWord();

// The host's monotonic clock, which never goes back while the program runs.
#pragma once

#include <cstdint>

// Nanoseconds since an arbitrary moment fixed for the life of the process.
uint64_t HostMonotonicNanoseconds();

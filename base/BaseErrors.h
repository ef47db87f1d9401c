// Error codes of the runtime base. Memory calls answer them through `MemError`; containers return
// them; pipes throw them as "evt.ex.pipe".
#pragma once

constexpr long noErr = 0;
constexpr long kMemErrBadHandle = -1;             // a null or fake handle where a real one is needed
constexpr long kMemErrNoMemory = -108;            // a block could not be had
constexpr long kOSErrOutOfMemory = -10007;        // the data of "evt.ex.outofmem"
constexpr long kMemErrHeapCheckAborted = -34019;  // a processor abort arose while a heap was checked
constexpr long kMemErrNoPageManager = -10005;     // the host has no page manager to give whole pages
constexpr long kMemErrAreaNotFound = -10206;      // no memory object of the kernel names that area

// The running task's globals and ids: words that the scheduler sets at each task switch and the
// runtime base reads (its exception chain, memory manager words and current heap live in the globals).
#pragma once

#include <cstddef>
#include <cstdint>

// A task's globals block: kTaskGlobalsWords machine words. `gCurrentGlobals` points just past the
// running task's block. The last four words belong to the runtime base (counting back from the end:
// the exception chain head (word 20), the task's name, the memory manager's last error (18) and the
// current heap (17)); word 13 from the start names the task's default paged-memory area.
constexpr size_t kTaskGlobalsWords = 21;
constexpr size_t kGlobalsDefaultAreaWord = 13;
extern uintptr_t* gCurrentGlobals;

// The running task's id and monitor id, which the scheduler sets at each task switch.
extern unsigned long gCurrentTaskId;     // 0 when no kernel task runs
extern unsigned long gCurrentMonitorId;  // 0 when the current task serves no monitor request

// The system-call gate: every kernel call made by a task is an ordinary function that refuses calls
// without a task context, marks the calling task's program counter, runs the kernel's glue and ends at
// a switch point. The result is the task's register 0 after the switch, since a task that blocked is
// given its result by whoever wakes it. No entry throws or holds a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/KernelHost.h"

class TTask;

// The refusal rules: 0 when the call may go on, else -10039 (after the one-time message for an alien
// thread or interrupt level).
long SystemCallRefusal();
// Forgets that the refusal messages were written (a fresh process in tests).
void ResetSystemCallReports();

unsigned long GetPortSWI(unsigned long which);
long PortSendSWI(unsigned long port, unsigned long message, unsigned long replyMemory, unsigned long type,
                 unsigned long flags);
long PortReceiveSWI(unsigned long port, unsigned long message, unsigned long filter, unsigned long flags,
                    unsigned long* messageId, unsigned long* replyId, unsigned long* type,
                    unsigned long* signature);
long PortResetFilterSWI(unsigned long port, unsigned long message, unsigned long filter);
long SMemSetBufferSWI(unsigned long memory, void* buffer, unsigned long size, unsigned long permissions);
long SMemGetSizeSWI(unsigned long memory, unsigned long* size, void** address, unsigned long* refCon);
long SMemCopyToSharedSWI(unsigned long memory, const void* buffer, unsigned long size, unsigned long offset,
                         unsigned long message, unsigned long signature);
long SMemCopyFromSharedSWI(unsigned long memory, void* buffer, unsigned long size, unsigned long offset,
                           unsigned long message, unsigned long signature, unsigned long* copied);
long SMemMsgSetTimerParmsSWI(unsigned long message, unsigned long timeout, unsigned long delayLow,
                             unsigned long delayHigh);
long SMemMsgSetMsgAvailPortSWI(unsigned long message, unsigned long port);
long SMemMsgGetSenderTaskIdSWI(unsigned long message, unsigned long* senderTaskId);
long SMemMsgSetUserRefConSWI(unsigned long message, unsigned long refCon);
long SMemMsgGetUserRefConSWI(unsigned long message, unsigned long* refCon);
long SMemMsgCheckForDoneSWI(unsigned long message, unsigned long flags, unsigned long* messageId,
                            unsigned long* replyId, unsigned long* type, unsigned long* signature);
long SMemMsgMsgDoneSWI(unsigned long message, long result, unsigned long signature);
// Declared for the runtime base in kernel/KernelHost.h: MonitorDispatchSWI, MonitorThrowSWI.
long MonitorExitSWI(long result);
long MonitorFlushSWI(unsigned long monitor);
long SemaphoreOpGlue(unsigned long group, unsigned long list, unsigned long flags);
long GenericWithReturnSWI(unsigned long selector, unsigned long a, unsigned long b, unsigned long c,
                          unsigned long* out1, unsigned long* out2, unsigned long* out3);
long GenericSWI(unsigned long selector, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0,
                unsigned long d = 0);

// The two ways a task ends itself: both ask the object manager to kill the calling task and abort
// the process if that ever returns. BadExit is declared with the tasks (kernel/Task.h).
[[noreturn]] void TaskKillSelf();

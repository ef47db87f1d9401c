// The system-call entries. Each applies the refusal rules, stores the return marker in the calling
// task's register 15, runs its glue and passes the switch point; the result is register 0 read after
// the switch, and outputs come from registers 1 to 4, each only through a pointer that is not null.
#include "kernel/SystemCalls.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/GenericCalls.h"
#include "kernel/Monitors.h"
#include "kernel/Ports.h"
#include "kernel/Scheduler.h"
#include "kernel/Semaphores.h"
#include "kernel/Task.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"

namespace {

// Lets task code enter the kernel through ordinary functions, with the task's saved registers
// carrying results as a trap would. Most entries go through Call, CallWithOutputs or Copy: refuse
// callers that are not running tasks, set the return marker, run the glue, then give up the
// processor in ExitCall if another task should run. Other tasks may change the registers while the
// caller waits, so answers are read only after that. Semaphore operations have a loop of their
// own, because a woken task must try again.
std::atomic<bool> gReportedAlien{false};
std::atomic<bool> gReportedInterrupt{false};

constexpr long kKillCallerSelector = 255;

// The exchange lets just one caller print, even when several threads arrive together; later
// refusals are silent until ResetSystemCallReports.
void ReportOnce(std::atomic<bool>& reported, const char* text) {
  if (!reported.exchange(true)) std::fputs(text, stderr);
}

uintptr_t& Register(TTask* task, int number) {
  return task->fRegisters[number];
}

// Ends the call at the switch point and answers register 0. A monitor's task that was set up for its
// next call while it still ran leaves for a clean stack instead of returning.
long ExitCall(TTask* task) {
  // Other tasks may run inside this call. It returns when this task has its turn again, perhaps
  // with registers they have written.
  HostSWIExit(task, kSystemCallMarker);
  uintptr_t entry = reinterpret_cast<uintptr_t>(MonitorEntryGlue);
  // The throw unwinds the frames of the finished call, so the monitor's next call does not start
  // on top of them.
  if (Register(task, kRegisterProgramCounter) == entry) throw TTaskRedirect(entry);
  return static_cast<long>(Register(task, 0));
}

// The common entry: the glue's result goes to register 0 unless the glue keeps it there itself.
template <typename Glue>
long Call(Glue glue, bool storeResult = true) {
  // Must come first: it also guarantees that gCurrentTask is not null below.
  if (long refused = SystemCallRefusal()) return refused;
  TTask* task = gCurrentTask.load();
  // Set before the glue runs, since the glue or another task may replace it to send the task
  // elsewhere; setting it later would wipe that out.
  Register(task, kRegisterProgramCounter) = kSystemCallMarker;
  long result = glue(task);
  // Stored before the switch, so that a result delivered while the task waits replaces it and not
  // the other way round.
  if (storeResult) Register(task, 0) = static_cast<uintptr_t>(result);
  return ExitCall(task);
}

template <typename T>
void Output(T* pointer, TTask* task, int number) {
  if (pointer != nullptr) *pointer = static_cast<T>(Register(task, number));
}

// A call with outputs in registers 1 to 4: given when the call succeeded, or always.
long CallWithOutputs(bool onlyOnSuccess, unsigned long* out1, unsigned long* out2, unsigned long* out3,
                     unsigned long* out4, long (*glue)(TTask*, const uintptr_t*),
                     const uintptr_t* arguments) {
  if (long refused = SystemCallRefusal()) return refused;
  TTask* task = gCurrentTask.load();
  Register(task, kRegisterProgramCounter) = kSystemCallMarker;
  Register(task, 0) = static_cast<uintptr_t>(glue(task, arguments));
  long result = ExitCall(task);
  // On failure the caller's variables keep their old values.
  if (onlyOnSuccess && result != 0) return result;
  Output(out1, task, 1);
  Output(out2, task, 2);
  Output(out3, task, 3);
  Output(out4, task, 4);
  return result;
}

// A copy: when the glue answers 1 or 4 the task copies the bytes itself, then completes the copy.
long Copy(long (*glue)(TTask*, const uintptr_t*), const uintptr_t* arguments, unsigned long* copied) {
  // Shares the frame of Call, but the glue may leave the byte copying to the task, so that it runs
  // here and not inside the glue.
  if (long refused = SystemCallRefusal()) return refused;
  TTask* task = gCurrentTask.load();
  Register(task, kRegisterProgramCounter) = kSystemCallMarker;
  long result = glue(task, arguments);
  if (result == 1 || result == 4) {
    // For these two answers the glue has left the destination in register 0, the source in
    // register 1 and the length in register 2.
    std::memmove(reinterpret_cast<void*>(Register(task, 0)), reinterpret_cast<const void*>(Register(task, 1)),
                 Register(task, 2));
    // The completion runs before the switch point, which then reads the final result and count
    // from the registers.
    LowLevelCopyDoneFromKernelGlue(0, task, kSystemCallMarker);
    gCopyDone = false;
  } else {
    Register(task, 0) = static_cast<uintptr_t>(result);
    // With no bytes for the task to move, the count starts at 0, so a failed copy does not report
    // a leftover register value.
    Register(task, 1) = 0;
  }
  result = ExitCall(task);
  // Unlike the outputs of PortReceiveSWI, the count is given on failure too, since a copy can be
  // partial.
  Output(copied, task, 1);
  return result;
}

}  // namespace

// Answers 0 when the caller may enter. Stopping and having no current task are refused silently; a
// foreign thread or an interrupt handler is also reported, since either would otherwise act on the
// registers of whichever task is current.
long SystemCallRefusal() {
  if (gHostTasksStopping.load() || gCurrentTask.load() == nullptr) return kOSErrNotATask;
  if (HostIsAlienThread()) {
    ReportOnce(gReportedAlien, "[host] a system call from a thread that is not a task's, refused\n");
    return kOSErrNotATask;
  }
  if (gHostInterruptLevel > 0) {
    ReportOnce(gReportedInterrupt, "[host] a system call from an interrupt handler, refused\n");
    return kOSErrNotATask;
  }
  return 0;
}

void ResetSystemCallReports() {
  gReportedAlien = false;
  gReportedInterrupt = false;
}

// ----- Ports and messages -----

unsigned long GetPortSWI(unsigned long which) {
  // The return value is an id, so a refusal appears as 0 and not as an error code.
  if (SystemCallRefusal() != 0) return 0;
  TTask* task = gCurrentTask.load();
  Register(task, kRegisterProgramCounter) = kSystemCallMarker;
  // The id is kept in a local and not in register 0, so the switch below cannot change it.
  unsigned long id = GetPortInfo(which);
  HostSWIExit(task, kSystemCallMarker);
  return id;
}

long PortSendSWI(unsigned long port, unsigned long message, unsigned long replyMemory, unsigned long type,
                 unsigned long flags) {
  return Call([&](TTask*) { return PortSendKernelGlue(port, message, replyMemory, type, flags); });
}

long PortReceiveSWI(unsigned long port, unsigned long message, unsigned long filter, unsigned long flags,
                    unsigned long* messageId, unsigned long* replyId, unsigned long* type,
                    unsigned long* signature) {
  // The glue is passed as a plain function pointer, which cannot capture, so its arguments travel
  // in this array.
  const uintptr_t arguments[] = {port, message, filter, flags};
  return CallWithOutputs(
      true, messageId, replyId, type, signature,
      [](TTask* task, const uintptr_t* words) {
        long result = PortReceiveKernelGlue(words[0], words[1], words[2], words[3]);
        // CallWithOutputs stores whatever is returned here in register 0. Handing back the
        // register's own value on 0 keeps a result already placed there from being overwritten.
        return result != 0 ? result : static_cast<long>(Register(task, 0));
      },
      arguments);
}

long PortResetFilterSWI(unsigned long port, unsigned long message, unsigned long filter) {
  return Call([&](TTask*) { return PortResetFilterKernelGlue(port, message, filter); });
}

long SMemSetBufferSWI(unsigned long memory, void* buffer, unsigned long size, unsigned long permissions) {
  return Call([&](TTask*) { return SMemSetBufferKernelGlue(memory, buffer, size, permissions); });
}

long SMemGetSizeSWI(unsigned long memory, unsigned long* size, void** address, unsigned long* refCon) {
  const uintptr_t arguments[] = {memory};
  // Outputs are written as unsigned long, so the address arrives here first and is turned into a
  // pointer only on success.
  unsigned long buffer = 0;
  long result = CallWithOutputs(
      true, size, &buffer, refCon, nullptr,
      [](TTask*, const uintptr_t* words) { return SMemGetSizeKernelGlue(words[0]); }, arguments);
  if (result == 0 && address != nullptr) *address = reinterpret_cast<void*>(buffer);
  return result;
}

long SMemCopyToSharedSWI(unsigned long memory, const void* buffer, unsigned long size, unsigned long offset,
                         unsigned long message, unsigned long signature) {
  const uintptr_t arguments[] = {memory,   reinterpret_cast<uintptr_t>(buffer), size, offset, message,
                                 signature};
  // The null at the end drops the byte count; the caller learns of a cut copy only from the
  // result.
  return Copy(
      [](TTask*, const uintptr_t* words) {
        return SMemCopyToKernelGlue(words[0], reinterpret_cast<void*>(words[1]), words[2], words[3], words[4],
                                    words[5]);
      },
      arguments, nullptr);
}

long SMemCopyFromSharedSWI(unsigned long memory, void* buffer, unsigned long size, unsigned long offset,
                           unsigned long message, unsigned long signature, unsigned long* copied) {
  const uintptr_t arguments[] = {memory,   reinterpret_cast<uintptr_t>(buffer), size, offset, message,
                                 signature};
  return Copy(
      [](TTask*, const uintptr_t* words) {
        return SMemCopyFromKernelGlue(words[0], reinterpret_cast<void*>(words[1]), words[2], words[3],
                                      words[4], words[5]);
      },
      arguments, copied);
}

long SMemMsgSetTimerParmsSWI(unsigned long message, unsigned long timeout, unsigned long delayLow,
                             unsigned long delayHigh) {
  return Call([&](TTask*) { return SMemMsgSetTimerParmsKernelGlue(message, timeout, delayLow, delayHigh); });
}

long SMemMsgSetMsgAvailPortSWI(unsigned long message, unsigned long port) {
  return Call([&](TTask*) { return SMemMsgSetMsgAvailPortKernelGlue(message, port); });
}

long SMemMsgGetSenderTaskIdSWI(unsigned long message, unsigned long* senderTaskId) {
  const uintptr_t arguments[] = {message};
  return CallWithOutputs(
      true, senderTaskId, nullptr, nullptr, nullptr,
      [](TTask*, const uintptr_t* words) { return SMemMsgGetSenderTaskIdKernelGlue(words[0]); }, arguments);
}

long SMemMsgSetUserRefConSWI(unsigned long message, unsigned long refCon) {
  return Call([&](TTask*) { return SMemMsgSetUserRefConKernelGlue(message, refCon); });
}

long SMemMsgGetUserRefConSWI(unsigned long message, unsigned long* refCon) {
  const uintptr_t arguments[] = {message};
  return CallWithOutputs(
      true, refCon, nullptr, nullptr, nullptr,
      [](TTask*, const uintptr_t* words) { return SMemMsgGetUserRefConKernelGlue(words[0]); }, arguments);
}

long SMemMsgCheckForDoneSWI(unsigned long message, unsigned long flags, unsigned long* messageId,
                            unsigned long* replyId, unsigned long* type, unsigned long* signature) {
  const uintptr_t arguments[] = {message, flags};
  // The false gives the outputs whatever the result, so the caller's variables change even when
  // the call answers an error.
  return CallWithOutputs(
      false, messageId, replyId, type, signature,
      [](TTask*, const uintptr_t* words) { return SMemMsgCheckForDoneKernelGlue(words[0], words[1]); },
      arguments);
}

long SMemMsgMsgDoneSWI(unsigned long message, long result, unsigned long signature) {
  return Call([&](TTask*) { return SMemMsgMsgDoneKernelGlue(message, result, signature); });
}

// ----- Monitors -----

long MonitorDispatchSWI(unsigned long monitorId, long request, void* argumentBlock) {
  return Call(
      [&](TTask* task) {
        // The dispatch glue takes no parameters, so the request is laid out in registers 0 to 2
        // first. Register 0 therefore holds the monitor's id until an answer replaces it, which is
        // why Call must not store the glue's 0 there.
        Register(task, 0) = monitorId;
        Register(task, 1) = static_cast<uintptr_t>(request);
        Register(task, 2) = reinterpret_cast<uintptr_t>(argumentBlock);
        long result = MonitorDispatchKernelGlue();
        // A refused dispatch answers at once; a delivered one is answered by the monitor's exit.
        if (result != 0) Register(task, 0) = static_cast<uintptr_t>(result);
        return result;
      },
      false);
}

// The exit and the throw may set the monitor's task up for its next call at once, registers and all:
// register 0 is then the next call's context and must not take the glue's result.
long MonitorExitSWI(long result) {
  return Call([&](TTask*) { return MonitorExitKernelGlue(result); }, false);
}

long MonitorThrowSWI(const char* name, void* data, void (*destructor)(void*)) {
  return Call([&](TTask*) { return MonitorThrowKernelGlue(name, data, destructor); }, false);
}

long MonitorFlushSWI(unsigned long monitor) {
  return Call([&](TTask*) { return MonitorFlushKernelGlue(monitor); });
}

// ----- Semaphores -----

long SemaphoreOpGlue(unsigned long group, unsigned long list, unsigned long flags) {
  if (long refused = SystemCallRefusal()) return refused;
  TTask* task = gCurrentTask.load();
  // Each round runs the whole list again. If two tasks wait to take 1 from a counter at 0 and a
  // third adds 1, both are woken; the first takes it and the second finds 0 and blocks again.
  for (;;) {
    // Set anew in each round, so that the test after the switch sees only a change made during
    // this wait.
    Register(task, kRegisterProgramCounter) = kSystemCallMarker;
    long result = DoSemaphoreOp(group, list, flags, task);
    // Blocking clears gCurrentTask, so a task that is still current has finished: the list was
    // applied, an id was bad, or the caller would not wait.
    if (gCurrentTask.load() == task) {
      Register(task, 0) = static_cast<uintptr_t>(result);
      return ExitCall(task);
    }
    // The task is now in a counter's queue; this returns only after it was made ready and chosen
    // again.
    HostSWIExit(task, kSystemCallMarker);
    // Sent away by the semaphore's destruction: the operation is over and register 0 says why.
    if (Register(task, kRegisterProgramCounter) == kSystemCallMarker + 4)
      return static_cast<long>(Register(task, 0));
  }
}

// ----- Generic calls -----

long GenericWithReturnSWI(unsigned long selector, unsigned long a, unsigned long b, unsigned long c,
                          unsigned long* out1, unsigned long* out2, unsigned long* out3) {
  const uintptr_t arguments[] = {selector, a, b, c};
  // Outputs are given on failure as well, since the false asks for them whatever the result.
  return CallWithOutputs(
      false, out1, out2, out3, nullptr,
      [](TTask*, const uintptr_t* words) {
        return GenericSWIHandler(words[0], words[1], words[2], words[3]);
      },
      arguments);
}

long GenericSWI(unsigned long selector, unsigned long a, unsigned long b, unsigned long c, unsigned long) {
  // The fifth argument is accepted but not passed on.
  return Call([&](TTask*) { return GenericSWIHandler(selector, a, b, c); });
}

// ----- Task ends -----

void TaskKillSelf() {
  // The task asks the object manager's monitor to end it. The last argument is the task's id
  // carried as a pointer value, not an address to read.
  MonitorDispatchSWI(GetPortSWI(kWellKnownObjectManager), kKillCallerSelector,
                     reinterpret_cast<void*>(gCurrentTaskId));
  // Reached only if the request came back with the task still alive; there is nothing to return
  // to, so the process ends.
  std::fputs("Task did not kill self properly!!!\n", stderr);
  std::abort();
}

// InstallHostKernelHooks gives this address to the host as badExit. The four arguments are
// ignored, and the function does not return.
void BadExit(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TaskKillSelf();
}

// Kernel tasks: saved registers, a globals block with the task's initial data, a priority, a name and
// an environment. A task's host thread (kernel/host/HostTasks) calls the procedure in register 15 with
// registers 0 to 3 as its arguments.
#pragma once

#include <cstdint>

#include "kernel/KernelObjects.h"
#include "kernel/KernelQueues.h"
#include "kernel/host/HostMachine.h"

class TEnvironment;

// A task's entry: a host procedure called with registers 0 to 3.
using TaskProcPtr = void (*)(uintptr_t r0, uintptr_t r1, uintptr_t r2, uintptr_t r3);

constexpr int kTaskRegisterCount = 16;
constexpr int kRegisterArgument1 = 1;
constexpr int kRegisterArgument2 = 2;
constexpr int kRegisterSelf = 5;
constexpr int kRegisterStackPointer = 13;
constexpr int kRegisterReturnAddress = 14;
constexpr int kRegisterProgramCounter = 15;
constexpr unsigned long kTaskUserModeStatus = 0x10;
constexpr unsigned long kTaskPriorityCount = 32;
constexpr unsigned long kTaskGlobalsBytes = 168;  // 21 words
// The globals word that holds the task's exception list.
constexpr int kGlobalsExceptionWord = 20;

// Task state bits (`KernelObjectState`); the queue bits are in KernelQueues.h.
constexpr unsigned long kTaskStateKillRequested = 0x2;
constexpr unsigned long kTaskStateSuspendable = 0x8;
constexpr unsigned long kTaskStateDeletePending = 0x400000;
constexpr unsigned long kTaskStateFaultMonitorCall = 0x800000;
constexpr unsigned long kTaskStatePagedStack = 0x2000000;

class TTask : public TKernelObject {
 public:
  TTask() = default;
  ~TTask() override;
  TTask(const TTask&) = delete;
  TTask& operator=(const TTask&) = delete;

  long Init(TaskProcPtr entry, unsigned long stackSize, void* argument, unsigned long dataId,
            unsigned long priority, unsigned long name, TEnvironment* environment);
  void FreeStack();
  void SetBequeathId(unsigned long heir);

  uintptr_t fRegisters[kTaskRegisterCount] = {};
  unsigned long fPSR = kTaskUserModeStatus;
  unsigned long fTaskId = 0;
  unsigned long fState = 0;
  TEnvironment* fEnvironment = nullptr;
  TEnvironment* fSMemEnvironment = nullptr;  // borrowed during a copy between shared memories
  TTask* fCurrentTask = nullptr;             // the task on whose behalf this monitor task runs
  unsigned long fPriority = 0;
  unsigned long fName = 0;
  char* fStackTop = nullptr;
  char* fStackBase = nullptr;  // the allocation: stack, globals block, data
  TTaskContainer* fContainer = nullptr;
  TTask* fTaskQNext = nullptr;
  TTask* fTaskQPrev = nullptr;
  unsigned long fTaskQId = 0;  // compared by TTaskQueue::FindAndRemove
  void* fGlobals = nullptr;
  Int64 fTaskTime{0, 0};
  unsigned long fTaskDataSize = 0;
  unsigned long fPtrsUsed = 0;
  unsigned long fHandlesUsed = 0;
  unsigned long fMemUsed = 0;  // the peak of pointer and handle memory together
  TDoubleQItem fTaskItem;
  TDoubleQItem fMonitorQItem;
  unsigned long fMonitorId = 0;
  uintptr_t fCopySavedPC = 0;
  long fCopySavedErr = 0;
  unsigned long fCopySavedWord = 0;
  unsigned long fCopyPartnerId = 0;
  unsigned long fCopyMessageId = 0;     // the message a copy in progress works with
  unsigned long fCallingMonitorId = 0;  // the monitor this task is calling into
  unsigned long fSharedMem = 0;
  unsigned long fSharedMemMsg = 0;
  uintptr_t* fTaskGlobals = nullptr;  // the globals block
  unsigned long fBequeathId = 0;
  unsigned long fInheritedId = 0;  // the task that named this one as its heir
};

// Called by the task destructor with the task (the host's task threads install it).
extern void (*gTaskDeletedHook)(TTask* task);

// Where a task whose entry returns goes: it asks the object manager to kill it, as `TaskKillSelf` does
// (kernel/SystemCalls.cpp).
void BadExit(uintptr_t, uintptr_t, uintptr_t, uintptr_t);

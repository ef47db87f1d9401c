// Making and destroying tasks. A task's allocation holds its stack, then its globals block of 21 words,
// then its initial data; register 0 points at the data, just past the globals block.
#include "kernel/Task.h"

#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "kernel/Environment.h"
#include "kernel/GenericCalls.h"
#include "kernel/KernelHost.h"
#include "kernel/ObjectManager.h"
#include "kernel/Ports.h"
#include "kernel/Scheduler.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"

void (*gTaskDeletedHook)(TTask* task) = nullptr;

namespace {

// The words of the globals block that a new task's block sets.
constexpr int kGlobalsHeapDomainWord = 13;
constexpr int kGlobalsAllocationTopWord = 14;
constexpr int kGlobalsAllocationStartWord = 15;
constexpr int kGlobalsTaskIdWord = 16;
constexpr int kGlobalsHeapWord = 17;
constexpr int kGlobalsNameWord = 19;

// Sizes are rounded to whole host words, so that the data after the globals block (a task world
// among them) is aligned as a host object must be.
unsigned long RoundToWord(unsigned long size) {
  constexpr unsigned long kWord = sizeof(uintptr_t);
  return (size + kWord - 1) & ~(kWord - 1);
}

// The task's own reply memory and message (local ids 2 and 1), owned by the task.
unsigned long AddOwnObject(bool isMessage, unsigned long owner, TEnvironment* environment) {
  unsigned long id = 0;
  return NewSharedMem(isMessage, owner, environment, &id) == 0 ? id : 0;
}

}  // namespace

long TTask::Init(TaskProcPtr entry, unsigned long stackSize, void* argument, unsigned long dataId,
                 unsigned long priority, unsigned long name, TEnvironment* environment) {
  // The initial data is the contents of the creator's shared memory `dataId`.
  TSharedMem* data = nullptr;
  unsigned long dataSize = 0;
  if (dataId != 0) {
    if (long result = ConvertMemOrMsgIdToObj(dataId, &data)) return result;
    dataSize = data->fValidLength < data->fSize ? data->fValidLength : data->fSize;
    if (data->fBuffer == nullptr && dataSize != 0) return kOSErrBadParameter;
  }
  fRegisters[kRegisterArgument1] = dataSize;
  fRegisters[kRegisterArgument2] = reinterpret_cast<uintptr_t>(argument);

  unsigned long stack = RoundToWord(stackSize);
  unsigned long total = stack + kTaskGlobalsBytes + RoundToWord(dataSize);
  fStackBase = static_cast<char*>(NewPtr(total));
  if (fStackBase == nullptr) return kOSErrNoKernelObjectMemory;
  fStackTop = fStackBase + total;

  fSharedMem = AddOwnObject(false, fId, environment);
  fSharedMemMsg = AddOwnObject(true, fId, environment);
  if (fSharedMem == 0 || fSharedMemMsg == 0) return kOSErrNoKernelObjectMemory;

  fTaskGlobals = reinterpret_cast<uintptr_t*>(fStackBase + stack);
  fGlobals = reinterpret_cast<char*>(fTaskGlobals) + kTaskGlobalsBytes;
  fTaskDataSize = kTaskGlobalsBytes + RoundToWord(dataSize);
  uintptr_t block[kTaskGlobalsWords] = {};
  block[kGlobalsHeapDomainWord] = environment != nullptr ? environment->fHeapDomainId : 0;
  block[kGlobalsAllocationTopWord] = reinterpret_cast<uintptr_t>(fStackTop);
  block[kGlobalsAllocationStartWord] = reinterpret_cast<uintptr_t>(fStackBase);
  block[kGlobalsTaskIdWord] = fId;
  block[kGlobalsHeapWord] =
      reinterpret_cast<uintptr_t>(environment != nullptr ? environment->fHeap : nullptr);
  block[kGlobalsNameWord] = name;
  InitializeExceptionGlobals(&block[kGlobalsExceptionWord]);
  std::memcpy(fTaskGlobals, block, sizeof block);
  if (dataSize != 0) std::memcpy(fGlobals, data->fBuffer, dataSize);

  for (int i = 4; i <= 12; ++i)
    fRegisters[i] = 0;
  fRegisters[0] = reinterpret_cast<uintptr_t>(fGlobals);
  fRegisters[kRegisterSelf] = reinterpret_cast<uintptr_t>(this);
  fRegisters[kRegisterStackPointer] = reinterpret_cast<uintptr_t>(fTaskGlobals);
  fRegisters[kRegisterReturnAddress] = reinterpret_cast<uintptr_t>(BadExit);
  fRegisters[kRegisterProgramCounter] = reinterpret_cast<uintptr_t>(entry);
  fPSR = kTaskUserModeStatus;
  fTaskId = fId;
  fEnvironment = environment;
  if (environment != nullptr) environment->IncrRefCount();
  fPriority = priority;
  fName = name;
  return 0;
}

void TTask::FreeStack() {
  DisposPtr(fStackBase);
  fStackBase = nullptr;
  fStackTop = nullptr;
}

TTask::~TTask() {
  if (fTaskItem.fContainer != nullptr) fTaskItem.fContainer->DeleteFromQueue(this);
  if (fMonitorQItem.fContainer != nullptr) fMonitorQItem.fContainer->DeleteFromQueue(this);
  if (gKernelScheduler != nullptr && (fContainer == gKernelScheduler || gCurrentTask.load() == this))
    gKernelScheduler->Remove(this);
  else if (fContainer != nullptr)
    fContainer->Remove(this);
  SchedulerForgetTask(this);
  FreeStack();
  gDeadTaskTime = MakeInt64(Int64Value(gDeadTaskTime) + Int64Value(fTaskTime));
  // Environments stay in the object table; deleting an unused one that is marked for deletion belongs
  // to the environments themselves.
  if (fEnvironment != nullptr) fEnvironment->DecrRefCount();
  if (gObjectTable != nullptr) {
    if (fSharedMem != 0) gObjectTable->Remove(fSharedMem);
    if (fSharedMemMsg != 0) gObjectTable->Remove(fSharedMemMsg);
  }
  if (gTaskDeletedHook != nullptr) gTaskDeletedHook(this);
}

void TTask::SetBequeathId(unsigned long heir) {
  fBequeathId = heir;
  TKernelObject* object = gObjectTable != nullptr ? gObjectTable->Get(heir) : nullptr;
  if (object != nullptr && ObjectType(heir) == kTaskType) static_cast<TTask*>(object)->fInheritedId = fId;
}

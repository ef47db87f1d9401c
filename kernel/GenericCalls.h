// The generic system call's kernel side, the local ids that tasks use for their own message objects,
// and the handing of objects from one task to another. Everything runs on behalf of the current task.
#pragma once

#include <cstdint>

#include "kernel/KernelObjects.h"
#include "kernel/host/KernelErrors.h"

class TSharedMem;

// Local ids of the calling task.
constexpr unsigned long kLocalOwnMessage = 1;
constexpr unsigned long kLocalOwnReplyMemory = 2;
constexpr unsigned long kLocalMonitorMessage = 3;

constexpr unsigned long kGenericSelectorLimit = 75;

// Selectors of the generic system call.
enum GenericSelector : unsigned long {
  kGenericSetGlobals = 0,
  kGenericGiveObject = 1,
  kGenericAcceptObject = 2,
  kGenericTaskTime = 3,
  kGenericResetAccountTime = 5,
  kGenericNextTask = 6,
  kGenericWakeMemoryWaiters = 26,
  kGenericYield = 27,
  kGenericReboot = 28,
  kGenericRestart = 29,
  kGenericSetEnvironment = 35,
  kGenericGetEnvironment = 36,
  kGenericAddDomain = 37,
  kGenericRemoveDomain = 38,
  kGenericHasDomain = 39,
  kGenericSetSemGroupRefCon = 40,
  kGenericGetSemGroupRefCon = 41,
  kGenericRealTimeClock = 43,
  kGenericMemObjects = 44,
  kGenericSetBequeathId = 46,
  kGenericPatchInfo = 47,
  kGenericSetTabletCalibration = 51,
  kGenericGetTabletCalibration = 52,
  kGenericResetPort = 67,
  kGenericPowerOff = 68,
  kGenericStackBounds = 75,
};
constexpr long kGenericNoSuchCall = -1;

unsigned long LocalToGlobalId(unsigned long id);
// The object of `kind` that `id` (local or global) names, or null.
TKernelObject* ConvertIdToKernelObject(KernelTypes kind, unsigned long id);

template <typename T>
long ConvertIdToObj(KernelTypes kind, unsigned long id, T** object) {
  TKernelObject* found = ConvertIdToKernelObject(kind, id);
  *object = static_cast<T*>(found);
  return found != nullptr ? 0 : kOSErrBadObjectId;
}

long ConvertMemOrMsgIdToObj(unsigned long id, TSharedMem** object);
long RegisterObject(TKernelObject* object, KernelTypes kind, unsigned long owner, unsigned long* id);
long GiveObject(unsigned long objectId, unsigned long toId);
long AcceptObject(unsigned long objectId);
// Result words go to registers 1 to 3 of the calling task.
long GenericSWIHandler(unsigned long selector, unsigned long a, unsigned long b, unsigned long c);

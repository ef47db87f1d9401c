// Local ids, object hand-over and the generic call's selectors. Selectors the handheld never provided
// answer -10005 (not implemented).
#include "kernel/GenericCalls.h"

#include "kernel/Environment.h"
#include "kernel/MemObjects.h"
#include "kernel/Monitors.h"
#include "kernel/Ports.h"
#include "kernel/RealTimeClock.h"
#include "kernel/Scheduler.h"
#include "kernel/Semaphores.h"
#include "kernel/Task.h"
#include "kernel/UserTime.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/Reboot.h"

namespace {

// Serves the generic system call: a selector picks a kernel service, the return value carries its
// error code, and further results go into the calling task's registers. The id helpers turn a
// task's local ids into global ones before looking objects up in the object table. Handing over an
// object takes two calls from two tasks: GiveObject by the owner records the receiver, then
// AcceptObject by that receiver makes it the owner. Who is calling is taken from gCurrentTask, not
// from an argument.
constexpr unsigned long kRebootProtectMask = 0xFF;

TTask* CallingTask() {
  return gCurrentTask.load();
}

// The value is dropped when no task is current.
void SetResultWord(int number, uintptr_t value) {
  if (TTask* task = CallingTask()) task->fRegisters[number] = value;
}

// Separates two kinds of refusal: 4 or 76 is caught here and answers -1, while 7 passes and falls
// to the dispatcher's default, which answers -10005.
bool NoSuchCall(unsigned long selector) {
  switch (selector) {
    case 4:
    case 15:
    case 16:
    case 24:
    case 25:
      return true;
    default:
      return selector > kGenericSelectorLimit;
  }
}

}  // namespace

// Ids other than the three local ones come back unchanged, so callers can pass either sort.
// Without a current task, local ids come back unchanged as well.
unsigned long LocalToGlobalId(unsigned long id) {
  TTask* task = CallingTask();
  if (task == nullptr) return id;
  switch (id) {
    case kLocalOwnMessage:
      return task->fSharedMemMsg;
    case kLocalOwnReplyMemory:
      return task->fSharedMem;
    case kLocalMonitorMessage: {
      // With no monitor, or one no longer in the table, the local id itself is returned and the
      // caller's own lookup has to deal with it.
      if (task->fMonitorId == 0) return id;
      TKernelObject* monitor = gObjectTable->Get(task->fMonitorId);
      return monitor != nullptr ? static_cast<TMonitor*>(monitor)->fMessageId : id;
    }
    default:
      return id;
  }
}

TKernelObject* ConvertIdToKernelObject(KernelTypes kind, unsigned long id) {
  id = LocalToGlobalId(id);
  // The kind is read from the translated id and checked before the lookup; ConvertIdToObj relies
  // on this when it casts the object to its class.
  if (ObjectType(id) != kind || gObjectTable == nullptr) return nullptr;
  return gObjectTable->Get(id);
}

long ConvertMemOrMsgIdToObj(unsigned long id, TSharedMem** object) {
  id = LocalToGlobalId(id);
  KernelTypes kind = ObjectType(id);
  // Both kinds are accepted because both are handled as TSharedMem. For another kind, or an id not
  // in the table, the object pointer is set to null.
  TKernelObject* found = (kind == kSharedMemType || kind == kSharedMemMsgType) && gObjectTable != nullptr
                             ? gObjectTable->Get(id)
                             : nullptr;
  *object = static_cast<TSharedMem*>(found);
  return found != nullptr ? 0 : kOSErrBadObjectId;
}

long RegisterObject(TKernelObject* object, KernelTypes kind, unsigned long owner, unsigned long* id) {
  *id = 0;
  // A null object is reported as lack of memory, so a caller can pass on the result of an
  // allocation untested; the id is then 0.
  if (object == nullptr) return kOSErrNoKernelObjectMemory;
  *id = gObjectTable->Add(object, kind, owner);
  return 0;
}

long GiveObject(unsigned long objectId, unsigned long toId) {
  objectId = LocalToGlobalId(objectId);
  TKernelObject* object = gObjectTable->Get(objectId);
  if (object == nullptr) return kOSErrBadObjectId;
  // The receiver must be present and either its own owner or owned by a present object.
  TKernelObject* receiver = gObjectTable->Get(toId);
  if (receiver == nullptr || (receiver->fOwner != receiver->fId && !gObjectTable->Exists(receiver->fOwner)))
    return kOSErrBadObjectId;
  TTask* caller = CallingTask();
  if (caller == nullptr || object->fOwner != caller->fId) return kOSErrNotOwner;
  // Only an offer: the caller stays owner until the object is accepted, and a further GiveObject
  // replaces the receiver. With owner A and receiver B, fOwner is still A here and becomes B in
  // AcceptObject.
  object->fAssignedOwner = toId;
  return 0;
}

long AcceptObject(unsigned long objectId) {
  objectId = LocalToGlobalId(objectId);
  TKernelObject* object = gObjectTable->Get(objectId);
  if (object == nullptr) return kOSErrBadObjectId;
  TTask* caller = CallingTask();
  // The accepting task's own id must be the one named in the offer, so no other task can take the
  // object.
  if (caller == nullptr || object->fAssignedOwner != caller->fId) return kOSErrNotOffered;
  object->fOwner = caller->fId;
  return 0;
}

long GenericSWIHandler(unsigned long selector, unsigned long a, unsigned long b, unsigned long c) {
  if (NoSuchCall(selector)) return kGenericNoSuchCall;
  TTask* caller = CallingTask();
  switch (selector) {
    case kGenericSetGlobals:
      if (caller != nullptr) {
        caller->fGlobals = reinterpret_cast<void*>(a);
        SwapInGlobals(caller);
      }
      return 0;
    case kGenericGiveObject:
      return GiveObject(a, b);
    case kGenericAcceptObject:
      return AcceptObject(a);
    case kGenericTaskTime: {
      unsigned long high = 0;
      unsigned long low = 0;
      long result = TaskTimeKernelGlue(a, &high, &low);
      // Register words are written only on success; after an error the registers keep what they
      // held.
      if (result == 0) {
        SetResultWord(1, high);
        SetResultWord(2, low);
      }
      return result;
    }
    case kGenericResetAccountTime:
      return ResetAccountTimeKernelGlue();
    case kGenericNextTask: {
      unsigned long next = 0;
      long result = GetNextTaskIdKernelGlue(a, &next);
      if (result == 0) SetResultWord(1, next);
      return result;
    }
    case kGenericWakeMemoryWaiters:
      EnterAtomic();
      // Runs until the queue gives no more tasks, scheduling each one taken off. The loop stays
      // inside one atomic section, so a task is not left off the queue yet unscheduled; a return
      // added here would skip ExitAtomic.
      while (TTask* task = gBlockedOnMemory.Remove(0x40000))
        ScheduleTask(task);
      ExitAtomic();
      return 0;
    case kGenericYield: {
      // The kind is tested first because the object is cast to TTask below. An id of another kind
      // and a task that is gone give the same error.
      TKernelObject* task = ObjectType(a) == kTaskType ? gObjectTable->Get(a) : nullptr;
      if (task == nullptr) return kOSErrNotATaskId;
      // The preference is set before scheduling is requested, so that the scheduler can take it
      // into account.
      gKernelScheduler->SetPreferredTask(static_cast<TTask*>(task));
      WantSchedule();
      return 0;
    }
    case kGenericReboot:
      // Only the low byte of c counts: 0x100 passes false, 0x101 passes true.
      return Reboot(static_cast<long>(a), b, (c & kRebootProtectMask) != 0);
    case kGenericRestart:
      Restart();
      return 0;
    case kGenericSetSemGroupRefCon:
      return SemGroupSetRefCon(a, b);
    case kGenericGetSemGroupRefCon: {
      unsigned long value = 0;
      long result = SemGroupGetRefCon(a, &value);
      if (result == 0) SetResultWord(1, value);
      return result;
    }
    case kGenericRealTimeClock:
      return RealTimeClockDispatch();
    case kGenericSetBequeathId:
      if (caller != nullptr) caller->SetBequeathId(a);
      return 0;
    case kGenericPatchInfo:
      return PrimGetPatchInfo();
    case kGenericSetTabletCalibration:
      return PrimSetTabletCalibrationData();
    case kGenericGetTabletCalibration:
      return PrimGetTabletCalibrationData();
    case kGenericResetPort:
      return PortResetKernelGlue(a, b, c);
    case kGenericPowerOff:
      PlatformPowerOffSystem();
      return 0;
    case kGenericStackBounds: {
      // An id of 0 means the calling task. No current task, an id of another kind and a missing
      // task all end in the bad-parameter answer.
      TTask* task = a == 0 ? caller : nullptr;
      if (a != 0 && ObjectType(a) == kTaskType) task = static_cast<TTask*>(gObjectTable->Get(a));
      if (task == nullptr) return kOSErrBadParameter;
      SetResultWord(1, reinterpret_cast<uintptr_t>(task->fStackTop));
      SetResultWord(2, reinterpret_cast<uintptr_t>(task->fStackBase));
      return 0;
    }
    case kGenericSetEnvironment: {
      // The previous environment goes back in register 1, so the caller can restore it later.
      unsigned long old = 0;
      long result = SetEnvironment(a, &old);
      if (result == 0) SetResultWord(1, old);
      return result;
    }
    case kGenericGetEnvironment: {
      unsigned long id = 0;
      long result = GetEnvironment(&id);
      if (result == 0) SetResultWord(1, id);
      return result;
    }
    case kGenericAddDomain:
      return AddDomainToEnvironment(a, b, c);
    case kGenericRemoveDomain:
      return RemoveDomainFromEnvironment(a, b);
    case kGenericHasDomain: {
      unsigned char member = 0;
      unsigned char manager = 0;
      long result = EnvironmentHasDomain(a, b, &member, &manager);
      if (result == 0) {
        SetResultWord(1, member);
        SetResultWord(2, manager);
      }
      return result;
    }
    case kGenericMemObjects:
      return MemObjManagerDispatch(RealTimeClockRequestBlock());
    default:
      // The remaining selectors never existed.
      return kOSErrNotImplemented;
  }
}

// The object manager's requests. Each request checks its nominal length first and answers -10006 when
// it does not match; a request naming a task touches nothing unless the task exists. Changes to a
// task's registers and to the scheduler are made in atomic sections: interrupt-level code reads them.
#include "kernel/ObjectManager.h"

#include <new>

#include "kernel/Environment.h"
#include "kernel/Monitors.h"
#include "kernel/Ports.h"
#include "kernel/Scheduler.h"
#include "kernel/Semaphores.h"
#include "kernel/Task.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/KernelErrors.h"

TObjectManager* gTheObjectManager = nullptr;
unsigned long gTheObjectManagerMonitor = 0;
// DeleteTask raises this and the end of MonitorProc takes it down, so one pass over the object
// table serves a request however many tasks it deleted.
bool gTaskDestroyed = false;

namespace {

// A create request shorter than this is refused before ObjectAlloc reads its kind word; each kind
// then checks its own exact length.
constexpr unsigned long kCreateMinimumLength = 12;
constexpr unsigned long kTaskInformationLength = 16;
constexpr unsigned long kTaskInformationVersion = 1;
constexpr unsigned long kHighestRegister = 15;
constexpr unsigned long kMonitorStackSize = 2048;
constexpr unsigned long kObjectManagerName = 0x4F424A4D;  // 'OBJM'
constexpr unsigned long kByteMask = 0xFF;

// The layout serves both directions. Word 0 brings the length in and takes the new object's id out
// after a create, and word 1 takes a register's value out.
enum MessageWord { kLengthWord = 0, kResultWord = 1, kObjectWord = 2, kFirstArgumentWord = 3 };

// The type is read from the id before the lookup, because the cast itself checks nothing. Null
// means either that the id is not a task's or that no such task is in the table.
TTask* TaskOf(unsigned long id) {
  if (ObjectType(id) != kTaskType) return nullptr;
  return static_cast<TTask*>(gObjectTable->Get(id));
}

// T and the type argument must name the same class. Nothing ties them together at compile time,
// and a mismatch would cast the object to the wrong class.
template <typename T>
T* ObjectOf(unsigned long id, KernelTypes type) {
  if (ObjectType(id) != type) return nullptr;
  return static_cast<T*>(gObjectTable->Get(id));
}

// The arguments start at word 4; word 3 is not read. The function makes no scheduling call itself:
// ObjectStart does that for a separate request.
long CreateTask(ObjectMessage* message, unsigned long length, TTask* caller, unsigned long* id) {
  if (length != kCreateTaskLength) return kOSErrBadParameter;
  const uintptr_t* words = message->words;
  auto entry = reinterpret_cast<TaskProcPtr>(words[4]);
  unsigned long stackSize = words[5];
  unsigned long dataId = words[6];
  unsigned long priority = words[7];
  unsigned long name = words[8];
  unsigned long environmentId = words[9];
  // A priority above 31 has no bucket.
  if (priority >= kTaskPriorityCount) return kOSErrBadParameter;
  // A nonzero environment id is binding: if it names nothing, the request fails and does not fall
  // back. Only id 0 takes the caller's environment, and only while the table still maps the
  // caller's id to this very object.
  TEnvironment* environment = nullptr;
  if (environmentId != 0) {
    environment = ObjectOf<TEnvironment>(environmentId, kEnvironmentType);
  } else if (caller != nullptr && gObjectTable->Get(caller->fId) == caller) {
    environment = caller->fEnvironment;
  }
  if (environment == nullptr) return kOSErrBadObjectId;
  auto* task = new (std::nothrow) TTask;
  if (task == nullptr) return kOSErrNoKernelObjectMemory;
  // The task enters the table before Init because its own id is one of Init's arguments. From here
  // on a failure has to be undone through the table and not with a plain delete, or the table
  // would keep an entry for a dead object.
  unsigned long taskId = gObjectTable->Add(task, kTaskType, kOwnedBySelf);
  if (task->Init(entry, stackSize, reinterpret_cast<void*>(taskId), dataId, priority, name, environment) !=
      0) {
    // Whatever error Init gave, the client is told that kernel memory ran out.
    gObjectTable->Remove(taskId);
    return kOSErrNoKernelObjectMemory;
  }
  // The table entry was made with kOwnedBySelf, so the creator is recorded here; 0 stands for a
  // task created without a caller.
  task->fAssignedOwner = caller != nullptr ? caller->fId : 0;
  // An entry procedure that returns through this register lands in BadExit instead of at a stray
  // address.
  task->fRegisters[kRegisterReturnAddress] = reinterpret_cast<uintptr_t>(BadExit);
  *id = taskId;
  return 0;
}

// The environment a create request names, or the caller's; null when neither is present.
TEnvironment* RequestEnvironment(unsigned long environmentId, TTask* caller) {
  if (environmentId != 0) return ObjectOf<TEnvironment>(environmentId, kEnvironmentType);
  if (caller != nullptr && gObjectTable->Get(caller->fId) == caller) return caller->fEnvironment;
  return nullptr;
}

long CreateSemList(ObjectMessage* message, unsigned long length, unsigned long owner, unsigned long* id) {
  // The count comes from the sender. It is bounded before the length is multiplied out, so a huge
  // count can neither wrap the product into a match nor run the copy loop past the message's
  // words. A count of 0 passes when the length equals kCreateSemListBaseLength.
  unsigned long count = message->words[3];
  // The operations follow the count in the message's own words.
  if (count > kObjectMessageWords - 4 ||
      length != kCreateSemListOperationLength * count + kCreateSemListBaseLength)
    return kOSErrBadParameter;
  // The message holds uintptr_t words and NewSemList takes unsigned long, so the operations are
  // converted one by one instead of passing a pointer into the message.
  unsigned long operations[kObjectMessageWords] = {};
  for (unsigned long i = 0; i < count; ++i)
    operations[i] = message->words[4 + i];
  return NewSemList(count, operations, owner, id);
}

long CreateMonitor(ObjectMessage* message, unsigned long length, TTask* caller, unsigned long* id) {
  if (length != kCreateMonitorLength) return kOSErrBadParameter;
  const uintptr_t* words = message->words;
  TEnvironment* environment = RequestEnvironment(words[6], caller);
  if (environment == nullptr) return kOSErrBadObjectId;
  // Bytes 56 and 57 of the request: the fault-monitor and reboot-protection flags.
  bool isFaultMonitor = (words[7] & kByteMask) != 0;
  // Byte 57 is bits 8 to 15 of word 7. A word of 0x0100 therefore sets only this flag, 0x0001 only
  // the fault-monitor flag, and bits above 15 are ignored.
  bool protectsReboot = ((words[7] >> 8) & kByteMask) != 0;
  // Words 3, 4 and 5 are the procedure, its stack size and the context handed back to it on each
  // call; word 8 is the name.
  return NewMonitor(reinterpret_cast<MonitorProcPtr>(words[3]), words[4], reinterpret_cast<void*>(words[5]),
                    environment, isFaultMonitor, words[8], protectsReboot,
                    caller != nullptr ? caller->fId : 0, id);
}

long CreateEnvironment(ObjectMessage* message, unsigned long length, unsigned long owner, unsigned long* id) {
  if (length != kCreateEnvironmentLength) return kOSErrBadParameter;
  auto* environment = new (std::nothrow) TEnvironment;
  if (environment == nullptr) return kOSErrNoKernelObjectMemory;
  environment->Init(reinterpret_cast<void*>(message->words[kFirstArgumentWord]));
  *id = gObjectTable->Add(environment, kEnvironmentType, owner);
  return 0;
}

// The monitor a domain names as its fault monitor: 0 for none, else a present monitor marked as one.
long CheckFaultMonitor(unsigned long monitorId) {
  if (monitorId == 0) return 0;
  auto* monitor = ObjectOf<TMonitor>(monitorId, kMonitorType);
  if (monitor == nullptr) return kOSErrBadObjectId;
  return monitor->fIsFaultMonitor ? 0 : kOSErrNotAFaultMonitor;
}

long CreateDomain(ObjectMessage* message, unsigned long length, unsigned long owner, unsigned long* id) {
  if (length != kCreateDomainLength) return kOSErrBadParameter;
  const uintptr_t* words = message->words;
  unsigned long monitorId = words[kFirstArgumentWord];
  // The monitor is checked before anything is allocated, so a bad id leaves nothing to undo.
  if (long error = CheckFaultMonitor(monitorId); error != 0) return error;
  auto* domain = new (std::nothrow) TKDomain;
  if (domain == nullptr) return kOSErrNoKernelObjectMemory;
  if (long error = domain->Init(0, words[kFirstArgumentWord + 1], words[kFirstArgumentWord + 2]);
      error != 0) {
    // The domain is not in the table yet, so a plain delete is enough here, unlike the failure
    // path of CreateTask.
    delete domain;
    return error;
  }
  *id = gObjectTable->Add(domain, kDomainType, owner);
  // The fault-monitor table records the domain's id, which it has only now.
  domain->SetFaultMonitor(monitorId);
  return 0;
}

// Requests 7 and 9: an environment (word 2), a domain (word 3), and for 7 three flag bytes (bytes 32 to
// 34 of the message: manager, stack domain, heap domain).
long ChangeEnvironmentDomain(ObjectMessage* message, unsigned long length, bool add) {
  if (length != (add ? kAddDomainLength : kRemoveDomainLength)) return kOSErrBadParameter;
  const uintptr_t* words = message->words;
  auto* environment = ObjectOf<TEnvironment>(words[kObjectWord], kEnvironmentType);
  auto* domain = ObjectOf<TKDomain>(words[kFirstArgumentWord], kDomainType);
  // A missing environment or domain answers kOSErrBadParameter here, not the kOSErrBadObjectId
  // that the create requests give for a missing object.
  if (environment == nullptr || domain == nullptr) return kOSErrBadParameter;
  if (add) {
    // The flag bytes are taken from the low end of word 4 upwards: 0x010001 sets the manager and
    // heap flags and leaves the stack flag clear.
    uintptr_t flags = words[kFirstArgumentWord + 1];
    environment->Add(domain, flags & kByteMask, (flags >> 8) & kByteMask, (flags >> 16) & kByteMask);
  } else {
    environment->Remove(domain);
  }
  return 0;
}

}  // namespace

TTask* ObjectManagerCaller() {
  // The current task is loaded once, so the tests and the answer concern the same task. If it
  // carries an fCurrentTask, it is working for that task, which is then the real caller. The
  // answer can be null, and users of this function have to check for it.
  TTask* current = gCurrentTask.load();
  if (current != nullptr && current->fCurrentTask != nullptr) return current->fCurrentTask;
  return current;
}

// The destructor ObjectScavenger hands out for ports, semaphore lists and semaphore groups, which
// need nothing beyond the delete.
void DeleteKernelObject(TKernelObject* object) {
  delete object;
}

// ----- Requests -----

long ObjectAlloc(ObjectMessage* message, unsigned long length, TTask* caller, unsigned long* id) {
  unsigned long owner = caller != nullptr ? caller->fId : 0;
  // A caller pointer alone is not enough: the table must still hold this task under its id before
  // its environment is used.
  bool callerPresent = caller != nullptr && gObjectTable->Get(caller->fId) == caller;
  switch (message->words[kObjectWord]) {
    case kObjectKindTask:
      return CreateTask(message, length, caller, id);
    case kObjectKindPort:
      if (length != kCreatePlainLength) return kOSErrBadParameter;
      return NewPort(owner, id);
    case kObjectKindSemList:
      return CreateSemList(message, length, owner, id);
    case kObjectKindSemGroup:
      if (length != kCreateSemGroupLength) return kOSErrBadParameter;
      return NewSemGroup(message->words[3], owner, id);
    case kObjectKindSharedMem:
    case kObjectKindSharedMemMsg:
      if (length != kCreatePlainLength) return kOSErrBadParameter;
      // Shared memory is made in the caller's environment and the request has no word to name
      // another, so it cannot be created without a present caller.
      if (!callerPresent) return kOSErrBadObjectId;
      return NewSharedMem(message->words[kObjectWord] == kObjectKindSharedMemMsg, owner, caller->fEnvironment,
                          id);
    case kObjectKindMonitor:
      return CreateMonitor(message, length, caller, id);
    case kObjectKindEnvironment:
      return CreateEnvironment(message, length, owner, id);
    case kObjectKindDomain:
      return CreateDomain(message, length, owner, id);
    // Kind 9 is recognised but not provided, which the client can tell from an unknown kind by the
    // error.
    case 9:
      return kOSErrNotImplemented;
    default:
      return kOSErrBadParameter;
  }
}

long ObjectDestroy(ObjectMessage* message, unsigned long length) {
  if (length != kObjectIdLength) return kOSErrBadParameter;
  unsigned long id = message->words[kObjectWord];
  TKernelObject* object = gObjectTable->Get(id);
  if (object == nullptr) return kOSErrBadObjectId;
  TTask* caller = ObjectManagerCaller();
  // Only the owner may destroy an object. Without a current task there is nobody to compare with,
  // so the request is refused.
  if (caller == nullptr || object->fOwner != caller->fId) return kOSErrNotOwner;
  return gObjectTable->Remove(id);
}

long ObjectStart(ObjectMessage* message, unsigned long length) {
  if (length != kObjectIdLength) return kOSErrBadParameter;
  TTask* task = TaskOf(message->words[kObjectWord]);
  if (task == nullptr) return kOSErrBadObjectId;
  EnterAtomic();
  ScheduleTask(task);
  ExitAtomic();
  return 0;
}

long ObjectSuspend(ObjectMessage* message, unsigned long length) {
  if (length != kObjectIdLength) return kOSErrBadParameter;
  TTask* task = TaskOf(message->words[kObjectWord]);
  // A task that is gone counts as suspended, so this answers success where ObjectStart answers an
  // error.
  if (task == nullptr) return 0;
  if ((task->fState & kTaskStateSuspendable) == 0) return kOSErrTaskNotSuspendable;
  EnterAtomic();
  UnScheduleTask(task);
  ExitAtomic();
  return 0;
}

long ObjectSetRegister(ObjectMessage* message, unsigned long length) {
  if (length != kSetRegisterLength) return kOSErrBadParameter;
  TTask* task = TaskOf(message->words[kObjectWord]);
  if (task == nullptr) return kOSErrBadObjectId;
  unsigned long number = message->words[3];
  // The number is unsigned, so one comparison covers the whole range: 15 is accepted and 16
  // refused.
  if (number > kHighestRegister) return kOSErrBadRegisterNumber;
  EnterAtomic();
  task->fRegisters[number] = message->words[4];
  ExitAtomic();
  return 0;
}

long ObjectGetRegister(ObjectMessage* message, unsigned long length) {
  if (length != kGetRegisterLength) return kOSErrBadParameter;
  TTask* task = TaskOf(message->words[kObjectWord]);
  if (task == nullptr) return kOSErrBadObjectId;
  unsigned long number = message->words[3];
  if (number > kHighestRegister) return kOSErrBadRegisterNumber;
  // The value travels in the message and the error in the function's result, so a register holding
  // a negative number is not taken for a failure.
  message->words[kResultWord] = task->fRegisters[number];
  return 0;
}

long GetObjectContent(ObjectMessage* message, unsigned long length) {
  if (length != kTaskInformationLength || message->words[3] != kTaskInformationVersion)
    return kOSErrBadParameter;
  // Scheduling is held from the lookup to the last copied word, so that no other task runs in
  // between and the figures belong together. The missing-task case also goes through
  // AllowSchedule, so the hold is released on both paths.
  HoldSchedule();
  long result = kOSErrNoSuchTask;
  if (TTask* task = TaskOf(message->words[kObjectWord])) {
    uintptr_t* words = message->words;
    // The answer overwrites the request: word 2 held the task id and word 3 the version. A client
    // has to fill both in again before it reuses the message.
    words[2] = task->fPriority;
    words[3] = task->fName;
    words[4] = task->fTaskTime.lo;
    words[5] = static_cast<uintptr_t>(task->fTaskTime.hi);
    words[6] = task->fTaskDataSize;
    words[7] = task->fHandlesUsed;
    words[8] = task->fPtrsUsed;
    words[9] = task->fMemUsed;
    result = 0;
  }
  AllowSchedule();
  return result;
}

long SetDomainFaultMonitor(ObjectMessage* message, unsigned long length) {
  if (length != kSetFaultMonitorLength) return kOSErrBadParameter;
  // The domain is named in word 3 and the monitor in word 4. Word 2, where most requests carry
  // their object id, is not read.
  auto* domain = ObjectOf<TKDomain>(message->words[kFirstArgumentWord], kDomainType);
  if (domain == nullptr) return kOSErrBadParameter;
  unsigned long monitorId = message->words[kFirstArgumentWord + 1];
  if (ObjectOf<TMonitor>(monitorId, kMonitorType) == nullptr) return kOSErrBadObjectId;
  domain->SetFaultMonitor(monitorId);
  return 0;
}

// ----- The manager -----

void TObjectManager::KillTask(TTask* task) {
  if (task == nullptr) return;
  // The dying task is still inside this monitor call, so it is only marked and its id noted. One
  // slot is enough, because MonitorProc empties it before it can get here again.
  task->fState |= kTaskStateKillRequested;
  fPendingDelete = task->fId;
}

long TObjectManager::MonitorProc(long selector, ObjectMessage* message) {
  // The task that asked to die in the previous request has left the monitor by now.
  if (fPendingDelete != 0) {
    gObjectTable->Remove(fPendingDelete);
    fPendingDelete = 0;
  }
  // A kill needs no message, so it is handled before the message is looked at. It also returns
  // before the scavenging below: if the removal above deleted a task, gTaskDestroyed stays set
  // until a later request.
  if (selector == kObjectKillCaller) {
    KillTask(ObjectManagerCaller());
    return 0;
  }
  // This result stands for a null message, a create request that is too short and an unknown
  // selector.
  long result = kOSErrBadParameter;
  unsigned long length = message != nullptr ? message->words[kLengthWord] : 0;
  if (message != nullptr) {
    switch (selector) {
      case kObjectCreate:
        if (length >= kCreateMinimumLength) {
          unsigned long id = 0;
          result = ObjectAlloc(message, length, ObjectManagerCaller(), &id);
          // The id replaces the length only on success. A client that sends the same message again
          // must first restore the length.
          if (result == 0) message->words[kLengthWord] = id;
        }
        break;
      case kObjectDestroy:
        result = ObjectDestroy(message, length);
        break;
      case kObjectStartTask:
        result = ObjectStart(message, length);
        break;
      case kObjectSuspendTask:
        result = ObjectSuspend(message, length);
        break;
      case kObjectSetRegister:
        result = ObjectSetRegister(message, length);
        break;
      case kObjectGetRegister:
        result = ObjectGetRegister(message, length);
        break;
      case kObjectTaskInformation:
        result = GetObjectContent(message, length);
        break;
      case kObjectAddDomain:
      case kObjectRemoveDomain:
        result = ChangeEnvironmentDomain(message, length, selector == kObjectAddDomain);
        break;
      case kObjectSetFaultMonitor:
        result = SetDomainFaultMonitor(message, length);
        break;
      case 11:
      case 12:
        result = kOSErrNotImplemented;
        break;
      default:
        break;
    }
  }
  if (gTaskDestroyed) {
    // The flag goes down before the pass, not after it. A task deleted during ScavengeAll raises
    // it again, and the next request that gets this far makes another pass.
    gTaskDestroyed = false;
    gObjectTable->ScavengeAll();
  }
  return result;
}

// Monitors call a plain function with a context pointer; the context is the manager that
// InitObjectManager gave to NewMonitor.
long TObjectManager::MonitorProcGlue(void* context, long selector, void* message) {
  return static_cast<TObjectManager*>(context)->MonitorProc(selector, static_cast<ObjectMessage*>(message));
}

// ----- Destruction -----

ObjectDestructor ObjectScavenger(TKernelObject* object, unsigned long) {
  // The answer is the function to delete the object with, or null to leave it in place for now.
  // Asking has effects of its own: a busy task is marked and a monitor is suspended, so this must
  // not be called merely to inquire.
  switch (ObjectType(object->fId)) {
    case kTaskType: {
      auto* task = static_cast<TTask*>(object);
      if (task->fCallingMonitorId != 0) {
        // Inside a monitor call: deleted when the call returns.
        task->fState |= kTaskStateDeletePending;
        return nullptr;
      }
      return [](TKernelObject* each) { DeleteTask(static_cast<TTask*>(each)); };
    }
    case kPortType:
    case kSemListType:
    case kSemGroupType:
      return DeleteKernelObject;
    case kSharedMemType:
    case kSharedMemMsgType:
      return [](TKernelObject* each) {
        delete each;
        CheckCopyTask();
      };
    case kMonitorType:
      // Suspend decides: only when it answers true may the monitor be deleted at once.
      return static_cast<TMonitor*>(object)->Suspend(kMonitorDestroyed) ? DeleteMonitor : nullptr;
    default:
      // Environments and domains are never destroyed by the table.
      return nullptr;
  }
}

void DeleteTask(TTask* task) {
  // The task is taken out of the chain of bequests. If A bequeaths to B and B to C, deleting B
  // makes C the heir of A. The second test leaves A alone when it has named another heir since.
  if (task->fInheritedId != 0) {
    TTask* benefactor = TaskOf(task->fInheritedId);
    if (benefactor != nullptr && benefactor->fBequeathId == task->fId)
      benefactor->SetBequeathId(task->fBequeathId);
  }
  // The scheduler would otherwise keep a pointer to the deleted task.
  if (gKernelScheduler != nullptr && gKernelScheduler->PreferredTask() == task)
    gKernelScheduler->SetPreferredTask(nullptr);
  // Both ids are copied out because they are needed after the delete.
  unsigned long id = task->fId;
  unsigned long heir = task->fBequeathId;
  delete task;
  // What the task owned passes to its heir before the flag asks for a pass, so that ScavengeAll
  // finds the new owner in place.
  gObjectTable->ReassignOwnership(id, heir);
  gTaskDestroyed = true;
}

void InitObjectManager(TEnvironment* environment) {
  gTheObjectManager = new TObjectManager;
  // The object table must exist before this function is called. From here on it asks
  // ObjectScavenger how to destroy an object.
  gObjectTable->SetScavengeProc(ObjectScavenger);
  unsigned long monitor = 0;
  if (NewMonitor(TObjectManager::MonitorProcGlue, kMonitorStackSize, gTheObjectManager, environment, false,
                 kObjectManagerName, false, kOwnedBySelf, &monitor) == 0) {
    // The monitor's id is published only on success. After a failure gTheObjectManagerMonitor
    // stays 0 and no well-known object is set, which is the only sign, as the function returns
    // nothing.
    gTheObjectManagerMonitor = monitor;
    SetWellKnownObject(kWellKnownObjectManager, monitor);
  }
}

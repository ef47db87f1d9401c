// The object manager: the requests by which tasks create, destroy, start, suspend and inspect kernel
// objects, decoded from an object message. It runs as the 'OBJM' monitor, one request at a time, on
// behalf of the calling task; it can equally be called directly with the caller as the current task.
#pragma once

#include <cstdint>

#include "kernel/KernelObjects.h"

class TTask;
class TEnvironment;

// An object message, machine words: word 0 the request length in nominal bytes on entry and the new id
// after a create; word 1 a result value (get register); word 2 the object kind for a create, else the
// object id; words 3 on the request's arguments. Task information writes words 2 to 9.
constexpr int kObjectMessageWords = 10;
struct ObjectMessage {
  uintptr_t words[kObjectMessageWords];
};

// Nominal request lengths in bytes, as the requests' first word carries them.
constexpr unsigned long kObjectIdLength = 12;  // destroy, start and suspend: the object id
constexpr unsigned long kSetRegisterLength = 20;
constexpr unsigned long kGetRegisterLength = 16;
constexpr unsigned long kSetFaultMonitorLength = 20;
constexpr unsigned long kAddDomainLength = 20;
constexpr unsigned long kRemoveDomainLength = 16;
constexpr unsigned long kCreatePlainLength = 12;  // ports, shared memory and messages
constexpr unsigned long kCreateTaskLength = 40;
constexpr unsigned long kCreateEnvironmentLength = 16;
constexpr unsigned long kCreateDomainLength = 24;
constexpr unsigned long kCreateSemGroupLength = 16;
constexpr unsigned long kCreateSemListBaseLength = 16;
constexpr unsigned long kCreateSemListOperationLength = 8;
constexpr unsigned long kCreateMonitorLength = 36;

// Selectors of `TObjectManager::MonitorProc`.
enum ObjectRequest : long {
  kObjectCreate = 0,
  kObjectDestroy = 1,
  kObjectStartTask = 3,
  kObjectSuspendTask = 4,
  kObjectSetRegister = 5,
  kObjectGetRegister = 6,
  kObjectAddDomain = 7,
  kObjectTaskInformation = 8,
  kObjectRemoveDomain = 9,
  kObjectSetFaultMonitor = 10,
  kObjectKillCaller = 255,
};

// Object kinds of a create request (`ObjectTypes`).
enum ObjectTypes : unsigned long {
  kObjectKindPort = 0,
  kObjectKindTask = 1,
  kObjectKindEnvironment = 2,
  kObjectKindDomain = 3,
  kObjectKindSemList = 4,
  kObjectKindSemGroup = 5,
  kObjectKindSharedMem = 6,
  kObjectKindSharedMemMsg = 7,
  kObjectKindMonitor = 8,
};

class TObjectManager {
 public:
  long MonitorProc(long selector, ObjectMessage* message);
  static long MonitorProcGlue(void* context, long selector, void* message);
  // The request by which a task asks to die: marked now, deleted at the next request.
  void KillTask(TTask* task);
  unsigned long PendingDelete() const { return fPendingDelete; }

 private:
  unsigned long fPendingDelete = 0;
};

// The monitor's caller: the task on whose behalf the current task runs, else the current task itself.
TTask* ObjectManagerCaller();

long ObjectAlloc(ObjectMessage* message, unsigned long length, TTask* caller, unsigned long* id);
long ObjectDestroy(ObjectMessage* message, unsigned long length);
long ObjectStart(ObjectMessage* message, unsigned long length);
long ObjectSuspend(ObjectMessage* message, unsigned long length);
long ObjectSetRegister(ObjectMessage* message, unsigned long length);
long ObjectGetRegister(ObjectMessage* message, unsigned long length);
long GetObjectContent(ObjectMessage* message, unsigned long length);
long SetDomainFaultMonitor(ObjectMessage* message, unsigned long length);

ObjectDestructor ObjectScavenger(TKernelObject* object, unsigned long unused);
void DeleteTask(TTask* task);
// Frees a kernel object that needs nothing beyond its destructor.
void DeleteKernelObject(TKernelObject* object);

// Makes `gTheObjectManager`, installs its scavenger on `gObjectTable` and makes the 'OBJM' monitor that
// serves it as well-known object 0.
void InitObjectManager(TEnvironment* environment);

extern TObjectManager* gTheObjectManager;
extern unsigned long gTheObjectManagerMonitor;
extern bool gTaskDestroyed;

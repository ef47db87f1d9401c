// The object manager: the requests by which tasks create, destroy, start, suspend and inspect kernel
// objects, decoded from an object message. It runs as the 'OBJM' monitor, one request at a time, on
// behalf of the calling task; it can equally be called directly with the caller as the current task.
// The request format is shared with the handles that tasks make objects through (base/KernelHandles.h).
#pragma once

#include <cstdint>

#include "base/KernelHandles.h"
#include "kernel/KernelObjects.h"

class TTask;
class TEnvironment;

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

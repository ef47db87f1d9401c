// The least of a task's environment that tasks and the scheduler need: its heap, the id of its heap
// domain, the domain-access bits of its domains, and a reference count. Domains, the memory-object
// database and the environment's own requests complete it later.
#pragma once

#include "kernel/KernelObjects.h"

class TEnvironment : public TKernelObject {
 public:
  void IncrRefCount() { ++fRefCount; }
  // Answers true when the last reference went.
  bool DecrRefCount() { return --fRefCount <= 0; }

  long fRefCount = 0;
  void* fHeap = nullptr;
  unsigned long fHeapDomainId = 0;
  unsigned long fDomainAccess = 0;
};

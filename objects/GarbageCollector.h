// The object heap's mark-and-compact collector and its registrations: root variables, clients that
// mark and update references the heap cannot see, procedures run after each collection, and address
// ranges whose references are declawed. Mark and update procedures run inside a collection and must
// neither allocate objects nor take ref handles.
#pragma once

#include <cstdint>

#include "base/Memory.h"
#include "objects/Ref.h"

// When set, each collection prints the heap's free space before and after, then a heap census.
extern bool gVerboseGC;

// One collection of `gHeap`.
void GC();

// Goes up at every collection, every declawing and every heap made or disposed: whenever objects may
// have moved, weak slots been cleared or addresses been reused. A host-side table keyed by object
// addresses holds only while it stays the same.
extern unsigned long gHeapGeneration;

// For use inside mark and update procedures.
void DIYGCMark(Ref r);
Ref DIYGCUpdate(Ref r);

// Root variables: marked and updated at every collection.
void AddGCRoot(Ref& variable);
// Adds the variables in their order, as `AddGCRoot` of each in turn would, growing the list once.
void AddGCRoots(Ref* const* variables, long count);
void RemoveGCRoot(Ref& variable);
// Removes a record of each variable, as `RemoveGCRoot` of each in turn would, in one pass over the list.
void RemoveGCRoots(Ref* const* variables, long count);
void ClearGCRoots();

// Clients that keep references the heap cannot see: mark(client) calls `DIYGCMark` for each, and
// update(client) replaces each by `DIYGCUpdate` of it.
using GCClientProc = void (*)(void* client);
void DIYGCRegister(void* client, GCClientProc mark, GCClientProc update);
void DIYGCUnregister(void* client);
// Procedures called with their client after every collection.
void GCRegister(void* client, GCClientProc proc);
void GCUnregister(void* client);
void ClearGCHooks();
// Raised by every change of the two lists above (register, unregister, clear): a client that found
// its records there when the count had some value still has them while the count keeps it. Starts
// at 1, so that a client's 0 means never found.
extern uint64_t gGCHookChanges;

// The registration lists: relocatable handles of fixed-size records whose first word is the key.
extern Handle gGCRoots;        // {Ref* variable}
extern Handle gDIYGCEntries;   // {client, mark, update}
extern Handle gGCProcEntries;  // {client, proc}
void* CommonGCRegister(Handle* list, long recordSize);
void CommonGCUnregister(Handle list, long recordSize, void* key);
void CommonGCClearHooks(Handle* list);

// A range of reference values that are to become the declawed ref (0x102): the references into an
// object area that went away.
struct DeclawingRange {
  uintptr_t start;
  uintptr_t end;
  DeclawingRange* next;

  bool InRange(long value) const {
    uintptr_t v = static_cast<uintptr_t>(value);
    return v >= start && v < end;
  }
  bool InAnyRange(long value) const {
    for (const DeclawingRange* range = this; range != nullptr; range = range->next) {
      if (range->InRange(value)) return true;
    }
    return false;
  }
};

bool RegisterRangeForDeclawing(uintptr_t start, uintptr_t end);
void DeclawRefsInRegisteredRanges();

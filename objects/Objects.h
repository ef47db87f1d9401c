// The object API that host code uses: making, measuring and testing script objects on the one object
// heap. Include this header rather than the pieces.
//
// How host code holds script values. Any call that may allocate may run a collection, which moves
// objects and rewrites every reference it knows of; a `Ref` in a plain local is not among them.
//   - Keep a value that must outlive such a call in a `RefVar` (a stack frame's) or a `RefStruct` (a
//     host structure's), or in a global registered with `AddGCRoot`.
//   - Pass script values to anything that may allocate as `const RefVar&`. Never allocate inside the
//     argument list of a function that takes bare `Ref`s: the other arguments may already be stale
//     (`GetFrameSlotRef(frame, Intern("x"))` is wrong; intern into a `RefVar` first).
//   - Tests and debugging sessions can make every allocation collect
//     (`gHeap->SetCollectOnEveryAllocation`), which turns a forgotten handle into an immediate fault.
//   - An `ObjHeader*` or data address is good until the next allocation; lock the object
//     (`TFramesObjectPtr`, `TBinaryDataPtr`, `LockRef`) to keep it longer.
//   - After catching an exception that passed through frames holding `RefVar`s, host loops that run
//     scripts call `ClearRefHandles` (the interpreter and the read-eval-print loop do).
#pragma once

#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectHeap.h"
#include "objects/Ref.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"

// Allocation on `gHeap`.
Ref AllocateFrame();
Ref AllocateFrameWithMap(const RefVar& map);
Ref AllocateArray(const RefVar& objClass, long count);
Ref AllocateBinary(const RefVar& objClass, long length);
void SetLength(const RefVar& object, long length);
// Every reference to a comes to mean b.
void ReplaceObjectRef(Ref a, Ref b);

// Raw access; none of these allocates (unless a fault block must be read in).
Ref* Slots(Ref object);        // a binary throws the bad-type exception -48401
char* BinaryData(Ref object);  // through the operations of an indirect binary
unsigned ObjectFlags(Ref object);
long Length(Ref object);  // slots or bytes; a non-object throws -48418

// Type tests: never throw.
bool IsFrame(Ref r);
bool IsArray(Ref r);
bool IsBinary(Ref r);

// How host code holds script values: ref handles (entries of the heap's handle block, marked and
// updated by every collection), `RefVar` for values held by a stack frame, `RefStruct` for values held
// by heap-allocated host structures, and the functions that turn a `Ref` into an object address.
//
// The rules every host function follows:
//   1. A `Ref` that must survive anything that may allocate lives in a `RefVar` (stack), a `RefStruct`
//      (host heap) or a variable registered with `AddGCRoot`. A bare `Ref` local is fine only until
//      the next call that may allocate.
//   2. An `ObjHeader*` from `ObjectPtr` is valid until the next allocation, unless the object is locked
//      (`LockRef`, `TFramesObjectPtr`).
//   3. A `RefVar` belongs to one stack frame and is never put in a host heap structure.
//   4. A function that may allocate takes its script values as `const RefVar&`, never as two or more
//      bare `Ref`s: a `Ref` passed to it is rooted by a temporary `RefVar` as soon as it is evaluated.
//   5. Nothing allocates inside the argument list of a call that takes bare `Ref`s: in
//      `GetFrameSlotRef(frame, Intern("x"))` the frame may be read before `Intern` moves it. Root the
//      new value in a `RefVar` first.
#pragma once

#include <cstddef>
#include <new>

#include "objects/ObjectHeap.h"
#include "objects/Ref.h"

// One entry of the handle block.
//   ref    the held value; in a free entry the integer index of the next free entry (-1 ends the list)
//   owner  the integer stack position at which it was taken, 0 for host structures, -1 when free
struct RefHandle {
  Ref ref;
  Ref owner;
};
static_assert(sizeof(RefHandle) == kRefHandleSize);

// The stack position: bits 16 and up the running interpreter's id, the low 16 bits the nesting of
// host handler blocks. Handles taken deeper than a catching handler are reclaimed by `ClearRefHandles`.
extern long gCurrentStackPos;
inline void IncrementCurrentStackPos() {
  ++gCurrentStackPos;
}
inline void DecrementCurrentStackPos() {
  --gCurrentStackPos;
}

constexpr Ref kFreeHandleOwner = MAKEINT(-1);
constexpr Ref kHostHandleOwner = MAKEINT(0);

// Grows the handle block after the last free entry was taken (may collect; throws -10007 when it
// cannot grow). Not for direct use.
void RefillRefHandles(RefHandle* taken);
[[noreturn]] void ThrowNoRefHandles();

// Takes a free handle entry holding r, owned by the current stack position. The value is stored
// before anything can collect, so r is safe from the moment this is called.
inline RefHandle* AllocateRefHandle(Ref r, Ref owner) {
  TObjectHeap* heap = gHeap;
  long head = heap->fFreeHandleHead;
  if (head < 0) ThrowNoRefHandles();
  RefHandle* entry = heap->HandleEntry(head);
  heap->fFreeHandleHead = static_cast<long>(RINT(entry->ref));
  entry->ref = r;
  entry->owner = owner;
  if (heap->fFreeHandleHead < 0) RefillRefHandles(entry);
  return entry;
}
inline RefHandle* AllocateRefHandle(Ref r) {
  return AllocateRefHandle(r, MAKEINT(gCurrentStackPos));
}

// Returns an entry to the free list. An entry that is already free is left alone, so a handle that
// `ClearRefHandles` reclaimed cannot be freed twice by a late destructor.
inline void DisposeRefHandle(RefHandle* entry) {
  if (entry->owner == kFreeHandleOwner) return;
  TObjectHeap* heap = gHeap;
  entry->ref = MAKEINT(heap->fFreeHandleHead);
  entry->owner = kFreeHandleOwner;
  heap->fFreeHandleHead = heap->HandleIndex(entry);
}

// Returns every handle taken at a deeper stack position of the current interpreter.
void ClearRefHandles();

// A script value held by a stack frame: one word, the address of its handle. Reading it reads the
// handle; assigning writes the handle. Copying takes a new handle. It cannot be made with `new`: host
// structures hold values in `RefStruct`s.
class RefVar {
 public:
  RefVar() : fHandle(AllocateRefHandle(NILREF)) {}
  RefVar(Ref r) : fHandle(AllocateRefHandle(r)) {}  // implicit: a `Ref` argument is rooted at once
  RefVar(const RefVar& other) : fHandle(AllocateRefHandle(other.fHandle->ref)) {}
  ~RefVar() { DisposeRefHandle(fHandle); }

  RefVar& operator=(const RefVar& other) {
    fHandle->ref = other.fHandle->ref;
    return *this;
  }
  RefVar& operator=(Ref r) {
    fHandle->ref = r;
    return *this;
  }
  operator Ref() const { return fHandle->ref; }
  Ref Get() const { return fHandle->ref; }
  RefHandle* Handle() const { return fHandle; }

  static void* operator new(size_t) = delete;
  static void* operator new[](size_t) = delete;

 protected:
  struct HostOwned {};
  RefVar(Ref r, HostOwned) : fHandle(AllocateRefHandle(r, kHostHandleOwner)) {}
  struct Static {};
  constexpr RefVar(RefHandle* handle, Static) : fHandle(handle) {}

  RefHandle* fHandle;
};

// A script value held inside a heap-allocated host structure or exception data: its handle has owner
// 0, so `ClearRefHandles` never reclaims it. It is destroyed explicitly (`delete` or
// `DeleteRefStruct`).
class RefStruct : public RefVar {
 public:
  RefStruct() : RefVar(NILREF, HostOwned{}) {}
  RefStruct(Ref r) : RefVar(r, HostOwned{}) {}
  RefStruct(const RefVar& other) : RefVar(other.Get(), HostOwned{}) {}
  RefStruct(const RefStruct& other) : RefVar(other.Get(), HostOwned{}) {}
  RefStruct& operator=(const RefVar& other) {
    fHandle->ref = other.Get();
    return *this;
  }
  RefStruct& operator=(const RefStruct& other) {
    fHandle->ref = other.Get();
    return *this;
  }
  RefStruct& operator=(Ref r) {
    fHandle->ref = r;
    return *this;
  }

  static void* operator new(size_t size) { return ::operator new(size); }
  static void operator delete(void* p) { ::operator delete(p); }
};

// Returns the handle and frees the structure; nothing for null. The destructor of "type.ref"
// exception data.
void DeleteRefStruct(RefStruct* refStruct);
void DeleteRefStructData(void* refStruct);

// The `RefVar` to pass where an argument has no value: its handle is a static entry holding NIL.
extern RefHandle gNoRefHandle;
extern const RefVar& gNoRef;

// The hook through which a fault block (an entry not yet read from its store) is read in: it stores
// the object in the fault block's slot 3 and returns it. Installed by the soups.
using FollowFaultBlockProc = Ref (*)(const RefVar& faultBlock);
extern FollowFaultBlockProc gFollowFaultBlockProc;
constexpr long kFaultBlockObjectSlot = 3;

// Whether an object is a fault block: an array of class 0x82 long enough to hold the object's slot.
inline bool IsFaultBlockObject(const ObjHeader* object) {
  return object->IsSlotted() && object->objClass == kFaultBlockClass &&
         UnsafeArrayLength(object) > kFaultBlockObjectSlot;
}

// Object addresses. `ObjectPtr1` is the full path; the inline functions answer the common case
// themselves and leave everything unusual to it.
ObjHeader* ObjectPtr1(Ref r, bool noFault);

// The common case of resolving a pointer `Ref`, exactly as `ObjectPtr1` answers it: an object outside
// the heap is its own address; a heap object, or the object that a single forwarding object points at
// (a frame that grew by moving, until the next collection), is that object's address when it is not
// possibly a fault block, and becomes the one-entry cache's. Null when the full path must decide
// (magic pointers, longer forwarding chains, fault blocks), which includes every `Ref` that is no
// pointer.
inline ObjHeader* PlainObjectPtr(Ref r) {
  if (!ISPTR(r)) return nullptr;
  if (r == gCacheObjPtrRef) return gCacheObjPtrPtr;
  ObjHeader* object = PointerRefAddress(r);
  TObjectHeap* heap = gHeap;
  if (heap == nullptr || !heap->Contains(object)) return object;
  if (object->Is(kObjForward)) {
    // The link already points at the end of the chain, so the full path would leave it as it is.
    Ref next = object->objClass;
    if (!ISPTR(next)) return nullptr;
    object = PointerRefAddress(next);
    if (object->Is(kObjForward)) return nullptr;
  }
  // A fault block is an array of class 0x82: anything of that class is left to the full path.
  if (object->objClass == kFaultBlockClass) return nullptr;
  gCacheObjPtrRef = r;
  gCacheObjPtrPtr = object;
  return object;
}

// The object's address: forwarding objects, magic pointers and fault blocks followed.
inline ObjHeader* ObjectPtr(Ref r) {
  ObjHeader* object = PlainObjectPtr(r);
  return object != nullptr ? object : ObjectPtr1(r, false);
}
// As `ObjectPtr`, but an unread fault block gives null instead of being read in.
inline ObjHeader* FaultCheckObjectPtr(Ref r) {
  ObjHeader* object = PlainObjectPtr(r);
  return object != nullptr ? object : ObjectPtr1(r, true);
}

// The object a value designates: forwarding objects followed, magic pointers resolved, fault blocks
// not read in. Null for a value that designates no object. Never throws, never allocates, and leaves
// the one-entry cache alone. `QuietObjectPtr1` is the full path (Objects.cpp).
ObjHeader* QuietObjectPtr1(Ref r);
inline ObjHeader* QuietObjectPtr(Ref r) {
  if (ISPTR(r)) {
    ObjHeader* object = PointerRefAddress(r);
    TObjectHeap* heap = gHeap;
    if (heap == nullptr || !heap->Contains(object) || !object->Is(kObjForward)) return object;
    Ref next = object->objClass;
    if (ISPTR(next) && !PointerRefAddress(next)->Is(kObjForward)) return PointerRefAddress(next);
  }
  return QuietObjectPtr1(r);
}
// The address after following forwarding objects only: no cache, no fault blocks.
ObjHeader* NoFaultObjectPtr(Ref r);
ObjHeader* NoTouchObjectPtr(Ref r, int* touched);
// For a pointer to a forwarding object, the `Ref` at the end of its chain (the chain is shortened).
Ref ForwardReference(Ref r);
bool IsFaultBlock(Ref r);
Ref FollowFaultBlock(const RefVar& faultBlock);

// Locking: the count lives in bits 24-31 of the collector's word; a count of 255 sticks. Read-only
// objects are never locked or unlocked.
ObjHeader* LockRef(Ref r);
ObjHeader* UnlockRef(Ref r);
inline void LockRefArg(const RefVar& r) {
  LockRef(r.Get());
}
inline void UnlockRefArg(const RefVar& r) {
  UnlockRef(r.Get());
}

// A locking object pointer: while it holds an object (not NIL) that object is locked, so the address
// it converts to stays valid across allocations. Its handle has owner 0.
class TFramesObjectPtr {
 public:
  TFramesObjectPtr();
  TFramesObjectPtr(Ref r);
  TFramesObjectPtr(const RefVar& r);
  TFramesObjectPtr(const RefStruct& r);
  TFramesObjectPtr(const TFramesObjectPtr& other);
  ~TFramesObjectPtr();
  TFramesObjectPtr& operator=(const TFramesObjectPtr& other);
  TFramesObjectPtr& operator=(Ref r);
  operator char*() const;
  Ref Get() const { return fHandle->ref; }

 protected:
  void Release();
  RefHandle* fHandle;
};

// A locking pointer that converts to a binary's data.
class TBinaryDataPtr : public TFramesObjectPtr {
 public:
  using TFramesObjectPtr::TFramesObjectPtr;
  TBinaryDataPtr& operator=(const TFramesObjectPtr& other) {
    TFramesObjectPtr::operator=(other);
    return *this;
  }
  TBinaryDataPtr& operator=(Ref r) {
    TFramesObjectPtr::operator=(r);
    return *this;
  }
  operator char*() const;
};

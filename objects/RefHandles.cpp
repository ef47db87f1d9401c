// Ref handles and object addresses: refilling the handle list, reclaiming handles abandoned by a throw,
// resolving references to addresses (forwarding chains, magic pointers, fault blocks) and locking.
#include "objects/RefHandles.h"

#include "base/BaseErrors.h"
#include "base/Exceptions.h"
#include "objects/IndirectBinaries.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"

long gCurrentStackPos = 1;
FollowFaultBlockProc gFollowFaultBlockProc = nullptr;

RefHandle gNoRefHandle = {NILREF, kHostHandleOwner};

namespace {

// `gNoRef` lives in static storage that is never destroyed, so its static handle is never returned to
// a heap's free list.
class TNoRef : public RefVar {
 public:
  constexpr TNoRef() : RefVar(&gNoRefHandle, Static{}) {}
};
union NoRefStorage {
  TNoRef value;
  constexpr NoRefStorage() : value() {}
  ~NoRefStorage() {}
};
constinit NoRefStorage sNoRef;

constexpr long kStackPosDepthMask = 0xFFFF;

}  // namespace

const RefVar& gNoRef = sNoRef.value;

void ThrowNoRefHandles() {
  OutOfMemory();
}

void RefillRefHandles(RefHandle* taken) {
  TObjectHeap* heap = gHeap;
  long size = static_cast<long>(heap->HandleBlock()->Size());
  // The block grows by half its size (at least 512 bytes), so that taking many handles costs a number
  // of collections that grows with the logarithm of their count, not with the count itself (deep
  // recursion in host code, such as compiling deeply nested source, takes handles at every level).
  long growth = size / 2 > kHandleBlockGrowth ? size / 2 : kHandleBlockGrowth;
  heap->fRequestedHandleBlockSize = static_cast<unsigned long>((size + growth + 7) & ~7L);
  try {
    heap->GC();
  } catch (...) {
    DisposeRefHandle(taken);
    throw;
  }
  if (static_cast<long>(heap->HandleBlock()->Size()) - size < kRefHandleSize) {
    // The entry goes back on the list rather than waiting for `ClearRefHandles`: the caller never gets
    // it, so nothing else would return it.
    DisposeRefHandle(taken);
    OutOfMemory();
  }
}

void TObjectHeap::ClearRefHandles() {
  long position = gCurrentStackPos;
  long interpreter = position >> 16;
  long depth = position & kStackPosDepthMask;
  long count = HandleCount();
  for (long k = 0; k < count; ++k) {
    RefHandle* entry = HandleEntry(k);
    if (entry->owner < MAKEINT(1)) continue;
    long owner = static_cast<long>(RINT(entry->owner));
    if ((owner >> 16) == interpreter && (owner & kStackPosDepthMask) > depth) DisposeRefHandle(entry);
  }
}

void ClearRefHandles() {
  gHeap->ClearRefHandles();
}

void DeleteRefStruct(RefStruct* refStruct) {
  delete refStruct;
}

void DeleteRefStructData(void* refStruct) {
  DeleteRefStruct(static_cast<RefStruct*>(refStruct));
}

ObjHeader* ObjectPtr1(Ref r, bool noFault) {
  for (;;) {
    switch (r & kTagMask) {
      case kTagInteger:
      case kTagImmediate:
        if (r == kDeclawedRef) ThrowFramesError(kFramesErrDeclawedRef);
        ThrowExFramesWithBadValue(kFramesErrNotAnObject, r);
      case kTagMagicPointer:
        return ResolveMagicPtr(r);
      default:
        break;
    }
    ObjHeader* object = PointerRefAddress(r);
    TObjectHeap* heap = gHeap;
    if (heap == nullptr || !heap->Contains(object)) return object;
    if (r == gCacheObjPtrRef) return gCacheObjPtrPtr;

    if (object->Is(kObjForward)) {
      // Walk the chain to its end and point its first link straight there.
      ObjHeader* first = object;
      Ref last = 0;
      for (;;) {
        Ref next = object->objClass;
        if (!ISPTR(next)) {
          last = next;
          object = ObjectPtr1(next, noFault);
          break;
        }
        object = PointerRefAddress(next);
        if (!object->Is(kObjForward)) break;
      }
      first->objClass = last != 0 ? last : AddressPointerRef(object);
      if (last != 0) {
        if (object != nullptr) {
          gCacheObjPtrRef = r;
          gCacheObjPtrPtr = object;
        }
        return object;
      }
    }

    if (!IsFaultBlockObject(object)) {
      gCacheObjPtrRef = r;
      gCacheObjPtrPtr = object;
      return object;
    }

    // A fault block stands for an object kept in a store.
    gCacheObjPtrRef = 0;
    Ref target = object->Slots()[kFaultBlockObjectSlot];
    if (NOTNIL(target)) {
      r = target;
      continue;
    }
    if (noFault) return nullptr;
    if (gFollowFaultBlockProc == nullptr) {
      Throw(exStoreError, reinterpret_cast<void*>(kStoreErrUnreadFaultBlock), nullptr);
    }
    RefVar faultBlock(AddressPointerRef(object));
    Ref result = gFollowFaultBlockProc(faultBlock);
    r = result;
  }
}

ObjHeader* NoFaultObjectPtr(Ref r) {
  if (!ISPTR(r)) return ObjectPtr1(r, false);
  ObjHeader* object = PointerRefAddress(r);
  while (object->Is(kObjForward)) {
    Ref next = object->objClass;
    if (!ISPTR(next)) return ObjectPtr1(next, false);
    object = PointerRefAddress(next);
  }
  return object;
}

ObjHeader* NoTouchObjectPtr(Ref r, int* touched) {
  *touched = 0;
  return NoFaultObjectPtr(r);
}

Ref ForwardReference(Ref r) {
  if (!ISPTR(r)) return r;
  ObjHeader* first = PointerRefAddress(r);
  if (!first->Is(kObjForward)) return r;
  Ref end = first->objClass;
  while (ISPTR(end)) {
    ObjHeader* object = PointerRefAddress(end);
    if (!object->Is(kObjForward)) break;
    end = object->objClass;
  }
  first->objClass = end;
  return end;
}

bool IsFaultBlock(Ref r) {
  if (!ISREALPTR(r)) return false;
  return IsFaultBlockObject(NoFaultObjectPtr(r));
}

Ref FollowFaultBlock(const RefVar& faultBlock) {
  ObjHeader* object = NoFaultObjectPtr(faultBlock);
  Ref target = object->Slots()[kFaultBlockObjectSlot];
  if (NOTNIL(target)) return target;
  if (gFollowFaultBlockProc == nullptr) {
    Throw(exStoreError, reinterpret_cast<void*>(kStoreErrUnreadFaultBlock), nullptr);
  }
  return gFollowFaultBlockProc(faultBlock);
}

ObjHeader* LockRef(Ref r) {
  ObjHeader* object = ObjectPtr(r);
  if (object->Is(kObjReadOnly)) return object;
  unsigned count = object->LockCount();
  if (count == kMaxLockCount) return object;
  object->gc = (object->gc & ~kLockCountMask) | (uint64_t{count + 1} << kLockCountShift);
  if (count == 0) object->sizeAndFlags |= kObjLocked;
  return object;
}

ObjHeader* UnlockRef(Ref r) {
  ObjHeader* object = ObjectPtr(r);
  if (object->Is(kObjReadOnly)) return object;
  unsigned count = object->LockCount();
  // A count that reached the limit sticks; an unlock without a lock changes nothing.
  if (count == kMaxLockCount || count == 0) return object;
  object->gc = (object->gc & ~kLockCountMask) | (uint64_t{count - 1} << kLockCountShift);
  if (count == 1) object->sizeAndFlags &= ~kObjLocked;
  return object;
}

TFramesObjectPtr::TFramesObjectPtr() : fHandle(AllocateRefHandle(NILREF, kHostHandleOwner)) {}

TFramesObjectPtr::TFramesObjectPtr(Ref r) : fHandle(AllocateRefHandle(r, kHostHandleOwner)) {
  if (ISNIL(fHandle->ref)) {
    DisposeRefHandle(fHandle);
    ThrowFramesError(kFramesErrNilObjectPointer);
  }
  LockRef(fHandle->ref);
}

TFramesObjectPtr::TFramesObjectPtr(const RefVar& r) : TFramesObjectPtr(r.Get()) {}

TFramesObjectPtr::TFramesObjectPtr(const RefStruct& r) : TFramesObjectPtr(r.Get()) {}

TFramesObjectPtr::TFramesObjectPtr(const TFramesObjectPtr& other)
    : fHandle(AllocateRefHandle(other.Get(), kHostHandleOwner)) {
  if (NOTNIL(fHandle->ref)) LockRef(fHandle->ref);
}

TFramesObjectPtr::~TFramesObjectPtr() {
  Release();
  DisposeRefHandle(fHandle);
}

void TFramesObjectPtr::Release() {
  if (NOTNIL(fHandle->ref)) UnlockRef(fHandle->ref);
}

TFramesObjectPtr& TFramesObjectPtr::operator=(const TFramesObjectPtr& other) {
  return *this = other.Get();
}

TFramesObjectPtr& TFramesObjectPtr::operator=(Ref r) {
  // Lock the new object before unlocking the old, so that assigning an object to itself keeps it
  // locked throughout.
  if (NOTNIL(r)) LockRef(r);
  Release();
  fHandle->ref = r;
  return *this;
}

TFramesObjectPtr::operator char*() const {
  if (ISNIL(fHandle->ref)) ThrowFramesError(kFramesErrNilPointerAccess);
  return reinterpret_cast<char*>(ObjectPtr(fHandle->ref));
}

TBinaryDataPtr::operator char*() const {
  if (ISNIL(fHandle->ref)) ThrowFramesError(kFramesErrNilPointerAccess);
  ObjHeader* object = ObjectPtr(fHandle->ref);
  if (object->IsIndirectBinary()) {
    return static_cast<char*>(IndirectProcs(object)->DataPtr(IndirectDescriptor(object)));
  }
  return object->Data();
}

// The object heap's blocks and objects: building the heap, the next-fit search with merging, splitting
// and resizing blocks, allocating, cloning, replacing and resizing objects. Every path that allocates
// may run a collection, so raw addresses are fetched again after each allocation.
#include "objects/ObjectHeap.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "objects/CodeGeneration.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/IndirectBinaries.h"
#include "objects/InterpreterHooks.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/RefHandles.h"

TObjectHeap* gHeap = nullptr;
Ref gCacheObjPtrRef = 0;
ObjHeader* gCacheObjPtrPtr = nullptr;
Ref gCacheLengthObj = 0;
long gCacheLengthLen = 0;
// Starts at 1, so that an empty record (generation 0) never matches.
unsigned long gCodeGeneration = 1;
unsigned long gLookupChanges = 1;
ObjectWriteHook gObjectWriteHook = nullptr;
const ObjHeader* gWatchedObject = nullptr;
unsigned long gWatchedObjectWrites = 0;

namespace {

inline ObjHeader* Offset(ObjHeader* block, long bytes) {
  return HeapBlockAt(HeapAddressOf(block) + static_cast<uintptr_t>(bytes));
}

// Four slots a step, which the compiler writes as two wide stores: the heap's arrays and tables are
// filled here, thousands of slots at start.
// The odd slot and pair first, without a loop: most arrays are small.
void FillSlots(Ref* slots, long count) {
  if (count <= 0) return;
  if ((count & 1) != 0) *slots++ = NILREF;
  if ((count & 2) != 0) {
    slots[0] = NILREF;
    slots[1] = NILREF;
    slots += 2;
  }
  for (long k = count >> 2; k > 0; --k, slots += 4) {
    slots[0] = NILREF;
    slots[1] = NILREF;
    slots[2] = NILREF;
    slots[3] = NILREF;
  }
}

// An object that had to move to grow is likely to grow again (a frame and its map, or an array,
// gaining one slot at a time): up to `room` bytes of the free run after it are kept from the next
// allocations by moving the rover past them, so that its next growths happen in place and growing it
// n times costs time in proportion to n, not n squared. The room is at most a quarter of the run, so
// that in a nearly full heap the objects that grow together still find room each (else each would
// push the others out at every collection). The room stays a free block that any search may still
// take and the next collection compacts away. Kept inline in `ResizeBlock`, every growth's path;
// `ReserveRoomToGrow` is the same for an object just made.
[[gnu::always_inline]] inline void KeepRoomToGrow(TObjectHeap* heap, ObjHeader* object, long room) {
  room = RoundToObjectAlignment(room);
  uintptr_t end = HeapAddressOf(object) + object->RoundedSize();
  if (room < 8 || end >= heap->fHeapEnd || heap->fRover != end) return;
  ObjHeader* next = HeapBlockAt(end);
  long available = heap->CoalesceFreeBlocks(next, 4 * room);
  if (available / 4 < room) room = (available / 4) & ~7L;
  if (room < 8) return;
  heap->MakeFreeBlock(next, room);
  heap->MakeFreeBlock(Offset(next, room), available - room);
  uintptr_t past = end + static_cast<uintptr_t>(room);
  heap->fRover = past == heap->fHeapEnd ? heap->fHeapStart : past;
}

}  // namespace

void ReserveRoomToGrow(TObjectHeap* heap, ObjHeader* object, long room) {
  KeepRoomToGrow(heap, object, room);
}

TObjectHeap::TObjectHeap(long size, long) {
  ++gHeapGeneration;
  NoteCodeMayHaveMoved();
  long heapSize = size & ~7L;
  if (heapSize < kInitialHandleBlockSize) OutOfMemory();
  fMemoryBlock = NewPtr(static_cast<Size>(size) + 8);
  if (fMemoryBlock == nullptr) OutOfMemory();
  fHeapStart = (reinterpret_cast<uintptr_t>(fMemoryBlock) + 7) & ~uintptr_t{7};
  fHeapEnd = fHeapStart + static_cast<uintptr_t>(heapSize);

  // One free block, then the handle block in the last 4112 bytes.
  long freeSize = heapSize - kInitialHandleBlockSize;
  if (freeSize > 0) MakeFreeBlock(HeapStart(), freeSize);
  fHandleBlock = fHeapEnd - kInitialHandleBlockSize;
  ObjHeader* handles = HandleBlock();
  handles->sizeAndFlags = (uint64_t{kInitialHandleBlockSize} << 8) | kObjSlotted;
  handles->gc = 0;
  for (long k = 0; k < kInitialHandleCount; ++k) {
    RefHandle* entry = HandleEntry(k);
    entry->ref = MAKEINT(k + 1 < kInitialHandleCount ? k + 1 : -1);
    entry->owner = kFreeHandleOwner;
  }
  fFreeHandleHead = 0;
  fRequestedHandleBlockSize = kInitialHandleBlockSize;
  fRover = fHeapStart;
  fPendingOldObject = NILREF;
  try {
    AddGCRoot(fPendingOldObject);
  } catch (...) {
    DisposeMemory();
    throw;
  }
}

TObjectHeap::~TObjectHeap() {
  ForgetFrameMapTailIn(this);
  RemoveGCRoot(fPendingOldObject);
  while (fDeclawRanges != nullptr) {
    DeclawingRange* next = fDeclawRanges->next;
    delete fDeclawRanges;
    fDeclawRanges = next;
  }
  // The caches may point into this heap; a later heap could reuse the addresses.
  gCacheObjPtrRef = 0;
  gCacheObjPtrPtr = nullptr;
  gCacheLengthObj = 0;
  ++gHeapGeneration;
  NoteCodeMayHaveMoved();
  DisposeMemory();
}

void TObjectHeap::DisposeMemory() {
  if (fMemoryBlock != nullptr) DisposPtr(fMemoryBlock);
  fMemoryBlock = nullptr;
}

void TObjectHeap::KillBlock(ObjHeader* block) {
  MakeFreeBlock(block, static_cast<long>(block->RoundedSize()));
}

void TObjectHeap::SplitBlock(ObjHeader* block, long size) {
  long old = static_cast<long>(block->RoundedSize());
  long rounded = RoundToObjectAlignment(size);
  block->SetSize(static_cast<uint64_t>(size));
  if (old - rounded >= 8) MakeFreeBlock(Offset(block, rounded), old - rounded);
  if (fRover == HeapAddressOf(block)) MoveRoverPast(HeapAddressOf(block) + static_cast<uintptr_t>(rounded));
}

long TObjectHeap::CoalesceFreeBlocks(ObjHeader* block, long needed) {
  if (!block->Is(kObjFree)) return 0;
  long size = static_cast<long>(block->RoundedSize());
  if (size >= needed) return size;
  uintptr_t start = HeapAddressOf(block);
  uintptr_t next = start + static_cast<uintptr_t>(size);
  while (next < fHeapEnd && HeapBlockAt(next)->Is(kObjFree)) {
    size += static_cast<long>(HeapBlockAt(next)->RoundedSize());
    next = start + static_cast<uintptr_t>(size);
  }
  block->sizeAndFlags = (static_cast<uint64_t>(size) << 8) | kObjFree;
  if (size > 8) block->gc = 0;
  // A rover that lay inside the merged run would point into the middle of a block.
  if (fRover > start && fRover < next) fRover = start;
  return size;
}

ObjHeader* TObjectHeap::SearchFreeBlock(long roundedSize) {
  ObjHeader* stop = Rover();
  ObjHeader* block = stop;
  do {
    if (block->Is(kObjFree)) {
      long size = static_cast<long>(block->RoundedSize());
      if (size < roundedSize) {
        uintptr_t roverBefore = fRover;
        size = CoalesceFreeBlocks(block, roundedSize);
        if (fRover != roverBefore) stop = block;  // the merge swallowed the stopping point
      }
      if (size >= roundedSize) return block;
    }
    block = NextBlock(block);
  } while (block != stop);
  return nullptr;
}

ObjHeader* TObjectHeap::FindFreeBlock(long size) {
  return SearchFreeBlock(RoundToObjectAlignment(size));
}

ObjHeader* TObjectHeap::AllocateBlock(long size, uint64_t flags) {
  long rounded = RoundToObjectAlignment(size);
  if (fCollectOnEveryAllocation && !fCollecting) GC();
  // The search's first step without its call: the block at the rover is free and large enough (the
  // usual case, the rest of the free run the last allocation split).
  ObjHeader* block = Rover();
  if (block->Is(kObjFree) && static_cast<long>(block->RoundedSize()) >= rounded)
    return TakeBlock(block, size, flags);
  block = SearchFreeBlock(rounded);
  if (block == nullptr) {
    GC();
    block = SearchAfterCollection(rounded);
  }
  return TakeBlock(block, size, flags);
}

ObjHeader* TObjectHeap::SearchAfterCollection(long roundedSize) {
  ObjHeader* block = SearchFreeBlock(roundedSize);
  if (block == nullptr) block = CollectFullyAndSearch(roundedSize);
  if (block == nullptr) OutOfObjectMemory();
  return block;
}

ObjHeader* TObjectHeap::CollectFullyAndSearch(long roundedSize) {
  // The room that the last collection left after growing objects splits the free space: before
  // answering that there is no room, one collection gathers it all into one run.
  if (!fLeftRooms) return nullptr;
  fCompactFully = true;
  try {
    GC();
  } catch (...) {
    fCompactFully = false;
    throw;
  }
  fCompactFully = false;
  return SearchFreeBlock(roundedSize);
}

void TObjectHeap::OutOfObjectMemory() {
  fPendingOldObject = NILREF;
  Throw(exOutOfMemory, reinterpret_cast<void*>(kFramesErrOutOfObjectMemory), nullptr);
}

ObjHeader* TObjectHeap::ResizeBlock(ObjHeader* block, long size) {
  return ResizeBlock(block, size, nullptr);
}

ObjHeader* TObjectHeap::ResizeBlock(ObjHeader* block, long size, ObjHeader** oldPlace) {
  long old = static_cast<long>(block->RoundedSize());
  long rounded = RoundToObjectAlignment(size);
  if (rounded == old) {
    block->SetSize(static_cast<uint64_t>(size));
    return block;
  }
  if (rounded < old) {
    SplitBlock(block, size);
    return block;
  }

  if (GrowInPlace(block, size)) return block;

  // Move: the old object stays rooted while its new block is found, since that may collect.
  if (block->Is(kObjLocked)) ThrowExFramesWithBadValue(kFramesErrObjectLocked, AddressPointerRef(block));
  fPendingOldObject = AddressPointerRef(block);
  uint64_t flags = block->Flags() & ~kObjLocked;
  ObjHeader* moved;
  if (fCollectOnEveryAllocation) {
    moved = AllocateBlock(size, flags);
  } else {
    ObjHeader* found = SearchFreeBlock(rounded);
    if (found == nullptr) {
      // Nothing fits: the collection leaves free room after this object (and after the others that
      // grew lately), so that it grows where it lies, now and at its next growths.
      NoteGrowth(HeapAddressOf(block), HeapAddressOf(block), std::max(rounded - old, old / 2));
      GC();
      block = PointerRefAddress(fPendingOldObject);
      if (GrowInPlace(block, size)) {
        fPendingOldObject = NILREF;
        return block;
      }
      found = SearchAfterCollection(rounded);
    }
    moved = TakeBlock(found, size, flags);
  }
  block = PointerRefAddress(fPendingOldObject);
  fPendingOldObject = NILREF;
  long copy = (old < rounded ? old : rounded) - 16;
  std::memcpy(moved->Words() + 2, block->Words() + 2, static_cast<size_t>(copy));
  // While the old block still counts as an object, so that the room kept never takes it in.
  KeepRoomToGrow(this, moved, old / 2);
  NoteGrowth(HeapAddressOf(block), HeapAddressOf(moved), old / 2);
  KillBlock(block);
  if (oldPlace != nullptr) *oldPlace = block;
  return moved;
}

bool TObjectHeap::GrowInPlace(ObjHeader* block, long size) {
  long old = static_cast<long>(block->RoundedSize());
  long rounded = RoundToObjectAlignment(size);
  ObjHeader* next = Offset(block, old);
  long growth = rounded - old;
  if (HeapAddressOf(next) >= fHeapEnd || !next->Is(kObjFree)) return false;
  long available = CoalesceFreeBlocks(next, growth);
  if (available < growth) return false;
  if (available - growth >= 8) MakeFreeBlock(Offset(block, rounded), available - growth);
  if (fRover == HeapAddressOf(next)) MoveRoverPast(HeapAddressOf(block) + static_cast<uintptr_t>(rounded));
  block->SetSize(static_cast<uint64_t>(size));
  NoteGrowth(HeapAddressOf(block), HeapAddressOf(block), 0);
  return true;
}

void TObjectHeap::NoteGrowth(uintptr_t oldAddress, uintptr_t newAddress, long room) {
  for (int k = 0; k < fGrowingCount; ++k) {
    GrowingObject& entry = fGrowing[k];
    if (entry.address != oldAddress) continue;
    entry.address = newAddress;
    entry.grew = true;
    if (room > entry.room) entry.room = room;
    return;
  }
  if (room <= 0) return;
  // A new one takes a free record, else that of the smallest room.
  int k = fGrowingCount;
  if (k == kGrowingRecords) {
    k = 0;
    for (int j = 1; j < kGrowingRecords; ++j) {
      if (fGrowing[j].room < fGrowing[k].room) k = j;
    }
  } else {
    ++fGrowingCount;
  }
  fGrowing[k] = {newAddress, room, true};
}

Ref TObjectHeap::AllocateObject(long size, uint64_t flags) {
  ObjHeader* object = AllocateBlock(size, flags);
  object->objClass = NILREF;
  if (flags & kObjSlotted) {
    FillSlots(object->Slots(), (size - kObjHeaderSize) / 8);
  } else {
    std::memset(object->Data(), 0, static_cast<size_t>(RoundToObjectAlignment(size) - kObjHeaderSize));
  }
  return AddressPointerRef(object);
}

Ref TObjectHeap::AllocateBinary(const RefVar& objClass, long length) {
  if (length < 0) ThrowExFramesWithBadValue(kFramesErrNegativeSize, MAKEINT(length));
  if (length >= kMaxBinaryLength) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(length));
  Ref result = AllocateObject(length + kObjHeaderSize, kBinaryObject);
  PointerRefAddress(result)->objClass = objClass.Get();
  return result;
}

namespace {

// A binary block of length bytes for its caller to fill, its alignment padding cleared; its class is
// the caller's to set.
ObjHeader* BinaryBlockToFill(TObjectHeap* heap, long length) {
  if (length < 0) ThrowExFramesWithBadValue(kFramesErrNegativeSize, MAKEINT(length));
  if (length >= kMaxBinaryLength) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(length));
  long size = length + kObjHeaderSize;
  ObjHeader* object = heap->AllocateBlock(size, kBinaryObject);
  std::memset(object->Data() + length, 0, static_cast<size_t>(RoundToObjectAlignment(size) - size));
  return object;
}

}  // namespace

Ref TObjectHeap::AllocateBinaryToFill(const RefVar& objClass, long length) {
  ObjHeader* object = BinaryBlockToFill(this, length);
  object->objClass = objClass.Get();
  return AddressPointerRef(object);
}

Ref TObjectHeap::AllocateImmediateClassBinaryToFill(Ref objClass, long length) {
  ObjHeader* object = BinaryBlockToFill(this, length);
  object->objClass = objClass;
  return AddressPointerRef(object);
}

Ref TObjectHeap::AllocateIndirectBinary(const RefVar& objClass, long length) {
  if (length < 0) ThrowExFramesWithBadValue(kFramesErrNegativeSize, MAKEINT(length));
  if (length >= kMaxBinaryLength) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(length));
  Ref result = AllocateObject(length + kIndirectBinaryOverhead, kIndirectBinaryObject);
  PointerRefAddress(result)->objClass = objClass.Get();
  return result;
}

Ref TObjectHeap::AllocateArray(const RefVar& objClass, long count) {
  if (count < 0) ThrowExFramesWithBadValue(kFramesErrNegativeSize, MAKEINT(count));
  if (count >= kMaxSlotCount) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(count));
  Ref result = AllocateObject(count * 8 + kObjHeaderSize, kArrayObject);
  PointerRefAddress(result)->objClass = objClass.Get();
  return result;
}

Ref TObjectHeap::AllocateFrame() {
  RefVar frame(AllocateObject(kObjHeaderSize, kFrameObject));
  Ref map = AllocateObject(kObjHeaderSize + 8, kArrayObject);
  PointerRefAddress(map)->objClass = MAKEINT(0);
  PointerRefAddress(frame.Get())->objClass = map;
  return frame;
}

Ref TObjectHeap::AllocateMap(const RefVar& supermap, long count) {
  if (count < 0) ThrowExFramesWithBadValue(kFramesErrNegativeSize, MAKEINT(count));
  if (count + 1 >= kMaxSlotCount) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(count));
  Ref map = AllocateObject((count + 1) * 8 + kObjHeaderSize, kArrayObject);
  ObjHeader* object = PointerRefAddress(map);
  object->objClass = MAKEINT(0);
  object->Slots()[0] = supermap.Get();
  return map;
}

Ref TObjectHeap::AllocateFrameWithMap(const RefVar& map) {
  SettleFrameMapTailOf(map.Get());
  long count = ComputeMapSize(map);
  if (count >= kMaxSlotCount) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(count));
  Ref frame = AllocateObject(count * 8 + kObjHeaderSize, kFrameObject);
  PointerRefAddress(frame)->objClass = map.Get();
  return frame;
}

Ref TObjectHeap::Clone(const RefVar& object) {
  Ref r = object.Get();
  if (!ISREALPTR(r)) return r;
  ObjHeader* source = ObjectPtr(r);
  if (source->IsIndirectBinary())
    return IndirectProcs(source)->Clone(IndirectDescriptor(source), source->objClass);
  if (!source->IsSlotted() && source->objClass == kSymbolClass) return r;
  // The copy takes the map's order as it is: a tail is merged into it first.
  if (source->IsSlotted()) {
    SettleFrameMapTailOf(r);
    source = ObjectPtr(r);
  }
  long size = static_cast<long>(source->Size());
  ObjHeader* copy = AllocateBlock(size, source->Kind());
  source = ObjectPtr(object.Get());
  std::memcpy(copy->Words() + 2, source->Words() + 2, source->RoundedSize() - 16);
  if (copy->IsFrame() && ISREALPTR(copy->objClass)) {
    ObjHeader* map = ObjectPtr(copy->objClass);
    if (!map->Is(kObjReadOnly) && ISINT(map->objClass) && !(RINT(map->objClass) & kMapShared)) {
      map->objClass = MAKEINT(RINT(map->objClass) | kMapShared);
    }
  }
  return AddressPointerRef(copy);
}

void TObjectHeap::MakeForwardingObject(ObjHeader* old, Ref replacement) {
  long size = static_cast<long>(old->RoundedSize());
  if (size > kObjHeaderSize) MakeFreeBlock(Offset(old, kObjHeaderSize), size - kObjHeaderSize);
  if (fRover == HeapAddressOf(old)) MoveRoverPast(HeapAddressOf(old) + kObjHeaderSize);
  old->sizeAndFlags = kForwardingHeaderWord;
  old->gc = 0;
  old->objClass = replacement;
}

void TObjectHeap::ResizeObject(const RefVar& object, long size) {
  ObjHeader* block = ObjectPtr(object.Get());
  if (static_cast<long>(block->Size()) == size) return;
  NoteCodeMayHaveMoved();
  ResizeFoundObject(block, size);
}

Ref TObjectHeap::ResizeDataObject(const RefVar& object, long size) {
  ObjHeader* block = ObjectPtr(object.Get());
  if (static_cast<long>(block->Size()) == size) return AddressPointerRef(block);
  return ResizeFoundObject(block, size);
}

Ref TObjectHeap::ResizeFoundObject(ObjHeader* block, long size) {
  long oldSize = static_cast<long>(block->Size());
  if (block == gWatchedObject) ++gWatchedObjectWrites;
  ObjHeader* oldPlace = nullptr;
  ObjHeader* resized = ResizeBlock(block, size, &oldPlace);
  gCacheLengthObj = 0;
  if (oldPlace != nullptr) {
    MakeForwardingObject(oldPlace, AddressPointerRef(resized));
    if (gCacheObjPtrPtr == oldPlace) gCacheObjPtrPtr = resized;
  }
  // New space never holds stray words: NIL slots, zero bytes.
  if (size > oldSize) {
    if (resized->IsSlotted()) {
      FillSlots(resized->Words() + oldSize / 8, (size - oldSize) / 8);
    } else {
      std::memset(reinterpret_cast<char*>(resized) + oldSize, 0,
                  static_cast<size_t>(RoundToObjectAlignment(size) - oldSize));
    }
  }
  return AddressPointerRef(resized);
}

void TObjectHeap::ReplaceObject(Ref target, Ref replacement) {
  if (!ISPTR(target)) ThrowBadTypeWithFrameData(kFramesErrNotAPointer, target);
  if (!ISPTR(replacement)) ThrowBadTypeWithFrameData(kFramesErrNotAPointer, replacement);
  if (target == replacement) return;
  ObjHeader* object = NoFaultObjectPtr(target);
  // Objects outside the heap (imported areas) cannot be changed, like read-only objects.
  if (object->Is(kObjReadOnly) || !Contains(object)) ThrowExFramesWithBadValue(kFramesErrReadOnly, target);
  // A locked object's address is held raw somewhere; its bytes must not be freed under it.
  if (object->Is(kObjLocked)) ThrowExFramesWithBadValue(kFramesErrObjectLocked, target);
  if (NoFaultObjectPtr(replacement) == object) return;  // already the same object
  SettleFrameMapTailOf(target);
  NoteCodeMayHaveMoved();
  if (object == gWatchedObject) ++gWatchedObjectWrites;
  MakeForwardingObject(object, replacement);
  if (gCacheObjPtrRef == target || gCacheObjPtrPtr == object) {
    gCacheObjPtrRef = 0;
    gCacheObjPtrPtr = nullptr;
  }
  gCacheLengthObj = 0;
  ClearLookupCaches();
}

void TObjectHeap::SetLength(const RefVar& object, long length) {
  ObjHeader* block = ObjectPtr(object.Get());
  if (block->IsFrame()) ThrowBadTypeWithFrameData(kFramesErrSetLengthOfFrame, object);
  if (length < 0) ThrowExFramesWithBadValue(kFramesErrNegativeSize, MAKEINT(length));
  if (block->Is(kObjReadOnly)) ThrowExFramesWithBadValue(kFramesErrReadOnly, object);
  if (block->IsIndirectBinary()) {
    IndirectProcs(block)->SetLength(IndirectDescriptor(block), length);
  } else if (block->IsSlotted()) {
    if (length >= kMaxSlotCount) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(length));
    UnsafeSetArrayLength(object, length);
  } else {
    if (length >= kMaxBinaryLength) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(length));
    UnsafeSetBinaryLength(object, length);
  }
  gCacheLengthObj = 0;
}

void TObjectHeap::UnsafeSetBinaryLength(const RefVar& object, long length) {
  ResizeObject(object, length + kObjHeaderSize);
  DirtyObject(object.Get());
}

// Inlined into `UnsafeSetArrayLength`: a frame and its map gaining a slot each pass here twice.
[[gnu::always_inline]] inline bool TObjectHeap::GrowSlotsIntoNextFreeBlock(ObjHeader* block, long count) {
  long size = count * 8 + kObjHeaderSize;
  long old = static_cast<long>(block->Size());
  long growth = size - old;
  // A size that is not a whole number of slots, or no growth, takes the general way.
  if (growth <= 0 || (old & 7) != 0 || !block->IsSlotted() || !Contains(block)) return false;
  uintptr_t nextAddress = HeapAddressOf(block) + static_cast<uintptr_t>(old);
  if (nextAddress >= fHeapEnd) return false;
  ObjHeader* next = HeapBlockAt(nextAddress);
  if (!next->Is(kObjFree)) return false;
  long available = static_cast<long>(next->RoundedSize());
  if (available < growth) return false;
  // As `ResizeObject`, `ResizeFoundObject`, `ResizeBlock` and `GrowInPlace` do, in their order.
  NoteCodeMayHaveMoved();
  if (block == gWatchedObject) ++gWatchedObjectWrites;
  if (available - growth >= 8) MakeFreeBlock(Offset(block, size), available - growth);
  if (fRover == nextAddress) MoveRoverPast(HeapAddressOf(block) + static_cast<uintptr_t>(size));
  block->SetSize(static_cast<uint64_t>(size));
  // A growth in place marks the object's record, if it has one; it makes none.
  if (fGrowingCount > 0) NoteGrowth(HeapAddressOf(block), HeapAddressOf(block), 0);
  gCacheLengthObj = 0;
  FillSlots(block->Words() + old / 8, growth / 8);
  return true;
}

void TObjectHeap::UnsafeSetArrayLength(const RefVar& object, long count) {
  ObjHeader* block = ObjectPtr(object.Get());
  if (GrowSlotsIntoNextFreeBlock(block, count)) {
    // The object has not moved: the block is the one its reference leads to.
    if (!block->Is(kObjReadOnly)) block->sizeAndFlags |= kObjDirty;
    NoteObjectWritten(block);
    return;
  }
  ResizeObject(object, count * 8 + kObjHeaderSize);
  DirtyObject(object.Get());
}

ObjHeader* TObjectHeap::BlockStatistics(ObjHeader* previous, unsigned long* size, unsigned char* isFree) {
  uintptr_t next = previous == nullptr ? fHeapStart : HeapAddressOf(previous) + previous->RoundedSize();
  if (next >= fHeapEnd) return nullptr;
  ObjHeader* block = HeapBlockAt(next);
  *size = block->RoundedSize();
  *isFree = block->Is(kObjFree) ? 1 : 0;
  return block;
}

void TObjectHeap::Statistics(unsigned long* totalFree, unsigned long* largestFree) {
  unsigned long total = 0;
  unsigned long largest = 0;
  for (uintptr_t address = fHeapStart; address < fHeapEnd; address += HeapBlockAt(address)->RoundedSize()) {
    ObjHeader* block = HeapBlockAt(address);
    if (!block->Is(kObjFree)) continue;
    unsigned long size = block->RoundedSize();
    total += size;
    if (size > largest) largest = size;
  }
  *totalFree = total;
  *largestFree = largest;
}

bool TObjectHeap::InHeap(Ref r) const {
  if (ISMAGICPTR(r)) return Contains(ObjectPtr(r));
  if (!ISPTR(r)) ThrowBadTypeWithFrameData(kFramesErrNotAPointer, r);
  return Contains(PointerRefAddress(r));
}

void DirtyObject(Ref object) {
  ObjHeader* block = ObjectPtr(object);
  if (!block->Is(kObjReadOnly)) block->sizeAndFlags |= kObjDirty;
  NoteObjectWritten(block);
}

void UndirtyObject(Ref object) {
  ObjHeader* block = ObjectPtr(object);
  if (!block->Is(kObjReadOnly)) block->sizeAndFlags &= ~kObjDirty;
}

// The object heap: one block from the memory manager, tiled by 8-aligned objects and free blocks, with
// the ref handle block always the last block. Allocation is a next-fit walk from a rover that merges
// free runs on the way; when nothing fits, one collection compacts the heap and the walk is repeated.
// Any allocation may collect and so move objects: callers hold script values in ref handles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/Ref.h"

class RefVar;
struct RefHandle;
struct DeclawingRange;

// A heap block at an address, and a block's address, for the heap's own address arithmetic.
inline ObjHeader* HeapBlockAt(uintptr_t address) {
  return reinterpret_cast<ObjHeader*>(address);
}
inline uintptr_t HeapAddressOf(const ObjHeader* block) {
  return reinterpret_cast<uintptr_t>(block);
}

// The handle block: a slotted block whose 16-byte header (words 0 and 1) is followed by 16-byte
// entries; the collector traces every word after the header.
constexpr long kHandleBlockHeaderSize = 16;
constexpr long kRefHandleSize = 16;
constexpr long kInitialHandleCount = 256;
constexpr long kInitialHandleBlockSize =
    kHandleBlockHeaderSize + kInitialHandleCount * kRefHandleSize;  // 4112
constexpr long kHandleBlockGrowth = 512;  // least bytes asked for when the free handle list runs dry

class TObjectHeap {
 public:
  // Builds a heap of `size` bytes (rounded down to 8) from the memory manager; the second argument is
  // not used. Throws "evt.ex.outofmem" when the memory cannot be had.
  TObjectHeap(long size, long unused = 0);
  virtual ~TObjectHeap();
  virtual void DisposeMemory();
  TObjectHeap(const TObjectHeap&) = delete;
  TObjectHeap& operator=(const TObjectHeap&) = delete;

  // Blocks. Sizes are in bytes; a block occupies its size rounded up to 8.
  void MakeFreeBlock(ObjHeader* block, long size);
  void KillBlock(ObjHeader* block);
  void SplitBlock(ObjHeader* block, long size);
  long CoalesceFreeBlocks(ObjHeader* block, long needed);
  ObjHeader* FindFreeBlock(long size);
  ObjHeader* AllocateBlock(long size, uint64_t flags);
  // `AllocateBlock`'s usual path alone, inline: the block at the rover, taken as `AllocateBlock` takes
  // it, when it is free and holds `size` bytes and allocations are not made to collect; null otherwise,
  // having changed nothing (the caller then takes `AllocateBlock`). Never collects.
  ObjHeader* TakeRoverBlock(long size, uint64_t flags) {
    ObjHeader* block = Rover();
    if (fCollectOnEveryAllocation || !block->Is(kObjFree) ||
        static_cast<long>(block->RoundedSize()) < RoundToObjectAlignment(size)) {
      return nullptr;
    }
    return TakeBlock(block, size, flags);
  }
  // `count` blocks of `size` bytes each, laid out one after the other in the free block at the rover
  // as that many `AllocateBlock`s of them would take them, when that block holds them all and
  // allocations are not made to collect: answers the first, each with its header's size, flags and
  // collector's word written as `AllocateBlock` writes them; null otherwise, having changed nothing.
  // Never collects.
  ObjHeader* TakeRoverRun(long size, uint64_t flags, long count) {
    long rounded = RoundToObjectAlignment(size);
    ObjHeader* block = Rover();
    if (fCollectOnEveryAllocation || !block->Is(kObjFree) || count <= 0 || rounded <= 0 ||
        static_cast<long>(block->RoundedSize()) / rounded < count) {
      return nullptr;
    }
    ObjHeader* run = TakeBlock(block, rounded * count, flags);
    uintptr_t place = HeapAddressOf(run);
    for (long k = 0; k < count; ++k, place += static_cast<uintptr_t>(rounded)) {
      ObjHeader* object = HeapBlockAt(place);
      object->sizeAndFlags = (static_cast<uint64_t>(size) << 8) | flags;
      object->gc = 0;
    }
    return run;
  }
  ObjHeader* ResizeBlock(ObjHeader* block, long size);

  // Objects. Every function that takes a `RefVar` may collect; its arguments are rooted by their
  // handles for the whole call.
  Ref AllocateObject(long size, uint64_t flags);
  Ref AllocateBinary(const RefVar& objClass, long length);
  // A binary whose `length` bytes the caller writes in full before anything can see them (nothing
  // allocates meanwhile): they are left as the block held them; only the alignment padding after them
  // is cleared, as `AllocateBinary` clears it.
  Ref AllocateBinaryToFill(const RefVar& objClass, long length);
  // The same for a class that is no object (an immediate such as `kSymbolClass`), which needs no
  // handle to hold it through a collection.
  Ref AllocateImmediateClassBinaryToFill(Ref objClass, long length);
  Ref AllocateIndirectBinary(const RefVar& objClass, long length);
  Ref AllocateArray(const RefVar& objClass, long count);
  Ref AllocateFrame();
  Ref AllocateMap(const RefVar& supermap, long count);
  Ref AllocateFrameWithMap(const RefVar& map);
  Ref Clone(const RefVar& object);
  void ResizeObject(const RefVar& object, long size);
  // The same for an object that is never instructions (a string the interpreter's appends grow): the
  // code generation moves only when a collection runs. Answers the object's reference at its place
  // now, where it went when it had to move (its old place forwards to it).
  Ref ResizeDataObject(const RefVar& object, long size);
  // Makes every `Ref` to target reach replacement. Never allocates unless it throws.
  void ReplaceObject(Ref target, Ref replacement);
  void SetLength(const RefVar& object, long length);
  void UnsafeSetBinaryLength(const RefVar& object, long length);
  void UnsafeSetArrayLength(const RefVar& object, long count);

  // Walking and measuring.
  ObjHeader* BlockStatistics(ObjHeader* previous, unsigned long* size, unsigned char* isFree);
  void Statistics(unsigned long* totalFree, unsigned long* largestFree);
  // The heap's first and past-the-end addresses (HeapDump.cpp).
  void HeapBounds(char** start, char** end) const;
  // The start and the length (not the end) of the ROM's object area; null and 0 without one.
  void ROMSoupBounds(char** start, unsigned long* length) const;
  // True when a pointer `Ref` addresses a block inside the heap; a non-pointer throws -48403.
  bool InHeap(Ref r) const;
  bool Contains(const void* address) const {
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    return a >= fHeapStart && a < fHeapEnd;
  }
  bool ContainsRef(Ref r) const { return ISPTR(r) && Contains(PointerRefAddress(r)); }

  // Ref handles (RefHandles.cpp).
  void ClearRefHandles();
  RefHandle* HandleEntry(long index) const {
    return reinterpret_cast<RefHandle*>(fHandleBlock + kHandleBlockHeaderSize + index * kRefHandleSize);
  }
  long HandleIndex(const RefHandle* entry) const {
    return static_cast<long>((reinterpret_cast<uintptr_t>(entry) - (fHandleBlock + kHandleBlockHeaderSize)) /
                             kRefHandleSize);
  }
  long HandleCount() const {
    return static_cast<long>((reinterpret_cast<ObjHeader*>(fHandleBlock)->Size() - kHandleBlockHeaderSize) /
                             kRefHandleSize);
  }
  ObjHeader* HandleBlock() const { return reinterpret_cast<ObjHeader*>(fHandleBlock); }

  // The collector (GarbageCollector.cpp).
  void GC();
  void Mark(Ref r);
  void CleanUpWeakChain();
  void SweepAndCompact();
  Ref UpdateRef(Ref r) const;
  bool RegisterRangeForDeclawing(uintptr_t start, uintptr_t end);
  void DeclawRefsInRegisteredRanges();
  // Prints the heap census through the read-eval-print output (HeapDump.cpp).
  void Zodod();
  // Prints the total size of the binaries of each class; with writeStrings also writes the text of
  // every string to the file "Zodod Strings".
  void ZododBinaryObjects(bool writeStrings);

  // A debugging aid for host code and tests: with it set, every allocation first runs a collection,
  // so that a script value held outside a ref handle across an allocation is caught at once.
  void SetCollectOnEveryAllocation(bool on) { fCollectOnEveryAllocation = on; }

  ObjHeader* HeapStart() const { return reinterpret_cast<ObjHeader*>(fHeapStart); }
  ObjHeader* HeapEnd() const { return reinterpret_cast<ObjHeader*>(fHeapEnd); }
  ObjHeader* Rover() const { return reinterpret_cast<ObjHeader*>(fRover); }
  bool Collecting() const { return fCollecting != 0; }

  // The fields. The inline handle functions (RefHandles.h) and the collector use them directly.
  char* fMemoryBlock = nullptr;    // what `NewPtr` gave: size + 8 bytes
  uintptr_t fHeapStart = 0;        // the memory block rounded up to 8
  uintptr_t fHeapEnd = 0;          // heap start + size rounded down to 8
  uintptr_t fRover = 0;            // where the next free-block search begins
  uintptr_t fHandleBlock = 0;      // the handle block's header, always the last block
  long fFreeHandleHead = -1;       // index of the first free handle entry, -1 when none
  Ref fPendingOldObject = NILREF;  // a root: the object being moved while its new block is found
  unsigned long fRequestedHandleBlockSize = kInitialHandleBlockSize;
  uintptr_t fWeakChainHead = 0;   // the weak arrays met while marking
  unsigned char fCollecting = 0;  // 1 while a collection runs
  DeclawingRange* fDeclawRanges = nullptr;
  unsigned char fDeclawing = 0;  // 1 while references are declawed
  bool fCollectOnEveryAllocation = false;

  // Objects that grew lately (a frame and its map gaining slots one at a time): where each lies, the
  // room it should have after it, and whether it grew since the last collection. The collector leaves
  // that room free after each one that did, so that a heap nearly full of live objects does not have
  // to collect again at their next growth.
  struct GrowingObject {
    uintptr_t address;
    long room;
    bool grew;
  };
  static constexpr int kGrowingRecords = 8;
  GrowingObject fGrowing[kGrowingRecords] = {};
  int fGrowingCount = 0;
  bool fLeftRooms = false;     // the last collection left room after growing objects
  bool fCompactFully = false;  // while set, collections leave no room (one free run)

 private:
  void NoteGrowth(uintptr_t oldAddress, uintptr_t newAddress, long room);
  bool GrowInPlace(ObjHeader* block, long size);
  // `UnsafeSetArrayLength`'s common growth: a slotted heap object grows to count slots where it lies
  // when the free block right after it holds the growth as it is. Does exactly what the general resize
  // does then, without its calls; answers false, having changed nothing, in every other case.
  bool GrowSlotsIntoNextFreeBlock(ObjHeader* block, long count);
  ObjHeader* TakeBlock(ObjHeader* block, long size, uint64_t flags);
  [[noreturn]] void OutOfObjectMemory();
  ObjHeader* CollectFullyAndSearch(long roundedSize);
  // After a collection: a free block of the size, else one more collection that gathers all free room,
  // else the out-of-memory throw.
  ObjHeader* SearchAfterCollection(long roundedSize);
  ObjHeader* SearchFreeBlock(long roundedSize);
  ObjHeader* ResizeBlock(ObjHeader* block, long size, ObjHeader** oldPlace);
  // The resize of an object whose size changes; answers its reference at its place now.
  Ref ResizeFoundObject(ObjHeader* block, long size);
  ObjHeader* NextBlock(ObjHeader* block) const {
    uintptr_t next = reinterpret_cast<uintptr_t>(block) + block->RoundedSize();
    return reinterpret_cast<ObjHeader*>(next == fHeapEnd ? fHeapStart : next);
  }
  void MoveRoverPast(uintptr_t address) { fRover = address == fHeapEnd ? fHeapStart : address; }
  void MakeForwardingObject(ObjHeader* old, Ref replacement);
  void GrowHandleBlock(long growth);
  void AbandonMarking();
};

// The two steps of every allocation, inline so that the allocators' usual path makes no call.
inline void TObjectHeap::MakeFreeBlock(ObjHeader* block, long size) {
  uint64_t rounded = static_cast<uint64_t>(RoundToObjectAlignment(size));
  block->sizeAndFlags = (rounded << 8) | kObjFree;
  if (rounded > 8) block->gc = 0;
}

inline ObjHeader* TObjectHeap::TakeBlock(ObjHeader* block, long size, uint64_t flags) {
  long rounded = RoundToObjectAlignment(size);
  long blockSize = static_cast<long>(block->RoundedSize());
  if (blockSize - rounded >= 8)
    MakeFreeBlock(HeapBlockAt(HeapAddressOf(block) + static_cast<uintptr_t>(rounded)), blockSize - rounded);
  MoveRoverPast(HeapAddressOf(block) + static_cast<uintptr_t>(rounded));
  block->sizeAndFlags = (static_cast<uint64_t>(size) << 8) | flags;
  block->gc = 0;
  return block;
}

// The one object heap of the system.
extern TObjectHeap* gHeap;

// Keeps up to `room` bytes of the free run after an object from the next allocations, so that the
// object grows where it lies: for one that had to move to grow, or one just made that grows soon. An
// object that was not the last one allocated gets none.
void ReserveRoomToGrow(TObjectHeap* heap, ObjHeader* object, long room);

// The one-entry caches that heap operations keep right: the last heap pointer resolved and its
// address (emptied with 0), and the last object measured and its length.
extern Ref gCacheObjPtrRef;
extern ObjHeader* gCacheObjPtrPtr;
extern Ref gCacheLengthObj;
extern long gCacheLengthLen;

// The dirty flag of writable objects (read-only objects are left alone).
void DirtyObject(Ref object);
void UndirtyObject(Ref object);

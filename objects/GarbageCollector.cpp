// The collector: marking by pointer reversal (no stack, so it works with memory exhausted), weak-array
// clean-up, planning moves around locked objects, updating every reference, sliding objects down,
// growing the handle block into the freed space, and declawing. Nothing here allocates objects.
#include "objects/GarbageCollector.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/BaseErrors.h"
#include "base/Exceptions.h"
#include "objects/CodeGeneration.h"
#include "objects/FrameMaps.h"
#include "objects/IndirectBinaries.h"
#include "objects/InterpreterHooks.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectHeap.h"
#include "objects/REPOutput.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"

bool gVerboseGC = false;
Handle gGCRoots = nullptr;
Handle gDIYGCEntries = nullptr;
Handle gGCProcEntries = nullptr;
uint64_t gGCHookChanges = 1;
unsigned long gHeapGeneration = 0;

namespace {

struct DIYGCEntry {
  void* client;
  GCClientProc mark;
  GCClientProc update;
};
struct GCProcEntry {
  void* client;
  GCClientProc proc;
};

// The collector's scratch value in an object's GC word: the 56 bits around the lock count (bits 0-23
// and 32-63). It holds a word index while marking, then a new `Ref` or a hole size until the move.
constexpr uint64_t kScratchLowMask = 0xFFFFFF;
constexpr unsigned kScratchLowBits = 24;

inline uint64_t Scratch(uint64_t gc) {
  return (gc & kScratchLowMask) | ((gc >> 32) << kScratchLowBits);
}
inline uint64_t WithScratch(uint64_t gc, uint64_t value) {
  return (gc & kLockCountMask) | (value & kScratchLowMask) | ((value >> kScratchLowBits) << 32);
}

// The `Ref` words the collector traces: the class word and, for slotted objects, every slot.
inline long TracedWordCount(const ObjHeader* object) {
  return object->IsSlotted() ? (static_cast<long>(object->Size()) - 16) / 8 : 1;
}

inline bool IsWeakArray(const ObjHeader* object) {
  return object->IsArray() && object->objClass == kWeakArrayClass;
}

inline bool IsLive(const ObjHeader* object) {
  return object->Is(kObjMarked) && !object->Is(kObjForward);
}

template <typename Record>
long RecordCount(Handle list) {
  return list == nullptr ? 0 : static_cast<long>(GetHandleSize(list) / sizeof(Record));
}
template <typename Record>
Record* RecordAt(Handle list, long index) {
  return reinterpret_cast<Record*>(*list) + index;
}

void CallProfiler(long phase) {
  if (!FramesProfilingActive()) return;
  gFramesFunctionProfiler(gNoRef, gNoRef, phase, gCurrentStackPos >> 16, kProfileCollection,
                          gFramesFunctionProfilerData);
}

// A gap while planning: {start, size} of space that moved objects may fill.
struct Gap {
  uintptr_t start;
  long size;
};
constexpr int kGapRecords = 32;

}  // namespace

// Marks the object and everything reachable from it. While a word is being visited it holds the way
// back (the `Ref` of the object one level up, NIL at the top) and the object's scratch value holds the
// word's index; when the visit ends the word gets its `Ref` back.
void TObjectHeap::Mark(Ref root) {
  if (!ContainsRef(root)) return;
  ObjHeader* current = PointerRefAddress(root);
  if (current->Is(kObjMarked)) return;

  // Sets the marked flag; answers whether the object's words are to be traced.
  auto visit = [this](ObjHeader* object) {
    object->sizeAndFlags |= kObjMarked;
    object->gc = WithScratch(object->gc, 0);
    if (IsWeakArray(object)) {
      object->objClass = static_cast<Ref>(fWeakChainHead);
      fWeakChainHead = HeapAddressOf(object);
      return false;
    }
    if (object->IsIndirectBinary()) IndirectProcs(object)->Mark(IndirectDescriptor(object), object->objClass);
    return true;
  };

  Ref parent = NILREF;
  try {
    if (!visit(current)) return;
    for (;;) {
      uint64_t index = Scratch(current->gc);
      if (static_cast<long>(index) < TracedWordCount(current)) {
        Ref* word = current->Words() + 2 + index;
        Ref child = *word;
        if (ContainsRef(child)) {
          ObjHeader* target = PointerRefAddress(child);
          if (!target->Is(kObjMarked) && visit(target)) {
            *word = parent;
            parent = AddressPointerRef(current);
            current = target;
            continue;
          }
        }
        current->gc = WithScratch(current->gc, index + 1);
        continue;
      }
      if (parent == NILREF) break;
      ObjHeader* up = PointerRefAddress(parent);
      uint64_t upIndex = Scratch(up->gc);
      Ref* word = up->Words() + 2 + upIndex;
      Ref grand = *word;
      *word = AddressPointerRef(current);
      up->gc = WithScratch(up->gc, upIndex + 1);
      current = up;
      parent = grand;
    }
  } catch (...) {
    // An indirect binary's mark operation threw: give every reversed word its `Ref` back.
    while (parent != NILREF) {
      ObjHeader* up = PointerRefAddress(parent);
      Ref* word = up->Words() + 2 + Scratch(up->gc);
      Ref grand = *word;
      *word = AddressPointerRef(current);
      current = up;
      parent = grand;
    }
    throw;
  }
}

void TObjectHeap::CleanUpWeakChain() {
  uintptr_t address = fWeakChainHead;
  while (address != 0) {
    ObjHeader* weak = HeapBlockAt(address);
    uintptr_t next = static_cast<uintptr_t>(weak->objClass);
    weak->objClass = kWeakArrayClass;
    Ref* slots = weak->Slots();
    long count = UnsafeArrayLength(weak);
    for (long k = 0; k < count; ++k) {
      Ref target = slots[k];
      while (ContainsRef(target) && PointerRefAddress(target)->Is(kObjForward)) {
        target = PointerRefAddress(target)->objClass;
      }
      if (ContainsRef(target) && !PointerRefAddress(target)->Is(kObjMarked)) slots[k] = NILREF;
    }
    address = next;
  }
  fWeakChainHead = 0;
}

// Undoes a marking that an exception cut short, so that the heap is as it was before the collection.
void TObjectHeap::AbandonMarking() {
  for (uintptr_t address = fWeakChainHead; address != 0;) {
    ObjHeader* weak = HeapBlockAt(address);
    address = static_cast<uintptr_t>(weak->objClass);
    weak->objClass = kWeakArrayClass;
  }
  fWeakChainHead = 0;
  for (uintptr_t address = fHeapStart; address < fHeapEnd; address += HeapBlockAt(address)->RoundedSize()) {
    ObjHeader* block = HeapBlockAt(address);
    if (block->Is(kObjFree)) continue;
    block->sizeAndFlags &= ~kObjMarked;
    block->gc &= kLockCountMask;
  }
}

Ref TObjectHeap::UpdateRef(Ref r) const {
  if (fDeclawing) return fDeclawRanges != nullptr && fDeclawRanges->InAnyRange(r) ? kDeclawedRef : r;
  if (!ContainsRef(r)) return r;
  ObjHeader* object = PointerRefAddress(r);
  while (object->Is(kObjForward)) {
    Ref next = object->objClass;
    if (!ContainsRef(next)) return next;
    object = PointerRefAddress(next);
  }
  if (!object->Is(kObjMarked)) return NILREF;
  if (object->Is(kObjLocked)) return AddressPointerRef(object);
  return static_cast<Ref>(Scratch(object->gc));
}

void TObjectHeap::GrowHandleBlock(long growth) {
  long oldSize = static_cast<long>(HandleBlock()->Size());
  long added = growth / kRefHandleSize;
  long oldHead = fFreeHandleHead;
  fHandleBlock -= static_cast<uintptr_t>(growth);
  ObjHeader* block = HandleBlock();
  block->sizeAndFlags = (static_cast<uint64_t>(oldSize + growth) << 8) | kObjSlotted;
  block->gc = 0;
  // Existing entries keep their addresses, so their indexes rise by `added`; a free list that is not
  // empty is renumbered and kept behind the new entries.
  for (long k = oldHead; k >= 0;) {
    RefHandle* entry = HandleEntry(k + added);
    long next = static_cast<long>(RINT(entry->ref));
    entry->ref = MAKEINT(next >= 0 ? next + added : -1);
    k = next;
  }
  for (long k = 0; k < added; ++k) {
    RefHandle* entry = HandleEntry(k);
    long next = k + 1 < added ? k + 1 : (oldHead >= 0 ? oldHead + added : -1);
    entry->ref = MAKEINT(next);
    entry->owner = kFreeHandleOwner;
  }
  fFreeHandleHead = 0;
}

void TObjectHeap::SweepAndCompact() {
  // 1. Plan. Gap 0 is the current hole; gaps 1-31 keep holes left before locked objects, which later
  // objects may fill.
  Gap gaps[kGapRecords];
  int used = 1;
  gaps[0] = {fHeapStart, 0};
  // The objects that grew since the last collection, in address order, each keep free room after
  // it: as much as it asked for, but together at most a quarter of what the collection frees, and
  // only what the objects before it free (objects only move down). The records follow the objects
  // that stay; the others are dropped.
  GrowingObject growing[kGrowingRecords];
  int growingCount = 0;
  for (int k = 0; k < fGrowingCount; ++k) {
    if (fGrowing[k].grew) growing[growingCount++] = fGrowing[k];
  }
  for (int k = 1; k < growingCount; ++k) {
    for (int j = k; j > 0 && growing[j - 1].address > growing[j].address; --j)
      std::swap(growing[j - 1], growing[j]);
  }
  long roomLimit = 0;
  if (growingCount > 0 && !fCompactFully) {
    long reclaimed = 0;
    for (uintptr_t address = fHeapStart; address < fHandleBlock;
         address += HeapBlockAt(address)->RoundedSize()) {
      if (!IsLive(HeapBlockAt(address))) reclaimed += static_cast<long>(HeapBlockAt(address)->RoundedSize());
    }
    roomLimit = reclaimed / (4 * growingCount);
  }
  Gap rooms[kGrowingRecords];
  int roomCount = 0;
  int nextGrowing = 0;
  fGrowingCount = 0;
  for (uintptr_t address = fHeapStart; address < fHandleBlock;) {
    ObjHeader* block = HeapBlockAt(address);
    long size = static_cast<long>(block->RoundedSize());
    if (!IsLive(block)) {
      gaps[0].size += size;
    } else if (block->Is(kObjLocked)) {
      block->gc &= kLockCountMask;
      if (gaps[0].size > 0) {
        if (used < kGapRecords) {
          gaps[used++] = gaps[0];
        } else {
          int k = 1;
          while (k < used && gaps[k].size != 0)
            ++k;
          if (k < used) {
            gaps[k] = gaps[0];
          } else {
            block->gc = WithScratch(block->gc, static_cast<uint64_t>(gaps[0].size));
          }
        }
      }
      gaps[0] = {address + static_cast<uintptr_t>(size), 0};
    } else {
      gaps[0].size += size;
      int k = 1;
      while (k < used && gaps[k].size < size)
        ++k;
      Gap& gap = k < used ? gaps[k] : gaps[0];
      uintptr_t destination = gap.start;
      gap.start += static_cast<uintptr_t>(size);
      gap.size -= size;
      block->gc = WithScratch(0, destination + 1);
      while (nextGrowing < growingCount && growing[nextGrowing].address < address)
        ++nextGrowing;
      if (nextGrowing < growingCount && growing[nextGrowing].address == address) {
        long room = growing[nextGrowing].room < roomLimit ? growing[nextGrowing].room : roomLimit;
        if (room > gaps[0].size) room = gaps[0].size;
        room &= ~7L;
        if (k == used && room >= 8) {
          rooms[roomCount++] = {gaps[0].start, room};
          gaps[0].start += static_cast<uintptr_t>(room);
          gaps[0].size -= room;
        }
        fGrowing[fGrowingCount++] = {destination, growing[nextGrowing].room, false};
        ++nextGrowing;
      }
    }
    address += static_cast<uintptr_t>(size);
  }

  // 2. Handle block growth, taken from the top of gap 0 (which ends at the handle block), in whole
  // entries.
  ObjHeader* handles = HandleBlock();
  long currentSize = static_cast<long>(handles->Size());
  long growth = 0;
  long wanted = static_cast<long>(fRequestedHandleBlockSize) - currentSize;
  if (wanted > 0) {
    growth = (wanted <= gaps[0].size ? wanted : gaps[0].size) & ~(kRefHandleSize - 1);
    if (growth < kRefHandleSize) growth = 0;
    gaps[0].size -= growth;
    fRequestedHandleBlockSize = static_cast<unsigned long>(currentSize + growth);
  }
  handles->gc = WithScratch(0, fHandleBlock + 1);

  // 3. Update every reference: in live objects, root variables and DIY clients.
  for (uintptr_t address = fHeapStart; address < fHeapEnd; address += HeapBlockAt(address)->RoundedSize()) {
    ObjHeader* block = HeapBlockAt(address);
    if (!IsLive(block)) continue;
    Ref* words = block->Words() + 2;
    long count = TracedWordCount(block);
    for (long k = 0; k < count; ++k)
      words[k] = UpdateRef(words[k]);
    if (block->IsIndirectBinary()) IndirectProcs(block)->Update(IndirectDescriptor(block));
  }
  for (long k = 0; k < RecordCount<Ref*>(gGCRoots); ++k) {
    Ref* variable = *RecordAt<Ref*>(gGCRoots, k);
    *variable = UpdateRef(*variable);
  }
  for (long k = 0; k < RecordCount<DIYGCEntry>(gDIYGCEntries); ++k) {
    DIYGCEntry entry = *RecordAt<DIYGCEntry>(gDIYGCEntries, k);
    if (entry.update != nullptr) entry.update(entry.client);
  }

  // 4. Move. Objects only move down, and each lands at or below its old place, so the walk upward
  // never reads a header that a move has overwritten.
  for (uintptr_t address = fHeapStart; address < fHeapEnd;) {
    ObjHeader* block = HeapBlockAt(address);
    uintptr_t size = block->RoundedSize();
    if (IsLive(block)) {
      block->sizeAndFlags &= ~kObjMarked;
      if (block->Is(kObjLocked)) {
        long hole = static_cast<long>(Scratch(block->gc));
        block->gc &= kLockCountMask;
        if (hole > 0) MakeFreeBlock(HeapBlockAt(address - static_cast<uintptr_t>(hole)), hole);
      } else {
        uintptr_t destination = static_cast<uintptr_t>(Scratch(block->gc)) - 1;
        block->gc = 0;
        if (destination != address) std::memmove(HeapBlockAt(destination), block, size);
      }
    } else if (!block->Is(kObjFree | kObjForward) && block->IsIndirectBinary()) {
      IndirectProcs(block)->Destroy(IndirectDescriptor(block));
    }
    address += size;
  }

  // 5. The handle block's header moves down over the growth; the new entries head the free list.
  if (growth > 0) GrowHandleBlock(growth);

  // 6. Every gap left becomes a free block; allocation resumes at the big one below the handle block.
  for (int k = 1; k < used; ++k) {
    if (gaps[k].size > 0) MakeFreeBlock(HeapBlockAt(gaps[k].start), gaps[k].size);
  }
  for (int k = 0; k < roomCount; ++k)
    MakeFreeBlock(HeapBlockAt(rooms[k].start), rooms[k].size);
  fLeftRooms = roomCount > 0;
  if (gaps[0].size > 0) MakeFreeBlock(HeapBlockAt(gaps[0].start), gaps[0].size);
  fRover = gaps[0].start == fHeapEnd ? fHeapStart : gaps[0].start;
}

void TObjectHeap::GC() {
  if (fCollecting) ThrowFramesError(kFramesErrGCDuringGC);
  fCollecting = 1;
  ++gHeapGeneration;
  NoteCodeMayHaveMoved();
  try {
    CallProfiler(0);
    gCacheObjPtrRef = 0;
    gCacheObjPtrPtr = nullptr;
    gCacheLengthObj = 0;
    FindOffsetCacheClear();
    if (gVerboseGC && gREPout != nullptr) {
      unsigned long total, largest;
      Statistics(&total, &largest);
      gREPout->Print("[ GC! start %ld/%ld...", static_cast<long>(total), static_cast<long>(largest));
    }

    fWeakChainHead = 0;
    Mark(AddressPointerRef(HandleBlock()));
    bool symbolTableRoot = false;
    for (long k = 0; k < RecordCount<Ref*>(gGCRoots); ++k) {
      Ref* variable = *RecordAt<Ref*>(gGCRoots, k);
      if (variable == &gSymbolTable) {
        symbolTableRoot = true;
      } else {
        Mark(*variable);
      }
    }
    for (long k = 0; k < RecordCount<DIYGCEntry>(gDIYGCEntries); ++k) {
      DIYGCEntry entry = *RecordAt<DIYGCEntry>(gDIYGCEntries, k);
      if (entry.mark != nullptr) entry.mark(entry.client);
    }
    if (symbolTableRoot) {
      GCTWA();
      Mark(gSymbolTable);
    }
    CleanUpWeakChain();
  } catch (...) {
    AbandonMarking();
    fCollecting = 0;
    throw;
  }

  SweepAndCompact();
  DeclawRefsInRegisteredRanges();
  CallProfiler(1);
  fCollecting = 0;

  for (long k = 0; k < RecordCount<GCProcEntry>(gGCProcEntries); ++k) {
    GCProcEntry entry = *RecordAt<GCProcEntry>(gGCProcEntries, k);
    entry.proc(entry.client);
  }
  if (gVerboseGC && gREPout != nullptr) {
    unsigned long total, largest;
    Statistics(&total, &largest);
    gREPout->Print("finish %ld/%ld ]\r", static_cast<long>(total), static_cast<long>(largest));
    Zodod();
  }
}

bool TObjectHeap::RegisterRangeForDeclawing(uintptr_t start, uintptr_t end) {
  fDeclawRanges = new DeclawingRange{start, end, fDeclawRanges};
  return true;
}

void TObjectHeap::DeclawRefsInRegisteredRanges() {
  if (fDeclawRanges == nullptr) return;
  ++gHeapGeneration;
  NoteCodeMayHaveMoved();
  fDeclawing = 1;
  for (uintptr_t address = fHeapStart; address < fHeapEnd; address += HeapBlockAt(address)->RoundedSize()) {
    ObjHeader* block = HeapBlockAt(address);
    if (block->Is(kObjFree)) continue;
    Ref* words = block->Words() + 2;
    long count = TracedWordCount(block);
    for (long k = 0; k < count; ++k)
      words[k] = UpdateRef(words[k]);
    if (block->IsIndirectBinary()) IndirectProcs(block)->Update(IndirectDescriptor(block));
  }
  for (long k = 0; k < RecordCount<Ref*>(gGCRoots); ++k) {
    Ref* variable = *RecordAt<Ref*>(gGCRoots, k);
    *variable = UpdateRef(*variable);
  }
  for (long k = 0; k < RecordCount<DIYGCEntry>(gDIYGCEntries); ++k) {
    DIYGCEntry entry = *RecordAt<DIYGCEntry>(gDIYGCEntries, k);
    if (entry.update != nullptr) entry.update(entry.client);
  }
  while (fDeclawRanges != nullptr) {
    DeclawingRange* next = fDeclawRanges->next;
    delete fDeclawRanges;
    fDeclawRanges = next;
  }
  fDeclawing = 0;
}

void GC() {
  gHeap->GC();
}

void DIYGCMark(Ref r) {
  gHeap->Mark(r);
}

Ref DIYGCUpdate(Ref r) {
  return gHeap->UpdateRef(r);
}

bool RegisterRangeForDeclawing(uintptr_t start, uintptr_t end) {
  return gHeap->RegisterRangeForDeclawing(start, end);
}

void DeclawRefsInRegisteredRanges() {
  gHeap->DeclawRefsInRegisteredRanges();
}

void* CommonGCRegister(Handle* list, long recordSize) {
  if (*list == nullptr) {
    Handle created = NewHandle(static_cast<Size>(recordSize));
    if (created == nullptr) OutOfMemory();
    *list = created;
    return **list;
  }
  Size size = GetHandleSize(*list);
  if (SetHandleSize(*list, size + static_cast<Size>(recordSize)) != noErr) OutOfMemory();
  return **list + size;
}

void CommonGCUnregister(Handle list, long recordSize, void* key) {
  if (list == nullptr) return;
  Size size = GetHandleSize(list);
  for (Size offset = 0; offset + static_cast<Size>(recordSize) <= size;
       offset += static_cast<Size>(recordSize)) {
    char* record = *list + offset;
    void* first;
    std::memcpy(&first, record, sizeof first);
    if (first != key) continue;
    std::memmove(record, record + recordSize, size - offset - static_cast<Size>(recordSize));
    SetHandleSize(list, size - static_cast<Size>(recordSize));
    return;
  }
}

void CommonGCClearHooks(Handle* list) {
  if (*list != nullptr) DisposHandle(*list);
  *list = nullptr;
}

void AddGCRoot(Ref& variable) {
  Ref** record = static_cast<Ref**>(CommonGCRegister(&gGCRoots, sizeof(Ref*)));
  *record = &variable;
}

void AddGCRoots(Ref* const* variables, long count) {
  if (count <= 0) return;
  auto* records = static_cast<Ref**>(CommonGCRegister(&gGCRoots, count * static_cast<long>(sizeof(Ref*))));
  std::copy(variables, variables + count, records);
}

void RemoveGCRoot(Ref& variable) {
  CommonGCUnregister(gGCRoots, sizeof(Ref*), &variable);
}

void RemoveGCRoots(Ref* const* variables, long count) {
  if (gGCRoots == nullptr || count <= 0) return;
  // A variable's first record goes, as each removal in turn would take it; one given twice loses its
  // first two. Beyond the marks held here, the rest are removed one at a time.
  constexpr long kMarks = 64;
  bool removed[kMarks] = {};
  long marked = std::min(count, kMarks);
  long total = RecordCount<Ref*>(gGCRoots);
  Ref** records = RecordAt<Ref*>(gGCRoots, 0);
  long kept = 0;
  for (long k = 0; k < total; ++k) {
    Ref* record = records[k];
    long match = 0;
    while (match < marked && (removed[match] || variables[match] != record))
      ++match;
    if (match < marked) {
      removed[match] = true;
      continue;
    }
    records[kept++] = record;
  }
  if (kept != total) SetHandleSize(gGCRoots, static_cast<Size>(kept) * sizeof(Ref*));
  for (long k = marked; k < count; ++k)
    RemoveGCRoot(*variables[k]);
}

void ClearGCRoots() {
  // The tail of a map being grown is rooted here; it goes into order before the roots go.
  SettleFrameMapTail();
  CommonGCClearHooks(&gGCRoots);
}

void DIYGCRegister(void* client, GCClientProc mark, GCClientProc update) {
  ++gGCHookChanges;
  auto* record = static_cast<DIYGCEntry*>(CommonGCRegister(&gDIYGCEntries, sizeof(DIYGCEntry)));
  *record = {client, mark, update};
}

void DIYGCUnregister(void* client) {
  ++gGCHookChanges;
  CommonGCUnregister(gDIYGCEntries, sizeof(DIYGCEntry), client);
}

void GCRegister(void* client, GCClientProc proc) {
  ++gGCHookChanges;
  auto* record = static_cast<GCProcEntry*>(CommonGCRegister(&gGCProcEntries, sizeof(GCProcEntry)));
  *record = {client, proc};
}

void GCUnregister(void* client) {
  ++gGCHookChanges;
  CommonGCUnregister(gGCProcEntries, sizeof(GCProcEntry), client);
}

void ClearGCHooks() {
  ++gGCHookChanges;
  CommonGCClearHooks(&gDIYGCEntries);
  CommonGCClearHooks(&gGCProcEntries);
}

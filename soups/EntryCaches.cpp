// Entry caches: weak arrays of fault blocks (or soup frames, or cursor frames) that the collector may
// empty. The array is the truth; beside each array used since the last collection a host-side index
// remembers the first slot of each fault block id and whether the live slots are packed at the front,
// so that finding an entry and adding one take constant time instead of a walk over the whole array.
// An index never answers on its own: every slot it names is checked against the array first.
#include "soups/Entries.h"

#include <unordered_map>

#include "objects/ArraySlots.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/SortTables.h"
#include "soups/SoupSlots.h"

namespace {

// What the index knows of one cache array. It is in step with the array when the array has the
// recorded length and was changed since only by the functions below. A collection clears weak slots
// and moves objects, so all indexes go with it (`gHeapGeneration`); any other writer of a cache
// (`ClearEntryCacheSlot`, `InvalidateCacheEntries`) drops the array's index.
struct SCacheIndex {
  long length = -1;                         // the array's length when last seen; -1 asks for a rebuild
  long live = 0;                            // its non-nil slots
  bool packed = true;                       // the live slots are slots 0 to live - 1
  bool duplicates = false;                  // some id was met in more than one fault block
  std::unordered_map<Ref, long> firstSlot;  // a fault block's id slot (a Ref) -> the first slot holding it
};

// The indexes of one heap generation, keyed by the address of the array's block (not its `Ref`: an
// array that grows may move to a new block, and its old block stays a forwarding object until the
// next collection, so no other array can take that address meanwhile).
struct SCacheIndexes {
  unsigned long generation = 0;
  std::unordered_map<const ObjHeader*, SCacheIndex> byArray;
};

SCacheIndexes gCacheIndexes;

Ref FaultBlockId(Ref block) {
  return NoFaultObjectPtr(block)->Slots()[kFaultBlockIdSlot];
}

bool IsEntryWithId(Ref slot, Ref id) {
  return ISREALPTR(slot) && IsFaultBlock(slot) && FaultBlockId(slot) == id;
}

void ForgetOtherGenerations() {
  if (gCacheIndexes.generation == gHeapGeneration) return;
  gCacheIndexes.byArray.clear();
  gCacheIndexes.generation = gHeapGeneration;
}

ObjHeader* ArrayBlock(const RefVar& cache) {
  return NoFaultObjectPtr(cache.Get());
}

// Notes that slot holds object (the live slots before it are already noted).
void NoteSlot(SCacheIndex& index, Ref object, long slot) {
  if (!ISREALPTR(object) || !IsFaultBlock(object)) return;
  if (!index.firstSlot.try_emplace(FaultBlockId(object), slot).second) index.duplicates = true;
}

// One walk over the array. Nothing here allocates objects, so the slots stay where they are.
void Rebuild(SCacheIndex& index, ObjHeader* array, long length) {
  index.length = length;
  index.live = 0;
  index.packed = true;
  index.duplicates = false;
  index.firstSlot.clear();
  const Ref* slots = array->Slots();
  for (long k = 0; k < index.length; ++k) {
    if (ISNIL(slots[k])) continue;
    if (index.live != k) index.packed = false;
    ++index.live;
    NoteSlot(index, slots[k], k);
  }
}

// The cache's index, in step with the array. Valid until the next allocation.
SCacheIndex& IndexOf(const RefVar& cache) {
  ForgetOtherGenerations();
  long length = Length(cache);
  ObjHeader* array = ArrayBlock(cache);
  SCacheIndex& index = gCacheIndexes.byArray[array];
  if (index.length != length) Rebuild(index, array, length);
  return index;
}

void DropIndex(const RefVar& cache) {
  ForgetOtherGenerations();
  gCacheIndexes.byArray.erase(ArrayBlock(cache));
}

// Moves the live slots to the front in their order, leaving nil behind.
void Pack(const RefVar& cache, long length) {
  long live = 0;
  for (long k = 0; k < length; ++k) {
    Ref slot = GetArraySlotRef(cache.Get(), k);
    if (ISNIL(slot)) continue;
    if (k != live) {
      SetArraySlotRef(cache.Get(), live, slot);
      SetArraySlotRef(cache.Get(), k, NILREF);
    }
    ++live;
  }
}

}  // namespace

Ref MakeEntryCache() {
  RefVar weakClass(kWeakArrayClass);
  return AllocateArray(weakClass, kEntryCacheSize);
}

Ref FindEntryInCache(const RefVar& cache, unsigned long id) {
  Ref wanted = MAKEINT(static_cast<long>(id));
  SCacheIndex& index = IndexOf(cache);
  auto found = index.firstSlot.find(wanted);
  if (found == index.firstSlot.end()) return NILREF;
  const Ref* slots = ArrayBlock(cache)->Slots();
  if (IsEntryWithId(slots[found->second], wanted)) return slots[found->second];
  // Out of step: the block there was replaced or its id changed behind the index. Walk once.
  Rebuild(index, ArrayBlock(cache), index.length);
  found = index.firstSlot.find(wanted);
  return found == index.firstSlot.end() ? NILREF : slots[found->second];
}

void PutEntryIntoCache(const RefVar& cache, const RefVar& object) {
  SCacheIndex* index = &IndexOf(cache);
  if (!index->packed) {
    Pack(cache, index->length);
    Rebuild(*index, ArrayBlock(cache), index->length);
  }
  long count = index->length;
  long live = index->live;
  unsigned long generation = gHeapGeneration;
  const ObjHeader* before = ArrayBlock(cache);
  // Growing may collect (the index is then gone with its generation) or move the array.
  if (live == count) {
    SetLength(cache, count + kEntryCacheSize);
  } else if (live < kEntryCacheSize) {
    SetLength(cache, kEntryCacheSize);
  }
  SetArraySlotRef(cache.Get(), live, object.Get());
  if (generation != gHeapGeneration) return;
  const ObjHeader* after = ArrayBlock(cache);
  if (after != before) {
    auto moved = gCacheIndexes.byArray.extract(before);
    moved.key() = after;
    index = &gCacheIndexes.byArray.insert(std::move(moved)).position->second;
  }
  index->length = UnsafeArrayLength(after);
  index->live = live + 1;
  NoteSlot(*index, object.Get(), live);
}

void DeleteEntryFromCache(const RefVar& cache, const RefVar& object) {
  SCacheIndex& index = IndexOf(cache);
  long count = index.length;
  Ref gone = object.Get();
  Ref* slots = NoFaultObjectPtr(cache.Get())->Slots();
  for (long k = 0; k < count; ++k) {
    if (slots[k] != gone) continue;
    SetArraySlotRef(cache.Get(), k, NILREF);
    if (ISNIL(gone)) continue;
    if (k != index.live - 1) index.packed = false;
    --index.live;
    if (!ISREALPTR(gone) || !IsFaultBlock(gone)) continue;
    auto noted = index.firstSlot.find(FaultBlockId(gone));
    if (noted == index.firstSlot.end() || noted->second != k) continue;
    // Another block with the same id may follow: only a walk finds it.
    if (index.duplicates) {
      index.length = -1;
    } else {
      index.firstSlot.erase(noted);
    }
  }
}

void ClearEntryCacheSlot(const RefVar& cache, long slot) {
  DropIndex(cache);
  SetArraySlotRef(cache.Get(), slot, NILREF);
}

void InvalidateCacheEntries(const RefVar& cache) {
  DropIndex(cache);
  for (long k = Length(cache) - 1; k >= 0; --k) {
    RefVar slot(GetArraySlotRef(cache.Get(), k));
    if (ISNIL(slot.Get())) continue;
    InvalFaultBlock(slot);
    SetArraySlotRef(cache.Get(), k, NILREF);
  }
  SetLength(cache, kEntryCacheSize);
}

Ref FindSoupInCache(const RefVar& cache, const RefVar& name) {
  if (!IsString(name)) return NILREF;
  long count = Length(cache);
  for (long k = 0; k < count; ++k) {
    RefVar soup(GetArraySlotRef(cache.Get(), k));
    if (!IsFrame(soup)) continue;
    RefVar soupName(GetSlot(soup, RSSYMthename));
    if (!IsString(soupName)) continue;
    if (CompareStringNoCase(GetCString(soupName), GetCString(name)) == 0) return soup.Get();
  }
  return NILREF;
}

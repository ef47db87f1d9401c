// Entry caches: weak arrays of fault blocks (or soup frames, or cursor frames) that the collector may
// empty. The array is the truth; beside each array used since the last collection a host-side index
// remembers the first slot of each fault block id and whether the live slots are packed at the front,
// so that finding an entry and adding one take constant time instead of a walk over the whole array.
// An index never answers on its own: every slot it names is checked against the array first.
#include "soups/Entries.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/CodeGeneration.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/SortTables.h"
#include "soups/SoupSlots.h"

namespace {

// Fault block ids (any `Ref` an id slot holds) to slots: open addressing with linear probing over a
// power-of-two table of places (state, id, slot together), grown at half full to four times what it
// holds, so that a cache filled entry by entry moves each id about a third of a time. Unlike a map of
// nodes it allocates only when it grows, so that noting an entry costs no allocation.
class TIdSlots {
 public:
  // False, leaving the slot noted first, when the id is there already.
  bool Insert(Ref id, long slot) {
    if (2 * (fUsed + fErased + 1) > fPlaces.size()) Grow();
    size_t at = Home(id), place = kNone;
    for (;; at = (at + 1) & (fPlaces.size() - 1)) {
      const SPlace& here = fPlaces[at];
      if (here.state == kEmpty) break;
      if (here.state == kErased) {
        if (place == kNone) place = at;
      } else if (here.id == id) {
        return false;
      }
    }
    if (place == kNone) {
      place = at;
    } else {
      --fErased;
    }
    fPlaces[place] = SPlace{id, slot, kUsed};
    ++fUsed;
    return true;
  }
  // The slot noted for the id, or -1.
  long Find(Ref id) const {
    const size_t at = Place(id);
    return at == kNone ? -1 : fPlaces[at].slot;
  }
  void Erase(Ref id) {
    const size_t at = Place(id);
    if (at == kNone) return;
    fPlaces[at].state = kErased;
    --fUsed;
    ++fErased;
  }
  void Clear() {
    for (SPlace& place : fPlaces)
      place.state = kEmpty;
    fUsed = fErased = 0;
  }

 private:
  static constexpr uint8_t kEmpty = 0, kUsed = 1, kErased = 2;
  static constexpr size_t kNone = ~size_t{0};

  struct SPlace {
    Ref id;
    long slot;
    uint8_t state;
  };

  size_t Home(Ref id) const {
    return static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 32) &
           (fPlaces.size() - 1);
  }
  size_t Place(Ref id) const {
    if (fPlaces.empty()) return kNone;
    for (size_t at = Home(id);; at = (at + 1) & (fPlaces.size() - 1)) {
      const SPlace& here = fPlaces[at];
      if (here.state == kEmpty) return kNone;
      if (here.state == kUsed && here.id == id) return at;
    }
  }
  // Every id in the old table is distinct and the new one is at most an eighth full, so each goes
  // to the first empty place from its home without the checks of `Insert`.
  void Grow() {
    std::vector<SPlace> old(std::move(fPlaces));
    const size_t size = std::max<size_t>(16, 8 * (fUsed + 1));
    size_t capacity = 16;
    while (capacity < size)
      capacity *= 2;
    fPlaces.assign(capacity, SPlace{0, 0, kEmpty});
    fErased = 0;
    for (const SPlace& place : old) {
      if (place.state != kUsed) continue;
      size_t at = Home(place.id);
      while (fPlaces[at].state != kEmpty)
        at = (at + 1) & (capacity - 1);
      fPlaces[at] = place;
    }
  }

  std::vector<SPlace> fPlaces;
  size_t fUsed = 0;
  size_t fErased = 0;
};

// What the index knows of one cache array. It is in step with the array when the array has the
// recorded length and was changed since only by the functions below. A collection clears weak slots
// and moves objects, so all indexes go with it (`gHeapGeneration`); any other writer of a cache
// (`ClearEntryCacheSlot`, `InvalidateCacheEntries`) drops the array's index.
struct SCacheIndex {
  long length = -1;         // the array's length when last seen; -1 asks for a rebuild
  long live = 0;            // its non-nil slots
  bool packed = true;       // the live slots are slots 0 to live - 1
  bool duplicates = false;  // some id was met in more than one fault block
  TIdSlots firstSlot;       // a fault block's id slot (a Ref) -> the first slot holding it
};

// The indexes of one heap generation, keyed by the address of the array's block (not its `Ref`: an
// array that grows may move to a new block, and its old block stays a forwarding object until the
// next collection, so no other array can take that address meanwhile).
struct SCacheIndexes {
  unsigned long generation = 0;
  std::unordered_map<const ObjHeader*, SCacheIndex> byArray;
  // The index last found and its array's block, so that the finds and puts of one entry after another
  // in the same cache (a cursor's walk) look it up once; a node's value stays where it is until it is
  // erased, and every erase or clear below forgets it.
  const ObjHeader* lastArray = nullptr;
  SCacheIndex* lastIndex = nullptr;
};

SCacheIndexes gCacheIndexes;

void ForgetLastIndex() {
  gCacheIndexes.lastArray = nullptr;
  gCacheIndexes.lastIndex = nullptr;
}

Ref FaultBlockId(Ref block) {
  return NoFaultObjectPtr(block)->Slots()[kFaultBlockIdSlot];
}

bool IsEntryWithId(Ref slot, Ref id) {
  return ISREALPTR(slot) && IsFaultBlock(slot) && FaultBlockId(slot) == id;
}

void ForgetOtherGenerations() {
  if (gCacheIndexes.generation == gHeapGeneration) return;
  gCacheIndexes.byArray.clear();
  ForgetLastIndex();
  gCacheIndexes.generation = gHeapGeneration;
}

ObjHeader* ArrayBlock(const RefVar& cache) {
  return NoFaultObjectPtr(cache.Get());
}

// Notes that slot holds object (the live slots before it are already noted). The object's block is
// found once and asked whether it is a fault block and for its id.
void NoteSlot(SCacheIndex& index, Ref object, long slot) {
  if (!ISREALPTR(object)) return;
  ObjHeader* block = NoFaultObjectPtr(object);
  if (!IsFaultBlockObject(block)) return;
  if (!index.firstSlot.Insert(block->Slots()[kFaultBlockIdSlot], slot)) index.duplicates = true;
}

// One walk over the array. Nothing here allocates objects, so the slots stay where they are.
void Rebuild(SCacheIndex& index, ObjHeader* array, long length) {
  index.length = length;
  index.live = 0;
  index.packed = true;
  index.duplicates = false;
  index.firstSlot.Clear();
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
  ObjHeader* array = ArrayBlock(cache);
  // A cache is a weak array: its slot count is read from its block.
  long length = array->IsSlotted() ? UnsafeArrayLength(array) : Length(cache);
  SCacheIndex* found = gCacheIndexes.lastIndex;
  if (array != gCacheIndexes.lastArray) {
    found = &gCacheIndexes.byArray[array];
    gCacheIndexes.lastArray = array;
    gCacheIndexes.lastIndex = found;
  }
  if (found->length != length) Rebuild(*found, array, length);
  return *found;
}

void DropIndex(const RefVar& cache) {
  ForgetOtherGenerations();
  ForgetLastIndex();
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
  long found = index.firstSlot.Find(wanted);
  if (found < 0) return NILREF;
  const Ref* slots = ArrayBlock(cache)->Slots();
  if (IsEntryWithId(slots[found], wanted)) return slots[found];
  // Out of step: the block there was replaced or its id changed behind the index. Walk once.
  Rebuild(index, ArrayBlock(cache), index.length);
  found = index.firstSlot.Find(wanted);
  return found < 0 ? NILREF : slots[found];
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
  ObjHeader* const before = ArrayBlock(cache);
  // Growing may collect (the index is then gone with its generation) or move the array; without a
  // change of length nothing runs that could move it.
  ObjHeader* after = before;
  if (live == count) {
    SetLength(cache, EntryCacheGrownLength(count));
    after = ArrayBlock(cache);
  } else if (live < kEntryCacheSize) {
    SetLength(cache, kEntryCacheSize);
    after = ArrayBlock(cache);
  }
  if (after->IsSlotted() && !after->Is(kObjReadOnly) && live < UnsafeArrayLength(after)) {
    // The write `SetArraySlotRef` makes, without finding the block and checking its kind and bounds
    // again: the lines above made the array long enough. Anything else takes the checked write.
    after->Slots()[live] = object.Get();
    after->sizeAndFlags |= kObjDirty;
    NoteObjectWritten(after);
  } else {
    SetArraySlotRef(cache.Get(), live, object.Get());
  }
  if (generation != gHeapGeneration) return;
  if (after != before) {
    ForgetLastIndex();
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
    const Ref goneId = FaultBlockId(gone);
    if (index.firstSlot.Find(goneId) != k) continue;
    // Another block with the same id may follow: only a walk finds it.
    if (index.duplicates) {
      index.length = -1;
    } else {
      index.firstSlot.Erase(goneId);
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

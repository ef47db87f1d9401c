// Finding, reading, setting, adding and removing frame slots through their maps, with the map offset
// cache in front of the search. Shared and read-only maps are never changed: a frame that grows past
// one gets an extension map, a frame that loses one of its tags a private copy.
#include "objects/FrameMaps.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "objects/CodeGeneration.h"
#include "objects/GarbageCollector.h"
#include "objects/InterpreterHooks.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"

// On a page boundary, so that the table spans as few pages as its size allows.
alignas(4096) FindOffsetCacheEntry gFindOffsetCache[kFindOffsetCacheSize];
uint32_t gFindOffsetCacheGeneration = 1;
FindOffsetCacheEntry* gFindOffsetCacheLastHit = &gFindOffsetCache[0];

namespace {

// The start reads entries all over the table before it writes them, and a page first read is mapped
// to the shared page of zeros and faults again at its first write: each page is written once at load
// (an entry's generation, zero already), so that it faults once.
// The entry written for a page is the first to start on it, so its generation lies on that page too.
[[maybe_unused]] const bool gFindOffsetCacheWritten = [] {
  constexpr size_t kEntry = sizeof(FindOffsetCacheEntry);
  for (size_t page = 0; page < sizeof gFindOffsetCache; page += 4096)
    gFindOffsetCache[(page + kEntry - 1) / kEntry].generation = 0;
  return true;
}();

}  // namespace

namespace {

constexpr long kMaxMapsHeld = 16;
constexpr uint32_t kCacheIndexMultiplier = 0x9E3779B1;
constexpr unsigned kCacheIndexShift = 22;
constexpr uint32_t kProtoHash = SymbolHashFunction("_proto");
constexpr uint32_t kParentHash = SymbolHashFunction("_parent");

long CacheIndex(Ref map, uint32_t tagHash) {
  uint32_t mixed = tagHash ^ static_cast<uint32_t>(static_cast<uint64_t>(map) >> 4);
  return static_cast<long>((mixed * kCacheIndexMultiplier) >> kCacheIndexShift);
}

inline long MapFlags(const ObjHeader* map) {
  return ISINT(map->objClass) ? static_cast<long>(RINT(map->objClass)) : 0;
}
inline void SetMapFlags(ObjHeader* map, long flags) {
  map->objClass = MAKEINT(flags);
}
inline long OwnTagCount(const ObjHeader* map) {
  return UnsafeArrayLength(map) - 1;
}
inline Ref Supermap(ObjHeader* map) {
  return map->Slots()[0];
}
// A map that may change in place: neither shared nor read-only (maps outside the heap count as
// read-only, whatever their flags say).
inline bool IsPrivate(const ObjHeader* map) {
  return !(MapFlags(map) & kMapShared) && !map->Is(kObjReadOnly) && gHeap->Contains(map);
}

// The number of tags in the chain. Reads only.
long ChainSize(Ref map) {
  long count = 0;
  for (Ref m = map; NOTNIL(m);) {
    ObjHeader* object = ObjectPtr(m);
    count += OwnTagCount(object);
    m = Supermap(object);
  }
  return count;
}

inline uint32_t StoredHash(const ObjHeader* symbol) {
  uint32_t hash;
  std::memcpy(&hash, reinterpret_cast<const char*>(symbol + 1), sizeof hash);
  return hash;
}

// The tag as a pointer to its symbol object, with its hash; 0 for a value that is not a symbol. A
// magic pointer that names a symbol becomes that symbol.
inline Ref SymbolTagOrZero(Ref tag, uint32_t* hash) {
  if (ISREALPTR(tag)) {
    // As `QuietObjectPtr` finds it: a pointer to anything but a forwarding object is that object.
    ObjHeader* object = ISPTR(tag) ? PointerRefAddress(tag) : nullptr;
    if (object == nullptr || object->Is(kObjForward)) object = QuietObjectPtr(tag);
    if (object != nullptr && object->Kind() == kBinaryObject && object->objClass == kSymbolClass) {
      *hash = StoredHash(object);
      return ISPTR(tag) ? tag : AddressPointerRef(object);
    }
  }
  return 0;
}

// As `SymbolTagOrZero`, but a value that is not a symbol throws the bad-type exception -48410 with it.
inline Ref SymbolTag(Ref tag, uint32_t* hash) {
  Ref symbol = SymbolTagOrZero(tag, hash);
  if (symbol == 0) ThrowBadTypeWithFrameData(kFramesErrNotASymbol, tag);
  return symbol;
}

// Whether a symbol is the one named by a well-known symbol: the same `Ref`, or the same hash and name.
bool IsNamed(Ref symbol, uint32_t hash, Ref known, uint32_t knownHash) {
  if (symbol == known) return true;
  return hash == knownHash && NOTNIL(known) && SymbolCompare(symbol, known) == 0;
}
inline bool IsProtoTag(Ref symbol, uint32_t hash) {
  return IsNamed(symbol, hash, RSSYM_proto, kProtoHash);
}
inline bool IsParentTag(Ref symbol, uint32_t hash) {
  return IsNamed(symbol, hash, RSSYM_parent, kParentHash);
}
// The same test for a value that may be anything.
bool IsProtoSymbol(Ref value) {
  return value == RSSYM_proto || (IsSymbol(value) && IsProtoTag(value, SymbolHash(value)));
}

// ----- The tail of a large sorted map -----
// Putting a tag in its place in a large sorted map moves half its tags and the frame's values each
// time, which makes growing a frame quadratic. Instead the sorted map of one frame at a time (the one
// being grown) takes its new tags after the sorted ones, in the order they come, its values likewise,
// and a host index by tag hash finds them. The tail is merged into order once it is as long as the
// sorted part (so every tag moves a constant number of times on average), and at once before anything
// reads the map's order or copies it: `GetTag`, `GetMapTags`, sharing, copying, removing. Every reader
// but the lookups below therefore sees the map as it would be had each tag gone to its place at once.
// Only a private map with no supermap has a tail; nothing here allocates in the heap.
constexpr long kMapTailFromOwnTags = 256;
constexpr uint32_t kTailIndexMultiplier = 0x9E3779B1;
constexpr long kTailIndexLeast = 64;

Ref gTailFrame = NILREF;          // rooted while a tail exists; NIL when none
Ref gTailMap = NILREF;            // its map, rooted likewise
long gTailSorted = 0;             // own tags [0, gTailSorted) are in order, the rest follow as added
std::vector<int32_t> gTailIndex;  // own position + 1 of each tail tag by hash (0: empty); a power of 2
long gTailIndexed = 0;
unsigned gTailIndexShift = 32;
// The tail's tags and values while they are sorted for a merge; kept, so that merges reuse its room.
struct STailSlot {
  Ref tag;
  Ref value;
  uint32_t hash;  // the tag's stored hash
};
std::vector<STailSlot> gTailMerge;

int CompareTagToHashed(Ref tag, Ref symbol, uint32_t hash);

inline bool IsTailMap(const ObjHeader* map) {
  return gTailMap != NILREF && QuietObjectPtr(gTailMap) == map;
}

// The index's slot for a tag. The stored hash only sums a name's bytes, so that a frame's many names
// share few values ("s19" and "s28" one): the index hashes the whole name.
inline long TailSlotOf(Ref tag) {
  uint32_t hash = SymbolTableHash(SymbolName(tag));
  return static_cast<long>((hash * kTailIndexMultiplier) >> gTailIndexShift);
}

void IndexTailTag(Ref tag, long own) {
  long mask = static_cast<long>(gTailIndex.size()) - 1;
  long slot = TailSlotOf(tag);
  while (gTailIndex[static_cast<size_t>(slot)] != 0)
    slot = (slot + 1) & mask;
  gTailIndex[static_cast<size_t>(slot)] = static_cast<int32_t>(own + 1);
  ++gTailIndexed;
}

// Makes room for one more tag in the index, indexing the tail [gTailSorted, own) of the map afresh
// when it grows.
void ReserveTailIndex(ObjHeader* map, long own) {
  if (2 * (gTailIndexed + 1) <= static_cast<long>(gTailIndex.size())) return;
  size_t size = std::max<size_t>(kTailIndexLeast, gTailIndex.size() * 2);
  gTailIndex.assign(size, 0);
  gTailIndexShift = 32;
  for (size_t s = size; s > 1; s >>= 1)
    --gTailIndexShift;
  gTailIndexed = 0;
  const Ref* tags = map->Slots() + 1;
  for (long k = gTailSorted; k < own; ++k)
    IndexTailTag(tags[k], k);
}

// The own position of the tag among the tail map's tags added since it was sorted, or -1.
long SearchTail(ObjHeader* map, Ref tag, uint32_t hash) {
  if (gTailIndexed == 0) return -1;
  long mask = static_cast<long>(gTailIndex.size()) - 1;
  const Ref* tags = map->Slots() + 1;
  for (long slot = TailSlotOf(tag);; slot = (slot + 1) & mask) {
    int32_t entry = gTailIndex[static_cast<size_t>(slot)];
    if (entry == 0) return -1;
    Ref candidate = tags[entry - 1];
    if (candidate == tag || UnsafeSymbolEqual(candidate, tag, hash)) return entry - 1;
  }
}

void EndTail() {
  RemoveGCRoot(gTailFrame);
  RemoveGCRoot(gTailMap);
  gTailFrame = NILREF;
  gTailMap = NILREF;
  std::fill(gTailIndex.begin(), gTailIndex.end(), 0);
  gTailIndexed = 0;
}

void StartTail(const RefVar& frame, const RefVar& map, long sorted) {
  gTailFrame = frame.Get();
  gTailMap = map.Get();
  AddGCRoot(gTailFrame);
  AddGCRoot(gTailMap);
  gTailSorted = sorted;
  std::fill(gTailIndex.begin(), gTailIndex.end(), 0);
  gTailIndexed = 0;
}

// For tags [from, end) in order and a test true of a first part of them and false of the rest: where
// that part ends. Steps of 1, 2, 4... from `from` bracket it, so that a few tags are passed in a few
// tests, and halving finds it within the bracket.
template <class Test>
long GallopUp(const Ref* tags, long from, long end, Test test) {
  long low = from;
  long step = 1;
  while (low < end && test(tags[low])) {
    long next = low + step;
    if (next >= end || !test(tags[next])) {
      long high = next < end ? next : end;
      return std::partition_point(tags + low + 1, tags + high, test) - tags;
    }
    low = next + 1;
    step *= 2;
  }
  return low;
}

// For tags [0, end) in order and a test true of a first part of them and false of the rest: where that
// part ends, bracketed by steps of 1, 2, 4... down from `end`.
template <class Test>
long GallopDown(const Ref* tags, long end, Test test) {
  long high = end;
  long step = 1;
  while (high > 0 && !test(tags[high - 1])) {
    long next = high - 1 - step;
    if (next < 0 || test(tags[next])) {
      long low = next < 0 ? 0 : next + 1;
      return std::partition_point(tags + low, tags + high - 1, test) - tags;
    }
    high = next;
    step *= 2;
  }
  return high;
}

// Moves the tags and values [first, last] up so that the last lands at to; answers how many moved.
inline long MoveBlockUp(Ref* tags, Ref* values, long first, long last, long to) {
  long moved = last + 1 - first;
  if (moved <= 0) return 0;
  std::memmove(tags + to - moved + 1, tags + first, static_cast<size_t>(moved) * sizeof(Ref));
  std::memmove(values + to - moved + 1, values + first, static_cast<size_t>(moved) * sizeof(Ref));
  return moved;
}

// Merges run (sorted here, stably) into the sorted tags [0, sorted), the values moving with them: both
// sorted runs are merged from the top down into [0, sorted + run's size), so that each tag and value
// moves once. A tag of run goes after the sorted tags not greater than it, where putting it in its
// place at once would have put it. `SymbolCompare` orders by stored hash first, so tags of different
// hashes are ordered by the hashes alone.
void MergeSortedRun(Ref* tags, Ref* values, long sorted, std::vector<STailSlot>& run) {
  std::stable_sort(run.begin(), run.end(), [](const STailSlot& a, const STailSlot& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    return SymbolCompare(a.tag, b.tag) < 0;
  });
  long from = sorted - 1;
  long to = sorted + static_cast<long>(run.size()) - 1;
  for (long n = static_cast<long>(run.size()) - 1; n >= 0; --n) {
    const STailSlot& slot = run[static_cast<size_t>(n)];
    // The sorted tags greater than this one move up as one block.
    long first = GallopDown(tags, from + 1,
                            [&](Ref tag) { return CompareTagToHashed(tag, slot.tag, slot.hash) <= 0; });
    long moved = MoveBlockUp(tags, values, first, from, to);
    from -= moved;
    to -= moved;
    tags[to] = slot.tag;
    values[to] = slot.value;
    --to;
  }
}

// Merges the tail into the sorted tags, the values moving with them.
void MergeTail(ObjHeader* frame, ObjHeader* map, long sorted) {
  long own = OwnTagCount(map);
  Ref* tags = map->Slots() + 1;
  Ref* values = frame->Slots() + (UnsafeArrayLength(frame) - own);
  std::vector<STailSlot>& tail = gTailMerge;
  tail.clear();
  for (long k = sorted; k < own; ++k)
    tail.push_back({tags[k], values[k], SymbolHash(tags[k])});
  MergeSortedRun(tags, values, sorted, tail);
}

// Whether the frame is the one whose map has a tail, and that map is still its private map.
bool IsTailFrame(Ref frame) {
  if (gTailFrame == NILREF || frame != gTailFrame) return false;
  return QuietObjectPtr(QuietObjectPtr(frame)->objClass) == QuietObjectPtr(gTailMap);
}

}  // namespace

void SettleFrameMapTail() {
  if (gTailFrame == NILREF) return;
  Ref frameRef = gTailFrame;
  Ref mapRef = gTailMap;
  long sorted = gTailSorted;
  EndTail();
  ObjHeader* frame = QuietObjectPtr(frameRef);
  ObjHeader* map = QuietObjectPtr(mapRef);
  if (!frame->IsFrame() || QuietObjectPtr(frame->objClass) != map) return;
  if (OwnTagCount(map) > sorted) {
    MergeTail(frame, map, sorted);
    DirtyObject(mapRef);
    DirtyObject(frameRef);
  }
  FindOffsetCacheClear();
  ClearLookupCacheFrame(frameRef);
}

void ForgetFrameMapTailIn(const TObjectHeap* heap) {
  if (gTailFrame != NILREF && heap->Contains(PointerRefAddress(gTailFrame))) EndTail();
}

void SettleFrameMapTailOf(Ref object) {
  if (gTailFrame == NILREF || !ISREALPTR(object)) return;
  ObjHeader* header = QuietObjectPtr(object);
  if (header == QuietObjectPtr(gTailFrame) || header == QuietObjectPtr(gTailMap)) SettleFrameMapTail();
}

namespace {

// The position of the tag among a map's own tags, or -1.
long SearchMap(ObjHeader* map, long count, Ref tag, uint32_t tagHash) {
  Ref* tags = map->Slots() + 1;
  if (MapFlags(map) & kMapSorted) {
    long low = 0;
    long high = count - 1;
    if (IsTailMap(map)) {
      long found = SearchTail(map, tag, tagHash);
      if (found >= 0) return found;
      high = std::min(high, gTailSorted - 1);
    }
    while (low <= high) {
      long middle = (low + high) / 2;
      Ref candidate = tags[middle];
      if (candidate == tag) return middle;
      // A plain heap or ROM symbol of another stored hash is ordered by the hashes alone, without a
      // call: `SymbolCompare` orders by the stored hash first.
      uint32_t candidateHash;
      int order = PlainSymbolHash(candidate, &candidateHash) && candidateHash != tagHash
                      ? (tagHash < candidateHash ? -1 : 1)
                      : SymbolCompare(tag, candidate);
      if (order == 0) return middle;
      if (order < 0) {
        high = middle - 1;
      } else {
        low = middle + 1;
      }
    }
    return -1;
  }
  for (long i = 0; i < count; ++i) {
    Ref candidate = tags[i];
    if (candidate == tag) return i;
    // Room for tags that a caller has not filled yet (`ExtendSharedMap`) is passed over.
    if (candidate == NILREF) continue;
    // A plain heap symbol of another stored hash is another name: told apart without a call (the
    // hash `UnsafeSymbolEqual1` would read first is this one).
    uint32_t candidateHash;
    if (PlainSymbolHash(candidate, &candidateHash) && candidateHash != tagHash) continue;
    if (UnsafeSymbolEqual1(candidate, tag, tagHash)) return i;
  }
  return -1;
}

// Searches the chain root first. `maps` holds at most 16 maps; the part of a longer chain beyond them
// is searched first by a recursive call whose answer starts the running offset.
long SearchChain(Ref map, Ref tag, uint32_t tagHash, Ref* holder) {
  Ref maps[kMaxMapsHeld];
  long held = 0;
  Ref next = map;
  while (NOTNIL(next) && held < kMaxMapsHeld) {
    maps[held++] = next;
    next = Supermap(ObjectPtr(next));
  }
  long offset = 0;
  if (NOTNIL(next)) {
    offset = SearchChain(next, tag, tagHash, holder);
    if (NOTNIL(*holder)) return offset;
  }
  for (long k = held - 1; k >= 0; --k) {
    ObjHeader* object = ObjectPtr(maps[k]);
    long count = OwnTagCount(object);
    if (count <= 0) continue;
    long found = SearchMap(object, count, tag, tagHash);
    if (found >= 0) {
      *holder = maps[k];
      return offset + found;
    }
    offset += count;
  }
  *holder = NILREF;
  return offset;
}

// A heap tag locked for as long as it lives: a throw that leaves its scope unwinds through it, so the
// tag is unlocked on every way out without a handler of its own.
class TTagLock {
 public:
  explicit TTagLock(Ref tag) : fTag(tag), fLocked(gHeap->ContainsRef(tag)) {
    if (fLocked) LockRef(fTag);
  }
  ~TTagLock() {
    if (fLocked) UnlockRef(fTag);
  }
  TTagLock(const TTagLock&) = delete;
  TTagLock& operator=(const TTagLock&) = delete;

 private:
  Ref fTag;
  bool fLocked;
};

// Reads in the fault block that *frame is, with the tag locked meanwhile (reading in may move heap
// objects), and answers the object read in; *frame becomes its reference. The rare path of the
// lookups below, kept out of them so that it takes nothing from their usual path.
[[gnu::noinline]] ObjHeader* ReadInFrame(Ref* frame, Ref tag) {
  Ref r = *frame;
  {
    TTagLock locked(tag);
    r = FollowFaultBlock(r);
  }
  *frame = r;
  return ObjectPtr(r);
}

// The frame's object, read in when it is a fault block (*readIn, when given, tells whether it was).
// Not an object: -48200; not a frame: the bad-type exception -48400.
inline ObjHeader* FrameObject(Ref* frame, Ref tag, bool* readIn = nullptr) {
  Ref r = *frame;
  ObjHeader* object = ISPTR(r) && r == gCacheObjPtrRef ? gCacheObjPtrPtr : FaultCheckObjectPtr(r);
  if (readIn != nullptr) *readIn = object == nullptr;
  if (object == nullptr) object = ReadInFrame(frame, tag);
  if (!object->IsFrame()) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, *frame);
  return object;
}

// A frame that is to change: a frame, and not read-only (the bad-value exception -48214). A frame that
// is to change its size must also lie in the heap.
ObjHeader* WritableFrame(const RefVar& frame, bool resizing = false) {
  ObjHeader* object = ObjectPtr(frame.Get());
  if (!object->IsFrame()) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, frame);
  if (object->Is(kObjReadOnly) || (resizing && !gHeap->Contains(object)))
    ThrowExFramesWithBadValue(kFramesErrReadOnly, frame);
  return object;
}

// The slot's offset in the frame (reading a fault block in), or -1; *object receives the frame.
long LookupSlot(Ref frame, Ref tag, ObjHeader** object) {
  *object = FrameObject(&frame, tag);
  return FindOffset((*object)->objClass, tag);
}

// The map that replaces a shared (or read-only) chain from which the tag at offset goes: the holder's
// supermap when the tag was the only one above it, else a private, unsorted map over that supermap
// holding the other tags above it in slot order.
Ref ShrinkSharedMap(const RefVar& map, const RefVar& holder, long offset, bool isProto) {
  RefVar base(Supermap(ObjectPtr(holder)));
  long baseCount = ComputeMapSize(base);
  long total = ComputeMapSize(map);
  long above = total - baseCount;
  RefVar result;
  if (above == 1 && NOTNIL(base)) {
    result = base;
  } else {
    // A frame always has a map: when no tag remains at all, it gets a fresh empty one.
    result = gHeap->AllocateMap(base, above - 1);
    std::vector<SortedMapTag> tags(static_cast<size_t>(total));
    GetMapTags(map, tags.data());
    Ref* own = ObjectPtr(result)->Slots() + 1;
    for (long k = baseCount; k < total; ++k) {
      if (k != offset) *own++ = tags[static_cast<size_t>(k)].tag;
    }
  }
  ObjHeader* object = ObjectPtr(result);
  if (!isProto && !object->Is(kObjReadOnly) && (MapFlags(ObjectPtr(map)) & kMapProto)) {
    SetMapFlags(object, MapFlags(object) | kMapProto);
  }
  return result;
}

// Searches the chain for a tag that missed the cache and writes the answer into the given entry.
long FillOffsetCacheEntry(FindOffsetCacheEntry* entry, Ref map, Ref tag, uint32_t hash) {
  long offset;
  if (IsProtoTag(tag, hash) && !(MapFlags(ObjectPtr(map)) & kMapProto)) {
    offset = -1;
  } else {
    Ref holder;
    offset = SearchChain(map, tag, hash, &holder);
    if (ISNIL(holder)) offset = -1;
  }
  *entry = {map, tag, static_cast<int32_t>(offset), gFindOffsetCacheGeneration};
  return offset;
}

// `FindOffset` of a tag that `SymbolTag` has turned into its symbol already: the last entry that
// answered, then the tag's own entry, then the search.
inline long SymbolOffset(Ref map, Ref tag, uint32_t hash) {
  FindOffsetCacheEntry* entry = gFindOffsetCacheLastHit;
  if (entry->map == map && entry->tag == tag && entry->generation == gFindOffsetCacheGeneration)
    return entry->offset;
  entry = &gFindOffsetCache[CacheIndex(map, hash)];
  gFindOffsetCacheLastHit = entry;
  if (entry->map == map && entry->tag == tag && entry->generation == gFindOffsetCacheGeneration)
    return entry->offset;
  return FillOffsetCacheEntry(entry, map, tag, hash);
}

}  // namespace

void FindOffsetCacheClear() {
  ++gLookupChanges;
  if (++gFindOffsetCacheGeneration == 0) {
    std::memset(gFindOffsetCache, 0, sizeof gFindOffsetCache);
    gFindOffsetCacheGeneration = 1;
  }
}

long FindOffset1(Ref map, Ref tag, Ref* holder) {
  uint32_t hash;
  tag = SymbolTag(tag, &hash);
  return SearchChain(map, tag, hash, holder);
}

long FindOffset(Ref map, Ref tag) {
  uint32_t hash;
  tag = SymbolTag(tag, &hash);
  return SymbolOffset(map, tag, hash);
}

long SearchSortedMap(Ref map, long count, Ref tag) {
  SettleFrameMapTailOf(map);
  ObjHeader* object = ObjectPtr(map);
  Ref* tags = object->Slots() + 1;
  long low = 0;
  long high = std::min(count, OwnTagCount(object)) - 1;
  while (low <= high) {
    long middle = (low + high) / 2;
    int order = SymbolCompare(tag, tags[middle]);
    if (order == 0) return middle;
    if (order < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return -1;
}

long ComputeMapSize(const RefVar& map) {
  return ChainSize(map.Get());
}

Ref GetTag(const RefVar& map, long index, long* before) {
  SettleFrameMapTailOf(map.Get());
  long total = ComputeMapSize(map);
  if (index < 0 || index >= total) {
    if (before != nullptr) *before = total;
    return NILREF;
  }
  long end = total;
  for (Ref m = map.Get();;) {
    ObjHeader* object = ObjectPtr(m);
    long start = end - OwnTagCount(object);
    if (index >= start) {
      if (before != nullptr) *before = -1;
      return object->Slots()[1 + index - start];
    }
    end = start;
    m = Supermap(object);
  }
}

long GetMapTags(Ref map, SortedMapTag* out) {
  SettleFrameMapTailOf(map);
  long total = ChainSize(map);
  long end = total;
  for (Ref m = map; NOTNIL(m);) {
    ObjHeader* object = ObjectPtr(m);
    long own = OwnTagCount(object);
    long start = end - own;
    for (long k = 0; k < own; ++k)
      out[start + k] = {object->Slots()[1 + k], start + k};
    end = start;
    m = Supermap(object);
  }
  return total;
}

long GetFrameMapTags(Ref frame, SortedMapTag* out, unsigned char sort) {
  ObjHeader* object = FrameObject(&frame, NILREF);
  long count = GetMapTags(object->objClass, out);
  if (sort) SortMapTags(out, count);
  return count;
}

void SortMapTags(SortedMapTag* out, long count) {
  // Stable, so that a name a damaged map repeats keeps its order: written and read back, the frame's
  // first slot of that name is still the one a lookup finds. A frame of a few slots (every soup
  // entry's usual size) is sorted by insertion, which is as stable, allocates no merge buffer and
  // makes one comparison a slot for tags already in order.
  constexpr long kInsertionSortTags = 32;
  if (count <= kInsertionSortTags) {
    for (long i = 1; i < count; ++i) {
      const SortedMapTag moving = out[i];
      long k = i;
      for (; k > 0 && SymbolCompare(moving.tag, out[k - 1].tag) < 0; --k)
        out[k] = out[k - 1];
      out[k] = moving;
    }
  } else {
    std::stable_sort(out, out + count, [](const SortedMapTag& a, const SortedMapTag& b) {
      return SymbolCompare(a.tag, b.tag) < 0;
    });
  }
}

Ref CollectFrameTags(const RefVar& frame) {
  Ref f = frame.Get();
  RefVar map(FrameObject(&f, NILREF)->objClass);
  long count = ComputeMapSize(map);
  RefVar tags(MakeArray(count));
  std::vector<SortedMapTag> entries(static_cast<size_t>(count));
  GetMapTags(map, entries.data());
  Ref* slots = ObjectPtr(tags)->Slots();
  for (long k = 0; k < count; ++k)
    slots[k] = entries[static_cast<size_t>(k)].tag;
  return tags;
}

Ref AllocateMapWithTags(const RefVar& supermap, const RefVar& tags) {
  if (!IsArray(tags)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, tags);
  long count = Length(tags);
  Ref map = gHeap->AllocateMap(supermap, count);
  ObjHeader* object = PointerRefAddress(map);
  Ref* source = ObjectPtr(tags)->Slots();
  long flags = kMapShared;
  for (long k = 0; k < count; ++k) {
    object->Slots()[1 + k] = source[k];
    if (IsProtoSymbol(source[k])) flags |= kMapProto;
  }
  // A `_proto` in the supermap's chain counts too, or lookups of `_proto` would stop at this map.
  if (NOTNIL(supermap.Get()) && (MapFlags(ObjectPtr(supermap.Get())) & kMapProto)) flags |= kMapProto;
  SetMapFlags(object, flags);
  return map;
}

Ref SharedFrameMap(const RefVar& frame) {
  SettleFrameMapTailOf(frame.Get());
  Ref f = frame.Get();
  Ref map = FrameObject(&f, NILREF)->objClass;
  ObjHeader* object = ObjectPtr(map);
  if (!object->Is(kObjReadOnly) && !(MapFlags(object) & kMapShared)) {
    SetMapFlags(object, MapFlags(object) | kMapShared);
  }
  return map;
}

Ref ExtendSharedMap(const RefVar& map, long count) {
  SettleFrameMapTailOf(map.Get());
  long flags = NOTNIL(map.Get()) ? MapFlags(ObjectPtr(map.Get())) & kMapProto : 0;
  RefVar supermap(ComputeMapSize(map) > 0 ? map.Get() : NILREF);
  Ref extension = gHeap->AllocateMap(supermap, count);
  SetMapFlags(PointerRefAddress(extension), flags);
  return extension;
}

long ConvertToSortedMap(const RefVar& frame, long i) {
  SettleFrameMapTailOf(frame.Get());
  ObjHeader* object = ObjectPtr(frame.Get());
  ObjHeader* map = ObjectPtr(object->objClass);
  long own = OwnTagCount(map);
  Ref* tags = map->Slots() + 1;
  Ref* values = object->Slots() + (UnsafeArrayLength(object) - own);
  for (long p = 0; p + 1 < own; ++p) {
    long smallest = p;
    for (long q = p + 1; q < own; ++q) {
      if (SymbolCompare(tags[smallest], tags[q]) >= 1) smallest = q;
    }
    if (smallest == p) continue;
    std::swap(tags[p], tags[smallest]);
    std::swap(values[p], values[smallest]);
    if (i == p) {
      i = smallest;
    } else if (i == smallest) {
      i = p;
    }
  }
  SetMapFlags(map, MapFlags(map) | kMapSorted);
  FindOffsetCacheClear();
  return i;
}

Ref GetFrameSlotRef(Ref frame, Ref tag) {
  if (frame == gFunctionFrame && NOTNIL(frame)) return GlobalFunctionLookup(tag);
  ObjHeader* object;
  long offset = LookupSlot(frame, tag, &object);
  return offset < 0 ? NILREF : object->Slots()[offset];
}

int FrameHasSlotRef(Ref frame, Ref tag) {
  if (frame == gFunctionFrame && NOTNIL(frame)) return NOTNIL(GlobalFunctionLookup(tag)) ? 1 : 0;
  ObjHeader* object;
  return LookupSlot(frame, tag, &object) >= 0 ? 1 : 0;
}

Ref UnsafeGetFrameSlot(Ref frame, Ref tag, int* found) {
  ObjHeader* object = ObjectPtr(frame);
  long offset = FindOffset(object->objClass, tag);
  *found = offset >= 0 ? 1 : 0;
  return offset < 0 ? NILREF : ObjectPtr(frame)->Slots()[offset];
}

long FrameSlotPosition(Ref frame, Ref tag) {
  ObjHeader* object;
  return LookupSlot(frame, tag, &object);
}

namespace {

// The last symbol that `GlobalFunctionOrNil` found in the global functions frame: where it was, as
// long as that frame and its map are the same and the offset cache's generation has not changed
// (every collection, and every change of a map that moves offsets, starts a new one). The frame
// object that the reference led to is kept too, so that a frame that grew by moving is reached through
// its forwarding object without resolving the link afresh; and the least header word of a frame that
// has the slot, so that the bound is one comparison.
struct SGlobalFunctionHit {
  Ref symbol = 0;
  Ref frame = 0;
  Ref map = 0;
  long offset = 0;
  uint32_t generation = 0;
  ObjHeader* object = nullptr;
  uint64_t leastSizeWord = 0;
};
SGlobalFunctionHit gLastGlobalFunction;

// The global function of a symbol whose tag and hash are known. A symbol that the global functions
// frame holds is remembered when `remember` is set, the symbol is a plain pointer and the frame was
// not read in.
Ref GlobalFunctionOfTag(Ref symbol, Ref tag, uint32_t hash, bool remember) {
  // The global functions frame's own slots are read directly, not through this lookup again.
  if (NOTNIL(gFunctionFrame)) {
    Ref frame = gFunctionFrame;
    bool readIn;
    ObjHeader* object = FrameObject(&frame, symbol, &readIn);
    // Reading the frame in may have moved things: the symbol is then checked again.
    if (readIn) tag = SymbolTag(symbol, &hash);
    long offset = SymbolOffset(object->objClass, tag, hash);
    if (offset >= 0) {
      if (remember && !readIn && tag == symbol && frame == gFunctionFrame && ISPTR(frame) &&
          object == QuietObjectPtr(frame)) {
        gLastGlobalFunction = {symbol,
                               frame,
                               object->objClass,
                               offset,
                               gFindOffsetCacheGeneration,
                               object,
                               static_cast<uint64_t>(kObjHeaderSize + 8 * offset + 1) << 8};
      }
      return object->Slots()[offset];
    }
  }
  if (ISNIL(gROMBuiltinFunctions) || gROMBuiltinFunctions == gFunctionFrame) return NILREF;
  return GetFrameSlotRef(gROMBuiltinFunctions, symbol);
}

// `GlobalFunctionOrNil` when its last find does not answer. Out of line, so that the remembered way
// stays small.
[[gnu::noinline]] Ref GlobalFunctionOrNilMissed(Ref value) {
  uint32_t hash;
  Ref tag = SymbolTagOrZero(value, &hash);
  return tag == 0 ? NILREF : GlobalFunctionOfTag(value, tag, hash, true);
}

}  // namespace

Ref GlobalFunctionLookup(Ref symbol) {
  uint32_t hash;
  Ref tag = SymbolTagOrZero(symbol, &hash);
  if (tag == 0) ThrowBadTypeWithFrameData(kFramesErrNotASymbol, symbol);
  return GlobalFunctionOfTag(symbol, tag, hash, false);
}

Ref GlobalFunctionOrNil(Ref value) {
  const SGlobalFunctionHit& hit = gLastGlobalFunction;
  Ref frame = gFunctionFrame;
  if (value == hit.symbol && frame == hit.frame && hit.generation == gFindOffsetCacheGeneration) {
    // The same frame (a frame object, not a fault block) with the same map holds the symbol at the
    // same offset. The reference is a pointer (only such are remembered, and the empty record's
    // generation 0 never matches); it leads to its object as `QuietObjectPtr` follows it: the object
    // itself unless it is a forwarding object, else the object its link names when that is no
    // forwarding object. A link that names another object than the one remembered takes the full
    // way.
    ObjHeader* object = PointerRefAddress(frame);
    uint64_t word = object->sizeAndFlags;
    if ((word & kObjForward) != 0) {
      if (object->objClass != AddressPointerRef(hit.object)) return GlobalFunctionOrNilMissed(value);
      object = hit.object;
      word = object->sizeAndFlags;
      if ((word & kObjForward) != 0) return GlobalFunctionOrNilMissed(value);
    }
    if ((word & kObjKindMask) == kFrameObject && object->objClass == hit.map && word >= hit.leastSizeWord)
      return object->Slots()[hit.offset];
  }
  return GlobalFunctionOrNilMissed(value);
}

void SetFrameSlot(const RefVar& frame, const RefVar& tag, const RefVar& value) {
  ObjHeader* object = WritableFrame(frame);
  uint32_t hash;
  Ref symbol = SymbolTag(tag.Get(), &hash);
  long offset = SymbolOffset(object->objClass, symbol, hash);
  bool added = offset < 0;
  if (added) offset = AddSlot(frame, tag);
  ObjectPtr(frame.Get())->Slots()[offset] = value.Get();
  DirtyObject(frame.Get());
  // Adding the slot may have moved the tag; otherwise nothing has allocated since it was checked.
  if (added) symbol = SymbolTag(tag.Get(), &hash);
  // Inheritance has changed: every cached lookup may be wrong now.
  if (IsParentTag(symbol, hash) || IsProtoTag(symbol, hash)) ClearLookupCaches();
}

namespace {

// Grows a frame of count slots and its private map of own tags by added slots and tags together.
// When the map cannot grow the frame gives back its new slots (shrinking never allocates), so that
// its slots and its map stay in step. Inlined into each caller: every slot added passes here.
[[gnu::always_inline]] inline void GrowFrameAndMap(const RefVar& frame, const RefVar& map, long count,
                                                   long own, long added) {
  gHeap->UnsafeSetArrayLength(frame, count + added);
  try {
    gHeap->UnsafeSetArrayLength(map, own + 1 + added);
  } catch (...) {
    gHeap->UnsafeSetArrayLength(frame, count);
    throw;
  }
}

// What `AddSlot` does after the tag is in the map: the lookup caches hear of the tag, the map is
// flagged for `_proto`, and an offset cache entry for the tag in the frame's new map (it may hold -1
// from the lookup that found the tag absent) takes the offset.
void NoteAddedSlot(Ref frameMap, Ref tag, uint32_t hash, long offset) {
  ClearLookupCacheSymbol(tag, hash);
  if (IsProtoTag(tag, hash)) {
    ObjHeader* mapObject = ObjectPtr(frameMap);
    SetMapFlags(mapObject, MapFlags(mapObject) | kMapProto);
  }
  FindOffsetCacheEntry* entry = &gFindOffsetCache[CacheIndex(frameMap, hash)];
  if (entry->map == frameMap && entry->tag == tag && entry->generation == gFindOffsetCacheGeneration) {
    entry->offset = static_cast<int32_t>(offset);
    gFindOffsetCacheLastHit = entry;
  }
}

}  // namespace

long AddSlot(const RefVar& frame, const RefVar& tagValue) {
  WritableFrame(frame, true);
  uint32_t hash;
  RefVar tag(SymbolTag(tagValue.Get(), &hash));
  ObjHeader* frameObject = ObjectPtr(frame.Get());
  long count = UnsafeArrayLength(frameObject);
  RefVar map(frameObject->objClass);
  // Read before anything below allocates.
  ObjHeader* mapObject = ObjectPtr(map.Get());
  long flags = MapFlags(mapObject);
  long offset = count;

  if (!IsPrivate(mapObject)) {
    // An extension map: the new tag alone on top of the shared map. It is made before the frame grows,
    // so that running out of room leaves the frame as it was.
    RefVar supermap(ComputeMapSize(map) > 0 ? map.Get() : NILREF);
    RefVar extension(gHeap->AllocateMap(supermap, 1));
    ObjHeader* extensionObject = ObjectPtr(extension.Get());
    SetMapFlags(extensionObject, flags & kMapProto);
    extensionObject->Slots()[1] = tag.Get();
    gHeap->UnsafeSetArrayLength(frame, count + 1);
    ObjectPtr(frame.Get())->objClass = extension.Get();
  } else {
    long own = OwnTagCount(mapObject);
    // A large sorted map takes the tag in its tail: the tail that another frame's map has is merged
    // first, and this map's own tail once it is as long as its sorted part.
    bool toTail = (flags & kMapSorted) && own >= kMapTailFromOwnTags && ISNIL(Supermap(mapObject));
    if (toTail) {
      if (!IsTailFrame(frame.Get()) || own - gTailSorted >= gTailSorted) SettleFrameMapTail();
      if (gTailFrame == NILREF) StartTail(frame, map, own);
      ReserveTailIndex(ObjectPtr(map.Get()), own);
    }
    GrowFrameAndMap(frame, map, count, own, 1);
    Ref* tags = ObjectPtr(map.Get())->Slots() + 1;
    if (toTail) {
      tags[own] = tag.Get();
      IndexTailTag(tag.Get(), own);
    } else if (flags & kMapSorted) {
      // Keep the map sorted: greater tags and their values move up one place.
      FindOffsetCacheClear();
      ClearLookupCacheFrame(frame.Get());
      // The place is found by halving, after every tag not greater than the new one, as the lookups
      // search; then the greater tags and their values move up at once.
      Ref* values = ObjectPtr(frame.Get())->Slots();
      long low = 0;
      long high = own;
      while (low < high) {
        long middle = (low + high) / 2;
        if (SymbolCompare(tags[middle], tag.Get()) >= 1) {
          high = middle;
        } else {
          low = middle + 1;
        }
      }
      long moved = own - low;
      offset -= moved;
      std::memmove(tags + low + 1, tags + low, static_cast<size_t>(moved) * sizeof(Ref));
      std::memmove(values + offset + 1, values + offset, static_cast<size_t>(moved) * sizeof(Ref));
      tags[low] = tag.Get();
    } else {
      tags[own] = tag.Get();
      if (own + 1 >= kMapSortThreshold) {
        long position = ConvertToSortedMap(frame, own);
        ClearLookupCacheFrame(frame.Get());
        offset = (count + 1) - (own + 1) + position;
      }
    }
  }

  NoteAddedSlot(ObjectPtr(frame.Get())->objClass, tag.Get(), hash, offset);
  return offset;
}

void AddSlots(const RefVar& frame, const RefVar& firstTag, const RefVar& secondTag, long* first,
              long* second) {
  ObjHeader* object = WritableFrame(frame, true);
  ObjHeader* mapObject = ObjectPtr(object->objClass);
  bool shared = !IsPrivate(mapObject);
  long flags = MapFlags(mapObject);
  long own = OwnTagCount(mapObject);
  uint32_t firstHash = 0;
  uint32_t secondHash = 0;
  Ref firstSymbol = SymbolTagOrZero(firstTag.Get(), &firstHash);
  Ref secondSymbol = SymbolTagOrZero(secondTag.Get(), &secondHash);
  // A sorted map, one that the second tag would bring to sorting, or a tag that is no symbol (the
  // second call throws after the first added its tag) takes the one-tag way twice.
  if (firstSymbol == 0 || secondSymbol == 0 ||
      (!shared && ((flags & kMapSorted) || own + 2 >= kMapSortThreshold))) {
    AddSlot(frame, firstTag);
    *second = AddSlot(frame, secondTag);
    *first = FindOffset(ObjectPtr(frame.Get())->objClass, firstTag.Get());
    return;
  }
  RefVar tagA(firstSymbol);
  RefVar tagB(secondSymbol);
  long count = UnsafeArrayLength(object);
  RefVar map(object->objClass);
  if (shared) {
    // One extension map holding both tags on top of the shared map, as the first tag's extension
    // takes the second one in place. It is made before the frame grows, so that running out of room
    // leaves the frame as it was.
    RefVar supermap(ComputeMapSize(map) > 0 ? map.Get() : NILREF);
    RefVar extension(gHeap->AllocateMap(supermap, 2));
    ObjHeader* extensionObject = ObjectPtr(extension.Get());
    SetMapFlags(extensionObject, flags & kMapProto);
    extensionObject->Slots()[1] = tagA.Get();
    extensionObject->Slots()[2] = tagB.Get();
    gHeap->UnsafeSetArrayLength(frame, count + 2);
    ObjectPtr(frame.Get())->objClass = extension.Get();
  } else {
    // A private unsorted map that stays below the sorting threshold: both tags at its end.
    GrowFrameAndMap(frame, map, count, own, 2);
    Ref* tags = ObjectPtr(map.Get())->Slots() + 1;
    tags[own] = tagA.Get();
    tags[own + 1] = tagB.Get();
  }
  Ref frameMap = ObjectPtr(frame.Get())->objClass;
  firstSymbol = SymbolTag(tagA.Get(), &firstHash);
  secondSymbol = SymbolTag(tagB.Get(), &secondHash);
  NoteAddedSlot(frameMap, firstSymbol, firstHash, count);
  NoteAddedSlot(frameMap, secondSymbol, secondHash, count + 1);
  *first = count;
  *second = count + 1;
}

void SetFrameSlotPair(const RefVar& frame, const RefVar& firstTag, const RefVar& firstValue,
                      const RefVar& secondTag, const RefVar& secondValue) {
  ObjHeader* object = WritableFrame(frame);
  uint32_t firstHash = 0;
  uint32_t secondHash = 0;
  Ref a = SymbolTagOrZero(firstTag.Get(), &firstHash);
  Ref b = SymbolTagOrZero(secondTag.Get(), &secondHash);
  bool together = a != 0 && b != 0 && gHeap->Contains(object) && !IsProtoTag(a, firstHash) &&
                  !IsParentTag(a, firstHash) && !IsProtoTag(b, secondHash) && !IsParentTag(b, secondHash) &&
                  !(firstHash == secondHash && SymbolCompare(a, b) == 0);
  if (together) {
    Ref map = object->objClass;
    ObjHeader* mapObject = ObjectPtr(map);
    // Only where both tags go in with one growth; elsewhere two settings are as cheap.
    together = (!IsPrivate(mapObject) ||
                (!(MapFlags(mapObject) & kMapSorted) && OwnTagCount(mapObject) + 2 < kMapSortThreshold)) &&
               SymbolOffset(map, a, firstHash) < 0 && SymbolOffset(map, b, secondHash) < 0;
  }
  if (!together) {
    SetFrameSlot(frame, firstTag, firstValue);
    SetFrameSlot(frame, secondTag, secondValue);
    return;
  }
  long first;
  long second;
  AddSlots(frame, firstTag, secondTag, &first, &second);
  Ref* slots = ObjectPtr(frame.Get())->Slots();
  slots[first] = firstValue.Get();
  slots[second] = secondValue.Get();
  DirtyObject(frame.Get());
}

void RemoveSlot(const RefVar& frame, const RefVar& tagValue) {
  WritableFrame(frame, true);
  SettleFrameMapTailOf(frame.Get());
  if (!IsSymbol(tagValue.Get())) ThrowBadTypeWithFrameData(kFramesErrNotASymbol, tagValue);
  uint32_t hash;
  RefVar tag(SymbolTag(tagValue.Get(), &hash));
  RefVar map(ObjectPtr(frame.Get())->objClass);
  Ref holderRef;
  long offset = SearchChain(map.Get(), tag.Get(), hash, &holderRef);
  if (ISNIL(holderRef)) return;
  RefVar holder(holderRef);
  bool isProto = IsProtoTag(tag.Get(), hash);

  bool mapDone = false;
  ObjHeader* holderObject = ObjectPtr(holder.Get());
  if (OwnTagCount(holderObject) == 1) {
    if (holder.Get() != map.Get()) {
      // The holder lies further down: unlink it from the map above it, if every map from the frame's
      // down to that one is this frame's alone.
      Ref child = map.Get();
      bool privateChain = IsPrivate(ObjectPtr(child));
      while (Supermap(ObjectPtr(child)) != holder.Get()) {
        child = Supermap(ObjectPtr(child));
        privateChain = privateChain && IsPrivate(ObjectPtr(child));
      }
      if (privateChain) {
        ObjHeader* childObject = ObjectPtr(child);
        childObject->Slots()[0] = Supermap(holderObject);
        if (isProto) SetMapFlags(childObject, MapFlags(childObject) & ~kMapProto);
        mapDone = true;
      }
    } else if (NOTNIL(Supermap(holderObject))) {
      ObjectPtr(frame.Get())->objClass = Supermap(holderObject);
      mapDone = true;
    }
  }
  if (!mapDone) {
    if (holder.Get() == map.Get() && IsPrivate(holderObject)) {
      // In place: the later own tags move down one slot and the map shrinks (which never allocates).
      long own = OwnTagCount(holderObject);
      long position = offset - (ChainSize(map.Get()) - own);
      Ref* tags = holderObject->Slots() + 1;
      std::memmove(tags + position, tags + position + 1,
                   static_cast<size_t>(own - position - 1) * sizeof(Ref));
      gHeap->UnsafeSetArrayLength(map, own);
      if (isProto) {
        ObjHeader* mapObject = ObjectPtr(map.Get());
        SetMapFlags(mapObject, MapFlags(mapObject) & ~kMapProto);
      }
    } else {
      Ref shrunk = ShrinkSharedMap(map, holder, offset, isProto);
      ObjectPtr(frame.Get())->objClass = shrunk;
    }
  }

  // The later values move down one slot and the frame shrinks.
  ObjHeader* object = ObjectPtr(frame.Get());
  long count = UnsafeArrayLength(object);
  Ref* values = object->Slots();
  std::memmove(values + offset, values + offset + 1, static_cast<size_t>(count - offset - 1) * sizeof(Ref));
  gHeap->UnsafeSetArrayLength(frame, count - 1);
  FindOffsetCacheClear();
  ClearLookupCaches();
}

namespace {

// `SymbolCompare(tag, symbol)` where symbol's stored hash is known: a plain heap tag of another hash is
// ordered without reading either name.
int CompareTagToHashed(Ref tag, Ref symbol, uint32_t hash) {
  uint32_t tagHash;
  if (PlainSymbolHash(tag, &tagHash) && tagHash != hash) return tagHash < hash ? -1 : 1;
  return SymbolCompare(tag, symbol);
}

// Gives a frame in the heap one private, sorted map of all its tags when its own is a shared sorted map
// with no supermap, or a small private one on top of such a map; answers whether it did. The shared
// tags are in order already: a copy of them keeps every slot where it was, and the few tags above
// them are merged in, their values moving with them. Other maps are left as they are.
bool MakePrivateSortedMap(const RefVar& frame) {
  ObjHeader* object = ObjectPtr(frame.Get());
  ObjHeader* top = ObjectPtr(object->objClass);
  if (!gHeap->Contains(object)) return false;
  ObjHeader* shared = top;
  long above = 0;
  if (IsPrivate(top)) {
    if (ISNIL(Supermap(top))) return false;
    shared = ObjectPtr(Supermap(top));
    above = OwnTagCount(top);
    if (above >= kMapSortThreshold) return false;
  }
  if (!(MapFlags(shared) & kMapSorted) || NOTNIL(Supermap(shared))) return false;
  long sorted = OwnTagCount(shared);
  if (above > 0 && sorted + above < kMapSortThreshold) return false;
  RefVar sharedMap(AddressPointerRef(shared));
  RefVar topMap(object->objClass);
  long flags = (MapFlags(shared) | MapFlags(top)) & kMapProto;
  Ref copy = gHeap->AllocateMap(RefVar(NILREF), sorted + above);
  // Allocating may have moved everything: the pointers are read afresh.
  ObjHeader* target = PointerRefAddress(copy);
  Ref* tags = target->Slots() + 1;
  object = ObjectPtr(frame.Get());
  Ref* values = object->Slots() + (UnsafeArrayLength(object) - (sorted + above));
  std::memcpy(tags, ObjectPtr(sharedMap.Get())->Slots() + 1, static_cast<size_t>(sorted) * sizeof(Ref));
  if (above > 0) {
    // The tags above go in among the shared ones, in order.
    std::vector<STailSlot> extra;
    extra.reserve(static_cast<size_t>(above));
    const Ref* topTags = ObjectPtr(topMap.Get())->Slots() + 1;
    for (long k = 0; k < above; ++k)
      extra.push_back({topTags[k], values[sorted + k], SymbolHash(topTags[k])});
    MergeSortedRun(tags, values, sorted, extra);
  }
  SetMapFlags(target, kMapSorted | flags);
  object->objClass = copy;
  DirtyObject(frame.Get());
  FindOffsetCacheClear();
  ClearLookupCacheFrame(frame.Get());
  return true;
}

// An empty frame in the heap with a private map of its own (not sorted) that takes so many distinct
// tags, all symbols and none `_proto` or `_parent`, that one at a time its map would be sorted by the
// end: its map is marked sorted at once (it has no tags to order), so that the batch merges in once.
void SortEmptyMapForBatch(const RefVar& frame, const RefVar& tags) {
  ObjHeader* object = ObjectPtr(frame.Get());
  long total = Length(tags);
  if (total < kMapSortThreshold || UnsafeArrayLength(object) != 0 || !gHeap->Contains(object)) return;
  ObjHeader* map = ObjectPtr(object->objClass);
  if (!IsPrivate(map) || (MapFlags(map) & kMapSorted) || NOTNIL(Supermap(map)) || OwnTagCount(map) != 0)
    return;
  std::vector<std::pair<uint32_t, Ref>> named;
  named.reserve(static_cast<size_t>(total));
  const Ref* slots = ObjectPtr(tags.Get())->Slots();
  for (long k = 0; k < total; ++k) {
    uint32_t hash;
    Ref symbol = SymbolTagOrZero(slots[k], &hash);
    if (symbol == 0 || IsProtoTag(symbol, hash) || IsParentTag(symbol, hash)) return;
    named.push_back({hash, symbol});
  }
  auto before = [](const std::pair<uint32_t, Ref>& a, const std::pair<uint32_t, Ref>& b) {
    if (a.first != b.first) return a.first < b.first;
    return SymbolCompare(a.second, b.second) < 0;
  };
  // A batch given in map order needs no sorting.
  if (!std::is_sorted(named.begin(), named.end(), before)) std::sort(named.begin(), named.end(), before);
  long distinct = 0;
  for (size_t k = 0; k < named.size(); ++k) {
    if (k == 0 || before(named[k - 1], named[k])) ++distinct;
  }
  if (distinct >= kMapSortThreshold) SetMapFlags(map, MapFlags(map) | kMapSorted);
}

}  // namespace

namespace {

// A small frame whose private map holds its own tags unsorted takes a batch of new, distinct tags at
// its end, frame and map grown once, laid out as setting them one after another lays them out: in
// the batch's order, while the map stays below the size at which it sorts itself. Answers false,
// having changed nothing, for any other frame or batch.
bool AppendUnsortedBatch(const RefVar& frame, const RefVar& tags, const RefVar& values, long total) {
  ObjHeader* object = WritableFrame(frame);
  ObjHeader* mapObject = ObjectPtr(object->objClass);
  if (!gHeap->Contains(object) || !IsPrivate(mapObject) || (MapFlags(mapObject) & kMapSorted) ||
      NOTNIL(Supermap(mapObject)))
    return false;
  long count = UnsafeArrayLength(object);
  long own = OwnTagCount(mapObject);
  if (count != own || own + total >= kMapSortThreshold) return false;
  const Ref* mapTags = mapObject->Slots() + 1;
  const Ref* newTags = ObjectPtr(tags.Get())->Slots();
  uint32_t hashes[kMapSortThreshold];
  Ref symbols[kMapSortThreshold];
  bool inheritance = false;
  for (long k = 0; k < total; ++k) {
    Ref symbol = SymbolTagOrZero(newTags[k], &hashes[k]);
    if (symbol == 0) return false;
    for (long j = 0; j < own; ++j) {
      if (CompareTagToHashed(mapTags[j], symbol, hashes[k]) == 0) return false;
    }
    for (long j = 0; j < k; ++j) {
      if (hashes[j] == hashes[k] && CompareTagToHashed(symbols[j], symbol, hashes[k]) == 0) return false;
    }
    symbols[k] = symbol;
    if (IsProtoTag(symbol, hashes[k]) || IsParentTag(symbol, hashes[k])) inheritance = true;
  }
  RefVar map(object->objClass);
  GrowFrameAndMap(frame, map, count, own, total);
  // Growing may have moved everything: the pointers and symbols are read afresh.
  Ref* grownTags = ObjectPtr(map.Get())->Slots() + 1;
  Ref* slots = ObjectPtr(frame.Get())->Slots();
  newTags = ObjectPtr(tags.Get())->Slots();
  const Ref* newValues = ObjectPtr(values.Get())->Slots();
  for (long k = 0; k < total; ++k) {
    symbols[k] = SymbolTag(newTags[k], &hashes[k]);
    grownTags[own + k] = symbols[k];
    slots[count + k] = newValues[k];
  }
  DirtyObject(map.Get());
  DirtyObject(frame.Get());
  Ref grownMap = ObjectPtr(frame.Get())->objClass;
  for (long k = 0; k < total; ++k)
    NoteAddedSlot(grownMap, symbols[k], hashes[k], count + k);
  if (inheritance) ClearLookupCaches();
  return true;
}

}  // namespace

namespace {

// A batch that adds this many new names empties the lookup caches at once rather than name by name:
// each name's emptying scans every cache, and a cache emptied whole is refilled by the lookups that
// miss, fewer than the scans it saves.
constexpr long kClearAllLookupCachesAt = 16;

// A tag of a batch, found to be a symbol before something allocated, as `SymbolTag` gives it now: a
// pointer reference is the symbol itself (hash untouched, since a symbol's hash never changes); any
// other is read again (a symbol still).
inline Ref BatchSymbol(Ref tag, uint32_t* hash) {
  return ISPTR(tag) ? tag : SymbolTagOrZero(tag, hash);
}

}  // namespace

namespace {

// The hashes of a sorted map's own tags, read once where a large batch is merged in, so that its many
// compares read no symbol but where two hashes are equal. Empty, every compare reads the tag's hash.
// The tags a compare is given are the map's own, passed by reference, so that the place of each
// names its hash: they keep their places [0, count) until the merge moves them up.
class TMapTagHashes {
 public:
  void Read(const Ref* tags, long count) {
    fHashes.resize(static_cast<size_t>(count));
    for (long k = 0; k < count; ++k) {
      uint32_t hash;
      fHashes[static_cast<size_t>(k)] = PlainSymbolHash(tags[k], &hash) ? hash : kUnknown;
    }
  }
  // As `CompareTagToHashed(tag, symbol, hash)`, tag being tags[k] for some k below the count read.
  int Compare(const Ref* tags, const Ref& tag, Ref symbol, uint32_t hash) const {
    if (fHashes.empty()) return CompareTagToHashed(tag, symbol, hash);
    uint64_t known = fHashes[static_cast<size_t>(&tag - tags)];
    if (known != kUnknown && known != hash) return known < hash ? -1 : 1;
    return SymbolCompare(tag, symbol);
  }

 private:
  static constexpr uint64_t kUnknown = ~uint64_t{0};
  std::vector<uint64_t> fHashes;
};

}  // namespace

bool SetsSlotsInMapOrder(const RefVar& frame, long total) {
  if (!ISREALPTR(frame.Get())) return false;
  ObjHeader* object = ObjectPtr(frame.Get());
  if (!object->IsFrame() || object->Is(kObjReadOnly) || !gHeap->Contains(object) || !ISREALPTR(object->objClass))
    return false;
  ObjHeader* map = ObjectPtr(object->objClass);
  if (!IsPrivate(map) || NOTNIL(Supermap(map))) return false;
  if (MapFlags(map) & kMapSorted) return true;
  // An empty map takes a batch that large sorted (`SortEmptyMapForBatch`).
  return UnsafeArrayLength(object) == 0 && OwnTagCount(map) == 0 && total >= kMapSortThreshold;
}

void PrepareFrameForSlots(const RefVar& frame) {
  SettleFrameMapTailOf(frame.Get());
  WritableFrame(frame);
  MakePrivateSortedMap(frame);
}

void SetFrameSlots(const RefVar& frame, const RefVar& tags, const RefVar& values) {
  SettleFrameMapTailOf(frame.Get());
  long total = Length(tags);
  if (Length(values) != total) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, values);
  if (total > 0 && AppendUnsortedBatch(frame, tags, values, total)) return;
  auto tagAt = [&](long k, uint32_t* hash) { return SymbolTag(ObjectPtr(tags.Get())->Slots()[k], hash); };
  // A frame that shares a large sorted map takes the batch into a private sorted copy of its tags, so
  // that the batch merges in once; one slot at a time would stack an extension map on the shared
  // one, sort that, and leave every later lookup two maps to search.
  if (total > 0) {
    WritableFrame(frame);
    if (!MakePrivateSortedMap(frame)) SortEmptyMapForBatch(frame, tags);
  }
  // Until the frame has a private, sorted map of its own tags alone, slots go in one at a time; a
  // `_proto` or `_parent` slot always does, since it changes inheritance.
  long next = 0;
  for (; next < total; ++next) {
    ObjHeader* object = WritableFrame(frame);
    ObjHeader* map = ObjectPtr(object->objClass);
    if (gHeap->Contains(object) && IsPrivate(map) && (MapFlags(map) & kMapSorted) && ISNIL(Supermap(map)))
      break;
    RefVar tag(ObjectPtr(tags.Get())->Slots()[next]);
    RefVar value(ObjectPtr(values.Get())->Slots()[next]);
    SetFrameSlot(frame, tag, value);
  }
  // A tag of the batch: its symbol and hash (valid until something allocates), the index that names
  // the slot and the index whose value it takes, and for a tag the map lacks the place among the
  // map's tags where it goes (the first greater than it).
  struct SNewSlot {
    uint32_t hash;
    Ref symbol;
    long tag;
    long value;
    long place = 0;
  };
  std::vector<long> single;
  std::vector<SNewSlot> batch;
  batch.reserve(static_cast<size_t>(total - next));
  for (long k = next; k < total; ++k) {
    uint32_t hash;
    Ref symbol = tagAt(k, &hash);
    if (IsProtoTag(symbol, hash) || IsParentTag(symbol, hash)) {
      single.push_back(k);
    } else {
      batch.push_back({hash, symbol, k, k, 0});
    }
  }

  if (!batch.empty()) {
    // The tags in map order (`SymbolCompare` orders by hash first); of equal tags the first names the
    // slot and the last gives its value, as setting them one after another does. A batch given in map
    // order, each tag above the one before it, is taken as it is.
    auto before = [](const SNewSlot& a, const SNewSlot& b) {
      if (a.hash != b.hash) return a.hash < b.hash;
      return SymbolCompare(a.symbol, b.symbol) < 0;
    };
    bool ascending = true;
    for (size_t k = 1; k < batch.size() && ascending; ++k)
      ascending = before(batch[k - 1], batch[k]);
    std::vector<SNewSlot> fresh;
    uint32_t hash;
    if (ascending) {
      fresh.swap(batch);
    } else {
      std::stable_sort(batch.begin(), batch.end(), before);
      fresh.reserve(batch.size());
      for (const SNewSlot& slot : batch) {
        if (!fresh.empty() && fresh.back().hash == slot.hash &&
            SymbolCompare(fresh.back().symbol, slot.symbol) == 0) {
          fresh.back().value = slot.value;
        } else {
          fresh.push_back(slot);
        }
      }
    }
    // Tags the frame has already take their values in place; the others are merged in below.
    TMapTagHashes mapHashes;
    {
      ObjHeader* object = ObjectPtr(frame.Get());
      ObjHeader* map = ObjectPtr(object->objClass);
      long own = OwnTagCount(map);
      const Ref* mapTags = map->Slots() + 1;
      Ref* slots = object->Slots();
      const Ref* newValues = ObjectPtr(values.Get())->Slots();
      // The tags the map lacks are kept in place, at the front of fresh (each written at or before
      // where it was read), so that no second list is taken.
      size_t absent = 0;
      if (static_cast<long>(fresh.size()) >= kClearAllLookupCachesAt && 8 * static_cast<long>(fresh.size()) >= own)
        mapHashes.Read(mapTags, own);
      // The map's tags are in order, and so are the batch's: each is looked for above the one before it.
      long p = 0;
      SNewSlot* batchSlots = fresh.data();
      const size_t batchCount = fresh.size();
      for (size_t n = 0; n < batchCount; ++n) {
        const Ref symbol = batchSlots[n].symbol;
        const uint32_t symbolHash = batchSlots[n].hash;
        p = GallopUp(mapTags, p, own,
                     [&](const Ref& tag) { return mapHashes.Compare(mapTags, tag, symbol, symbolHash) < 0; });
        if (p < own && mapHashes.Compare(mapTags, mapTags[p], symbol, symbolHash) == 0) {
          slots[p] = newValues[batchSlots[n].value];
        } else {
          if (absent != n) batchSlots[absent] = batchSlots[n];
          batchSlots[absent++].place = p;
        }
      }
      fresh.resize(absent);
      DirtyObject(frame.Get());
    }

    if (!fresh.empty()) {
      long added = static_cast<long>(fresh.size());
      RefVar map(ObjectPtr(frame.Get())->objClass);
      long count = UnsafeArrayLength(ObjectPtr(frame.Get()));
      long own = OwnTagCount(ObjectPtr(map.Get()));
      GrowFrameAndMap(frame, map, count, own, added);
      // Growing may have moved everything: the pointers are read afresh. The merge runs from the top
      // down, so that every tag and value moves once.
      Ref* mapTags = ObjectPtr(map.Get())->Slots() + 1;
      Ref* slots = ObjectPtr(frame.Get())->Slots();
      const Ref* newValues = ObjectPtr(values.Get())->Slots();
      long old = own - 1;
      long to = own + added - 1;
      for (long n = added - 1; n >= 0; --n) {
        // The batch's tag is a symbol (checked above) that may have moved, its hash as it was.
        hash = fresh[n].hash;
        Ref symbol = BatchSymbol(ObjectPtr(tags.Get())->Slots()[fresh[n].tag], &hash);
        // The old tags greater than this one, from the place found for it above (growing kept the old
        // tags where they were), move up as one block.
        long moved = MoveBlockUp(mapTags, slots, fresh[n].place, old, to);
        old -= moved;
        to -= moved;
        mapTags[to] = symbol;
        slots[to] = newValues[fresh[n].value];
        --to;
      }
      DirtyObject(map.Get());
      DirtyObject(frame.Get());
      if (added >= kClearAllLookupCachesAt) {
        ClearLookupCaches();
      } else {
        for (const SNewSlot& slot : fresh) {
          hash = slot.hash;
          ClearLookupCacheSymbol(BatchSymbol(ObjectPtr(tags.Get())->Slots()[slot.tag], &hash), hash);
        }
      }
      FindOffsetCacheClear();
      ClearLookupCacheFrame(frame.Get());
    }
  }

  for (long k : single) {
    RefVar tag(ObjectPtr(tags.Get())->Slots()[k]);
    RefVar value(ObjectPtr(values.Get())->Slots()[k]);
    SetFrameSlot(frame, tag, value);
  }
}

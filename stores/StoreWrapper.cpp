// The store wrapper. Map and symbol entries come from the store and are checked before use:
//
//   map entry (after the hash table's own 2-byte length):
//     +0  2  number N of stored slot names, big-endian
//     +2     N names, each the symbol's name bytes and one zero byte
//   symbol entry: the symbol's name bytes, no terminator
//
// An entry whose names run past its end, lack their zero byte or hold one inside a symbol's name
// throws "evt.ex.fr.store" -48005.
#include "stores/StoreWrapper.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/Exceptions.h"

#include "objects/ArraySlots.h"
#include "objects/BuiltinSymbols.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "stores/BigEndian.h"
#include "stores/StoreErrors.h"

namespace {

// The bytes of a table entry, of any length.
std::string ReadEntry(TStoreHashTable* table, long reference) {
  std::string bytes(kHashTableStackBuffer, '\0');
  long length = long(bytes.size());
  if (table->Get(reference, bytes.data(), &length) == 0) {
    bytes.resize(size_t(length));
    table->Get(reference, bytes.data(), &length);
  }
  bytes.resize(size_t(length));
  return bytes;
}

// The names of a map entry, checked against the entry's length.
std::vector<std::string> MapEntryNames(const std::string& entry) {
  if (entry.size() < 2) ThrowOSErr(kStoreErrDamaged);
  long count = GetBigEndian16(entry.data());
  std::vector<std::string> names;
  size_t at = 2;
  for (long i = 0; i < count; i++) {
    size_t end = entry.find('\0', at);
    if (end == std::string::npos) ThrowOSErr(kStoreErrDamaged);
    names.emplace_back(entry, at, end - at);
    at = end + 1;
  }
  return names;
}

// The map hash: unsigned 64-bit throughout, so bits shifted left past bit 31 stay in the upper half.
uint64_t NextMapHash(uint64_t h, uint32_t symbolHash, long i) {
  uint64_t x = uint64_t(symbolHash) ^ h;
  long turn = i % 32;
  return turn == 0 ? x : (x << (32 - turn)) | (x >> turn);
}

// Whether interning the symbol's name answers this very symbol, looked up as interning looks it up (the
// ROM's table, then the heap's) without making anything. False while the ROM's table is laid out by the
// stored hash: such a table is left to interning itself.
[[gnu::cold]] bool InternsAsItself(Ref symbol) {
  if (gROMSymbolTableByStoredHash) return false;
  const char* name = SymbolName(symbol);
  const uint32_t hash = SymbolHashFunction(name);
  const uint32_t probeHash = SymbolTableHash(name);
  long index;
  if (gROMSymbolTableSize > 0 &&
      FindSymbol(gROMSymbolTable, gROMSymbolTableSize, gROMSymbolTableHashShift, name, probeHash, hash, &index))
    return gROMSymbolTable[index] == symbol;
  Ref* heapTable = ObjectPtr(gSymbolTable)->Slots();
  return FindSymbol(heapTable, gSymbolTableSize, gSymbolTableHashShift, name, probeHash, hash, &index) &&
         heapTable[index] == symbol;
}

// The names a stored map leaves out, with their hashes read once for a whole map.
struct SDroppedTags {
  uint32_t proto = SymbolHash(RSSYM_proto);
  uint32_t uniqueId = SymbolHash(RSSYM_uniqueid);
  uint32_t modTime = SymbolHash(RSSYM_modtime);
};

// hash is the tag's own.
bool IsDroppedTag(Ref tag, uint32_t hash, unsigned char topLevel, const SDroppedTags& dropped) {
  auto same = [&](Ref known, uint32_t knownHash) {
    return hash == knownHash && SymbolCompare(tag, known) == 0;
  };
  return same(RSSYM_proto, dropped.proto) ||
         (topLevel && (same(RSSYM_uniqueid, dropped.uniqueId) || same(RSSYM_modtime, dropped.modTime)));
}

// The stored hashes of the two names that keep a frame's slots in order.
struct SFunctionFrameNames {
  uint32_t classHash = SymbolHash(RSSYMclass);
  uint32_t implementorHash = SymbolHash(RSSYM_implementor);
};

// Function frames keep their slot order.
bool IsFunctionFrame(Ref frame) {
  Ref functionClass = GetFrameSlotRef(frame, RSSYMclass);
  if (functionClass == kPlainCodeBlockClass || functionClass == kPlainCFunctionClass) return true;
  return IsSymbol(functionClass) && SymbolCompare(functionClass, RSSYMcodeblock) == 0;
}

}  // namespace

long ReadStoreRootData(TStore* store, unsigned long objectId, StoreRootData* data, long* size) {
  if (size != nullptr) *size = -1;
  if (objectId == 0) {
    long result = store->GetRootId(&objectId);
    if (result != kStoreErrNone) return result;
  }
  long objectSize = 0;
  long result = store->GetObjectSize(objectId, &objectSize);
  if (result != kStoreErrNone) return result;
  if (size != nullptr) *size = objectSize;
  if (objectSize < kStoreRootShortSize) return kStoreErrNone;
  long readSize = objectSize >= kStoreRootLongSize ? kStoreRootLongSize : objectSize;
  uint8_t bytes[kStoreRootLongSize] = {};
  result = store->Read(objectId, 0, reinterpret_cast<char*>(bytes), readSize);
  if (result != kStoreErrNone) return result;
  if (size != nullptr) *size = readSize;
  data->signature = GetBigEndian32(bytes);
  data->version = GetBigEndian32(bytes + 4);
  data->mapTable = GetBigEndian32(bytes + 8);
  data->symbolTable = GetBigEndian32(bytes + 12);
  data->rootFrame = GetBigEndian32(bytes + 16);
  data->password = readSize == kStoreRootLongSize ? GetBigEndian32(bytes + 20) : 0;
  return kStoreErrNone;
}

void WriteStoreRootData(TStore* store, unsigned long objectId, const StoreRootData* data) {
  if (objectId == 0) ThrowIfError(store->GetRootId(&objectId));
  uint8_t bytes[kStoreRootShortSize];
  PutBigEndian32(bytes, data->signature);
  PutBigEndian32(bytes + 4, data->version);
  PutBigEndian32(bytes + 8, data->mapTable);
  PutBigEndian32(bytes + 12, data->symbolTable);
  PutBigEndian32(bytes + 16, data->rootFrame);
  ThrowIfError(store->ReplaceObject(objectId, reinterpret_cast<char*>(bytes), kStoreRootShortSize));
}

TStoreWrapper::TStoreWrapper(TStore* store)
    : fMapCache(MakeArray(kMapCacheSize)),
      fEntryMapCache(MakeArray(kMapCacheSize)),
      fSymbolCache(MakeArray(kSymbolCacheSize)),
      fStore(store) {
  for (int64_t& key : fMapCacheKeys)
    key = -1;
  for (int64_t& key : fSymbolCacheKeys)
    key = -1;
}

TStoreWrapper::~TStoreWrapper() = default;

void TStoreWrapper::EmptyCaches() {
  for (int i = 0; i < kMapCacheSize; i++) {
    fMapCacheKeys[i] = -1;
    SetCacheSlot(fMapCache, fMapCopy, i, NILREF);
    SetCacheSlot(fEntryMapCache, fEntryMapCopy, i, NILREF);
  }
  for (int i = 0; i < kSymbolCacheSize; i++) {
    fSymbolCacheKeys[i] = -1;
    SetCacheSlot(fSymbolCache, fSymbolCopy, i, NILREF);
  }
  ForgetWrittenTags();
}

void TStoreWrapper::ForgetWrittenTags() {
  for (SWrittenTags& noted : fWrittenTags)
    noted.reference = -1;
}

Ref TStoreWrapper::MapOfWrittenTags(long reference) {
  const SWrittenTags* found = nullptr;
  for (const SWrittenTags& noted : fWrittenTags)
    if (noted.reference == reference && noted.generation == gHeapGeneration) found = &noted;
  if (found == nullptr) return NILREF;
  for (long i = 0; i < found->count; i++)
    if (!InternsAsItself(found->tags[i])) return NILREF;
  RefVar tags(MakeArray(found->count));
  // A collection while the array was made may have moved the tags: the entry is read after all.
  if (found->generation != gHeapGeneration) return NILREF;
  Ref* slots = ObjectPtr(tags.Get())->Slots();
  for (long i = 0; i < found->count; i++)
    slots[i] = found->tags[i];
  DirtyObject(tags.Get());
  return tags.Get();
}

void TStoreWrapper::TakeCacheCopies() {
  for (int i = 0; i < kMapCacheSize; i++) {
    fMapCopy[i] = GetArraySlotRef(fMapCache, i);
    fEntryMapCopy[i] = GetArraySlotRef(fEntryMapCache, i);
  }
  for (int i = 0; i < kSymbolCacheSize; i++)
    fSymbolCopy[i] = GetArraySlotRef(fSymbolCache, i);
  fCopiesGeneration = gHeapGeneration;
}

// Nothing here allocates: the copy holds what the array holds. A copy out of date is taken again
// whole before it is next read.
void TStoreWrapper::SetCacheSlot(const RefVar& cache, Ref* copy, int slot, Ref value) {
  SetArraySlotRef(cache.Get(), slot, value);
  copy[slot] = value;
}

// Keeps the object in the matched slot, else in the next slot, which then advances in turn.
void TStoreWrapper::Remember(const RefVar& cache, Ref* copy, int64_t* keys, int size, int* next, int matched,
                             long reference, const RefVar& value) {
  int slot = matched;
  if (slot < 0) {
    slot = *next;
    *next = (*next + 1) % size;
  }
  SetCacheSlot(cache, copy, slot, value.Get());
  keys[slot] = reference;
}

long TStoreWrapper::LockStore() {
  if (fTracker) fTracker->LockEphemerals();
  return fStore->LockStore();
}

long TStoreWrapper::UnlockStore() {
  if (fTracker) {
    // An ephemeral list that cannot be written ends the transaction: it is aborted whole, so that the
    // store is not left locked with changes that would be committed later without their list.
    TExceptionHandler handler;
    if (handler.Run([&] { fTracker->FlushEphemerals(); }) != nullptr) {
      Abort();
      handler.PassOn();
    }
  }
  long result = fStore->UnlockStore();
  if (fTracker && fTracker->PendingCount() != 0 && !fStore->IsLocked()) fTracker->DeletePendingEphemerals();
  return result;
}

long TStoreWrapper::Dirty() {
  AskForFlush(true);
  if (fDirty) return kStoreErrNone;
  fDirty = true;
  if (fTracker) fTracker->LockEphemerals();
  return fStore->LockStore();
}

long TStoreWrapper::SparklingClean() {
  if (!fDirty) return kStoreErrNone;
  fDirty = false;
  return UnlockStore();
}

long TStoreWrapper::Abort() {
  if (fTracker) fTracker->AbortEphemerals();
  fNodeCache.Clear();
  long result = fStore->Abort();
  if (fMapTable) fMapTable->Abort();
  fWrittenMap.valid = false;
  if (fSymbolTable) fSymbolTable->Abort();
  EmptyCaches();
  return result;
}

long TStoreWrapper::GetStoreSizes(long* total, long* used) {
  GC();
  return fStore->GetStoreSizes(total, used);
}

long TStoreWrapper::AddMap(SortedMapTag* tags, unsigned char topLevel, long* count, long* out) {
  const long given = *count;
  SWrittenMap& written = fWrittenMap;
  if (written.valid && written.generation == gHeapGeneration && written.topLevel == topLevel &&
      written.count == given) {
    bool same = true;
    for (long k = 0; k < given && same; k++)
      same = tags[k].tag == written.tags[k].tag && tags[k].index == written.tags[k].index;
    if (same) {
      std::copy(written.out, written.out + written.kept, out);
      *count = written.kept;
      return written.reference;
    }
  }
  // The entry is built in place while it fits the buffer, as a soup entry's few names do; a longer
  // one moves to a string.
  char small[256];
  std::string large;
  long size = 2;
  uint64_t h = 0;
  long kept = 0;
  const SDroppedTags dropped;
  SWrittenTags& noted = fWrittenTags[fNextWrittenTags];
  noted.reference = -1;
  for (long k = 0; k < *count; k++) {
    Ref tag = tags[k].tag;
    const uint32_t hash = SymbolHash(tag);
    if (IsDroppedTag(tag, hash, topLevel, dropped)) continue;
    if (kept < kWrittenMapTags) noted.tags[kept] = tag;
    h = NextMapHash(h, hash, kept);
    const char* name = SymbolName(tag);
    const long length = long(std::strlen(name)) + 1;  // the name and its NUL
    if (large.empty() && size + length <= long(sizeof small)) {
      std::memcpy(small + size, name, size_t(length));
    } else {
      if (large.empty()) large.assign(small, size_t(size));
      large.append(name, size_t(length));
    }
    size += length;
    out[kept++] = tags[k].index;
  }
  char* entry = large.empty() ? small : large.data();
  PutBigEndian16(entry, static_cast<uint16_t>(kept));
  *count = kept;
  written.valid = false;
  const long reference = fMapTable->Insert(h, entry, size);
  if (kept <= kWrittenMapTags) {
    noted.reference = reference;
    noted.generation = gHeapGeneration;
    noted.count = kept;
    fNextWrittenTags = (fNextWrittenTags + 1) % kWrittenTagsKept;
  }
  if (given <= kWrittenMapTags) {
    std::copy(tags, tags + given, written.tags);
    std::copy(out, out + kept, written.out);
    written.count = given;
    written.kept = kept;
    written.topLevel = topLevel;
    written.reference = reference;
    written.generation = gHeapGeneration;
    written.valid = true;
  }
  return reference;
}

long TStoreWrapper::FrameToMapReference(const RefVar& frame, unsigned char topLevel, long* count,
                                        long** slotIndexes) {
  std::vector<long> indexes;
  long reference = FrameToMapReference(frame, topLevel, &indexes);
  *count = long(indexes.size());
  long* copy = new long[indexes.empty() ? 1 : indexes.size()];
  std::copy(indexes.begin(), indexes.end(), copy);
  *slotIndexes = copy;
  return reference;
}

long TStoreWrapper::FrameToMapReference(const RefVar& frame, unsigned char topLevel,
                                        std::vector<long>* slotIndexes) {
  long slots = Length(frame);
  constexpr long kStackTags = 32;
  SortedMapTag stackTags[kStackTags];
  std::vector<SortedMapTag> heapTags;
  SortedMapTag* tags = stackTags;
  if (slots > kStackTags) {
    heapTags.resize(size_t(slots));
    tags = heapTags.data();
  }
  long count = GetFrameMapTags(frame, tags, 0);
  // Function frames, and frames with an `_implementor`, keep their slot order; the others are sorted.
  // A frame whose tags are all plain symbols of other stored hashes than `class`'s and `_implementor`'s
  // has neither slot (a lookup finds only a tag of the frame's own map chain, and a symbol of another
  // hash is another name), so it is sorted without the two lookups.
  SSortedTags& last = fSortedTags;
  bool plain = frame.Get() != gFunctionFrame;
  bool known = plain && last.valid && last.generation == gHeapGeneration && last.count == count;
  for (long k = 0; k < count && known; k++)
    known = tags[k].tag == last.gathered[k].tag && tags[k].index == last.gathered[k].index;
  if (known) {
    std::copy(last.sorted, last.sorted + count, tags);
  } else {
    const SFunctionFrameNames names;
    for (long k = 0; k < count && plain; k++) {
      uint32_t hash = 0;
      plain = PlainSymbolHash(tags[k].tag, &hash) && hash != names.classHash && hash != names.implementorHash;
    }
    if (plain && count <= kWrittenMapTags) {
      last.valid = false;
      std::copy(tags, tags + count, last.gathered);
      SortMapTags(tags, count);
      std::copy(tags, tags + count, last.sorted);
      last.count = count;
      last.generation = gHeapGeneration;
      last.valid = true;
    } else if (plain || !(IsFunctionFrame(frame) || FrameHasSlotRef(frame, RSSYM_implementor))) {
      SortMapTags(tags, count);
    }
  }
  const size_t first = slotIndexes->size();
  slotIndexes->resize(first + size_t(count > 0 ? count : 1));
  long reference = AddMap(tags, topLevel, &count, slotIndexes->data() + first);
  slotIndexes->resize(first + size_t(count));
  return reference;
}

// A cache hit answers the cached object; *matched receives the slot whose key matched but which was
// emptied, or -1.
static Ref CachedReference(const Ref* copy, const int64_t* keys, int size, long reference, int* matched,
                           int* found) {
  *matched = -1;
  for (int i = 0; i < size; i++) {
    if (keys[i] != reference) continue;
    Ref cached = copy[i];
    if (cached != NILREF) {
      *found = i;
      return cached;
    }
    *matched = i;
  }
  return NILREF;
}

Ref TStoreWrapper::ReferenceToMap(long reference) {
  int slot = -1;
  return ReferenceToCachedMap(reference, &slot);
}

Ref TStoreWrapper::ReferenceToCachedMap(long reference, int* slot) {
  int matched = -1;
  SyncCacheCopies();
  const int last = fLastMapSlot;
  if (fMapCacheKeys[last] == reference && fMapCopy[last] != NILREF) {
    *slot = last;
    return fMapCopy[last];
  }
  for (int i = 0; i < kMapCacheSize; i++) {
    if (fMapCacheKeys[i] != reference) continue;
    Ref cached = fMapCopy[i];
    if (cached != NILREF) {
      *slot = i;
      fLastMapSlot = i;
      return cached;
    }
    matched = i;
  }
  RefVar tags(MapOfWrittenTags(reference));
  if (ISNIL(tags.Get())) {
    std::vector<std::string> names = MapEntryNames(ReadEntry(fMapTable.get(), reference));
    tags = MakeArray(long(names.size()));
    for (size_t i = 0; i < names.size(); i++) {
      RefVar symbol(Intern(names[i].c_str()));
      SetArraySlotRef(tags, long(i), symbol);
    }
  }
  RefVar map(AllocateMapWithTags(NILREF, tags));
  *slot = matched >= 0 ? matched : fNextMapSlot;
  Remember(fMapCache, fMapCopy, fMapCacheKeys, kMapCacheSize, &fNextMapSlot, matched, reference, map);
  for (int i = 0; i < kMapCacheSize; i++)
    if (fMapCacheKeys[i] == reference) SetCacheSlot(fEntryMapCache, fEntryMapCopy, i, NILREF);
  return map;
}

Ref TStoreWrapper::ReferenceToEntryMap(long reference) {
  // The slot holding the map is the first whose key is the reference and whose map is not gone: the
  // one the map was found in or kept in.
  int slot = -1;
  RefVar map(ReferenceToCachedMap(reference, &slot));
  if (slot < 0) return NILREF;
  SyncCacheCopies();
  Ref cached = fEntryMapCopy[slot];
  if (cached == TRUEREF) return NILREF;
  if (cached != NILREF) return cached;
  if (FindOffset(map.Get(), RSSYM_uniqueid) >= 0 || FindOffset(map.Get(), RSSYM_modtime) >= 0) {
    SetCacheSlot(fEntryMapCache, fEntryMapCopy, slot, TRUEREF);
    return NILREF;
  }
  RefVar tags(MakeArray(2));
  SetArraySlotRef(tags, 0, RefVar(RSSYM_uniqueid));
  SetArraySlotRef(tags, 1, RefVar(RSSYM_modtime));
  // As a slot added to a frame of an empty map, the two tags then stand alone.
  RefVar supermap(ComputeMapSize(map) > 0 ? map.Get() : NILREF);
  RefVar entryMap(AllocateMapWithTags(supermap, tags));
  SetCacheSlot(fEntryMapCache, fEntryMapCopy, slot, entryMap.Get());
  return entryMap;
}

long TStoreWrapper::SymbolToReference(const RefVar& symbol) {
  const char* name = SymbolName(symbol);
  return fSymbolTable->Insert(SymbolHash(symbol), name, long(std::strlen(name)));
}

Ref TStoreWrapper::ReferenceToSymbol(long reference) {
  SyncCacheCopies();
  // An entry's classes are a few symbols in turn: the last two slots found are looked at first.
  for (const int last : fLastSymbolSlots)
    if (fSymbolCacheKeys[last] == reference && fSymbolCopy[last] != NILREF) return fSymbolCopy[last];
  int matched = -1;
  int found = 0;
  Ref cached = CachedReference(fSymbolCopy, fSymbolCacheKeys, kSymbolCacheSize, reference, &matched, &found);
  if (cached != NILREF) {
    fLastSymbolSlots[1] = fLastSymbolSlots[0];
    fLastSymbolSlots[0] = found;
    return cached;
  }
  std::string name = ReadEntry(fSymbolTable.get(), reference);
  if (name.find('\0') != std::string::npos) ThrowOSErr(kStoreErrDamaged);
  RefVar symbol(Intern(name.c_str()));
  Remember(fSymbolCache, fSymbolCopy, fSymbolCacheKeys, kSymbolCacheSize, &fNextSymbolSlot, matched,
           reference, symbol);
  return symbol;
}

void TStoreWrapper::StartCopyMaps_Symbols() {
  fCopyTable = std::make_unique<StoreCopyTable>();
  for (auto& row : fCopyTable->maps)
    row = {-1, 0, 0};
  for (auto& row : fCopyTable->symbols)
    row = {-1, 0};
  fCopyTable->nextSymbolRow = 0;
}

void TStoreWrapper::EndCopyMaps_Symbols() {
  fCopyTable.reset();
}

long TStoreWrapper::CopyMap(long sourceReference, TStoreWrapper* source, long* count) {
  StoreCopyTable::MapRow* freeRow = nullptr;
  if (fCopyTable) {
    for (auto& row : fCopyTable->maps) {
      if (row.source == -1) {
        freeRow = &row;
        break;
      }
      if (row.source == sourceReference) {
        *count = row.count;
        return row.target;
      }
    }
  }
  std::string entry = ReadEntry(source->MapTable(), sourceReference);
  std::vector<std::string> names = MapEntryNames(entry);
  uint64_t h = 0;
  for (size_t i = 0; i < names.size(); i++)
    h = NextMapHash(h, SymbolHashFunction(names[i].c_str()), long(i));
  long target = fMapTable->Insert(h, entry.data(), long(entry.size()));
  *count = long(names.size());
  if (freeRow != nullptr) *freeRow = {sourceReference, target, *count};
  return target;
}

long TStoreWrapper::CopySymbol(long sourceReference, TStoreWrapper* source) {
  if (fCopyTable) {
    for (const auto& row : fCopyTable->symbols) {
      if (row.source == -1) break;
      if (row.source == sourceReference) return row.target;
    }
  }
  RefVar symbol(source->ReferenceToSymbol(sourceReference));
  long target = SymbolToReference(symbol);
  if (fCopyTable) {
    fCopyTable->symbols[fCopyTable->nextSymbolRow] = {sourceReference, target};
    fCopyTable->nextSymbolRow = (fCopyTable->nextSymbolRow + 1) % kCopySymbolRows;
  }
  return target;
}

// The store wrapper: what every object written to one store shares. It keeps the store's frame-map
// and symbol hash tables (so that slot names and symbol names are written once per store and named by
// 3-byte references), small caches that turn references back into heap maps and symbols, the store's
// root record, and the dirty state that brackets a series of changes in one store transaction. Store
// errors are thrown as "evt.ex.fr.store"; a damaged map or symbol entry throws -48005.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/RefHandles.h"
#include "stores/StoreHashTable.h"
#include "stores/index/NodeCache.h"

// The store's tracker of ephemeral large objects, implemented by the soup layer and installed once the
// store holds large objects.
class TEphemeralTracker {
 public:
  virtual ~TEphemeralTracker() = default;
  virtual void LockEphemerals() = 0;
  virtual void FlushEphemerals() = 0;
  virtual void AbortEphemerals() = 0;
  virtual long PendingCount() = 0;
  virtual void DeletePendingEphemerals() = 0;
};

// The store's root record, in host order. On the store, in the root object, big-endian words:
//
//   +0   'QUAV'
//   +4   version (4)
//   +8   map table object id
//   +12  symbol table object id
//   +16  root frame object id
//   +20  password record object id: only when the object is at least 24 bytes long
struct StoreRootData {
  uint32_t signature;
  uint32_t version;
  uint32_t mapTable;
  uint32_t symbolTable;
  uint32_t rootFrame;
  uint32_t password;
};
constexpr uint32_t kStoreRootSignature = 0x51554156;  // 'QUAV'
constexpr long kStoreRootShortSize = 20;
constexpr long kStoreRootLongSize = 24;

// Object id 0 means the store's root object; size may be null. Never throws: answers the store's
// error, or 0 with *size below 20 (the record untouched) when the object is too short.
long ReadStoreRootData(TStore* store, unsigned long objectId, StoreRootData* data, long* size);
// Replaces the object with the first five words (20 bytes).
void WriteStoreRootData(TStore* store, unsigned long objectId, const StoreRootData* data);

constexpr int kMapCacheSize = 8;
constexpr int kSymbolCacheSize = 16;
constexpr int kCopyMapRows = 16;
constexpr int kCopySymbolRows = 32;

// The translation of map and symbol references during one copy between stores.
struct StoreCopyTable {
  struct MapRow {
    long source;
    long target;
    long count;
  };
  struct SymbolRow {
    long source;
    long target;
  };
  MapRow maps[kCopyMapRows];
  int nextSymbolRow;
  SymbolRow symbols[kCopySymbolRows];
};

class TStoreWrapper {
 public:
  explicit TStoreWrapper(TStore* store);
  ~TStoreWrapper();
  TStoreWrapper(const TStoreWrapper&) = delete;
  TStoreWrapper& operator=(const TStoreWrapper&) = delete;

  TStore* Store() const { return fStore; }
  // Installs the tables (owned from now on).
  void SetMapTable(TStoreHashTable* table) {
    fMapTable.reset(table);
    fWrittenMap.valid = false;
    ForgetWrittenTags();
  }
  void SetSymbolTable(TStoreHashTable* table) {
    fSymbolTable.reset(table);
    ForgetWrittenTags();
  }
  TStoreHashTable* MapTable() const { return fMapTable.get(); }
  TStoreHashTable* SymbolTable() const { return fSymbolTable.get(); }
  void SetEphemeralTracker(TEphemeralTracker* tracker) { fTracker.reset(tracker); }
  TEphemeralTracker* EphemeralTracker() const { return fTracker.get(); }
  bool IsDirty() const { return fDirty; }
  // The node cache shared by the store's index B-trees.
  TNodeCache* NodeCache() { return &fNodeCache; }

  long LockStore();
  long UnlockStore();
  long Dirty();
  long SparklingClean();
  // Aborts the store's transaction (emptying the node cache first), re-reads both tables and empties both
  // reference caches, so that no reference reused later yields a map or symbol of the aborted transaction.
  long Abort();
  // After a full collection of the object heap.
  long GetStoreSizes(long* total, long* used);

  // The map reference of the frame's stored slot names; *count receives their number and
  // *slotIndexes a new array (released by the caller with delete[]) of the frame slot of each.
  long FrameToMapReference(const RefVar& frame, unsigned char topLevel, long* count, long** slotIndexes);
  // The same, the frame slot of each stored name appended to *slotIndexes (the writer keeps one vector
  // for all the frames it has open).
  long FrameToMapReference(const RefVar& frame, unsigned char topLevel, std::vector<long>* slotIndexes);
  // The worker: *count comes in as the number of tags and goes out as the number stored; out receives
  // the slot indexes followed by the entry bytes.
  long AddMap(SortedMapTag* tags, unsigned char topLevel, long* count, long* out);
  Ref ReferenceToMap(long reference);
  // The map of a soup entry read from the store: the stored map with `_uniqueID` and `_modTime` after
  // its tags, shared by every entry read through the same reference, as adding the two slots one by
  // one would lay them out. NIL when the stored map already holds one of them.
  Ref ReferenceToEntryMap(long reference);
  long SymbolToReference(const RefVar& symbol);
  Ref ReferenceToSymbol(long reference);

  void StartCopyMaps_Symbols();
  void EndCopyMaps_Symbols();
  long CopyMap(long sourceReference, TStoreWrapper* source, long* count);
  long CopySymbol(long sourceReference, TStoreWrapper* source);

 private:
  // ReferenceToMap, also answering the map cache slot that holds the map.
  Ref ReferenceToCachedMap(long reference, int* slot);
  void EmptyCaches();
  // The caches' slots are read through host-side copies, taken again from the arrays after each
  // collection (which may move what they hold); every write goes to an array and its copy. Inline:
  // each symbol and map reference read asks, and between collections the copies hold.
  void SyncCacheCopies() {
    if (fCopiesGeneration != gHeapGeneration) TakeCacheCopies();
  }
  void TakeCacheCopies();
  void SetCacheSlot(const RefVar& cache, Ref* copy, int slot, Ref value);
  void Remember(const RefVar& cache, Ref* copy, int64_t* keys, int size, int* next, int matched,
                long reference, const RefVar& value);

  std::unique_ptr<TStoreHashTable> fMapTable;
  std::unique_ptr<TStoreHashTable> fSymbolTable;
  RefVar fMapCache;
  // Beside each map of fMapCache, its entry map (NIL until made, TRUE when there is none).
  RefVar fEntryMapCache;
  int64_t fMapCacheKeys[kMapCacheSize];
  int fNextMapSlot = 0;
  RefVar fSymbolCache;
  int64_t fSymbolCacheKeys[kSymbolCacheSize];
  // The tags last given to `AddMap` and its answer, so that entry after entry of one form writes its
  // map's names and looks them up once. Good while the heap generation is the same (the tags are the
  // symbols' `Ref`s) and the map table was not aborted or replaced.
  static constexpr long kWrittenMapTags = 16;
  struct SWrittenMap {
    bool valid = false;
    unsigned long generation = 0;
    unsigned char topLevel = 0;
    long count = 0;
    long kept = 0;
    long reference = 0;
    SortedMapTag tags[kWrittenMapTags];
    long out[kWrittenMapTags];
  } fWrittenMap;
  // The tags of the last frame sorted without the two lookups (every tag a plain symbol of neither
  // name's hash), as gathered and as sorted, so that entry after entry of one form is sorted once. The
  // order depends only on the tags, so it holds while the heap generation is the same.
  struct SSortedTags {
    bool valid = false;
    unsigned long generation = 0;
    long count = 0;
    SortedMapTag gathered[kWrittenMapTags];
    SortedMapTag sorted[kWrittenMapTags];
  } fSortedTags;
  // The tags of the maps last given to the map table as new entries or found there (the names of each
  // in its entry's order), good while the heap generation is the same: the first read of such a
  // reference makes its map from them where each still interns as itself, as the names read back would,
  // instead of reading the entry and interning its names.
  static constexpr int kWrittenTagsKept = 4;
  struct SWrittenTags {
    long reference = -1;
    unsigned long generation = 0;
    long count = 0;
    Ref tags[kWrittenMapTags];
  } fWrittenTags[kWrittenTagsKept];
  int fNextWrittenTags = 0;
  void ForgetWrittenTags();
  // The tags array for the reference's map from the noted tags, or NIL to read the entry. Out of line:
  // the cache's hits stay short.
  [[gnu::noinline, gnu::cold]] Ref MapOfWrittenTags(long reference);
  unsigned long fCopiesGeneration = ~0UL;  // the heap generation the copies below were taken in
  Ref fMapCopy[kMapCacheSize];
  Ref fEntryMapCopy[kMapCacheSize];
  Ref fSymbolCopy[kSymbolCacheSize];
  std::unique_ptr<StoreCopyTable> fCopyTable;
  int fNextSymbolSlot = 0;
  // Where the caches last found references (the symbol cache's last two), looked at before the
  // search. A reference is held by at most one slot whose object is there (a slot is filled only when
  // no other slot holds one for it), so the slot found is the one the search finds.
  int fLastSymbolSlots[2] = {0, 0};
  int fLastMapSlot = 0;
  TStore* fStore;
  bool fDirty = false;
  std::unique_ptr<TEphemeralTracker> fTracker;
  TNodeCache fNodeCache;
};

// Copying entries and indexes between soups.
#include "soups/CopyEntries.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "base/Exceptions.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "soups/Entries.h"
#include "soups/IndexDescriptions.h"
#include "soups/PlainSoups.h"
#include "soups/SoupErrors.h"
#include "soups/SoupIndexing.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "stores/PermObjects.h"
#include "stores/Store.h"
#include "stores/StoreErrors.h"
#include "stores/StoreWrapper.h"
#include "stores/index/SoupIndex.h"

// Fills one plain soup from another by one of two routes, both run through
// `InDestinationTransaction`. `PlainSoupCopyEntriesWithCallBack` checks the soups and picks the
// route. The fast route walks the source's unique-id index, copies each store object and records a
// pair of old and new ids. It then sorts those pairs and uses them to translate the ids in each
// index. The slow route loads, stores and indexes one frame at a time. Both share one progress
// scheme: a callback, an interval in clock units where 0 means silence, and the time of the last
// call.
TTime (*gCopyProgressClock)() = GetGlobalTime;

namespace {

// The index copy looks at the clock only once per this many keys after a call.
constexpr long kKeysPerCallBackCheck = 100;

// The mask keeps the low 32 bits, so where long is wider an id with its top bit set stays a
// positive number: -2 becomes 0xFFFFFFFE.
unsigned long IdOf(const SKey& key) {
  return static_cast<unsigned long>(static_cast<long>(key)) & 0xFFFFFFFFUL;
}

// A missing or non-integer sort id counts as 0, so a description without one matches a description
// that says 0.
long SortIdNumber(const RefVar& description) {
  Ref id = GetSlot(description, RSSYMsortid);
  return ISINT(id) ? static_cast<long>(RINT(id)) : 0;
}

// Two lists match when both are absent, or when they hold the same tags at the same positions. The
// same tags in another order do not match, because a tag's number would then differ between the
// soups.
bool SameTagLists(Ref a, Ref b) {
  if (!IsArray(a) || !IsArray(b)) return IsArray(a) == IsArray(b);
  long count = Length(a);
  if (Length(b) != count) return false;
  for (long k = 0; k < count; ++k) {
    if (!EQRef(GetArraySlotRef(a, k), GetArraySlotRef(b, k))) return false;
  }
  return true;
}

// Whether keys of one index can go into the other unchanged: the same key and data kinds, order and
// sort table, and for the tags index the same tag numbers.
bool SameKeys(const RefVar& source, const RefVar& destination) {
  IndexInfo a;
  IndexInfo b;
  // A description that cannot be parsed counts as different rather than failing the copy, which
  // sends the caller to the slow route.
  TExceptionHandler handler;
  if (handler.Run([&] {
        IndexDescToIndexInfo(source, &a);
        IndexDescToIndexInfo(destination, &b);
      }) != nullptr) {
    return false;
  }
  if (a.keyType != b.keyType || a.dataType != b.dataType || a.duplicates != b.duplicates ||
      a.subKeyTypes != b.subKeyTypes || a.subKeyOrder != b.subKeyOrder || a.descending != b.descending)
    return false;
  if (SortIdNumber(source) != SortIdNumber(destination)) return false;
  if (IsSymbolNamed(GetSlot(source, RSSYMtype), "tags"))
    return SameTagLists(GetSlot(source, RSSYMtags), GetSlot(destination, RSSYMtags));
  return true;
}

// What a copy changes in memory of the destination, to be put back when the store aborts.
struct SDestinationState {
  explicit SDestinationState(const RefVar& destination)
      : soup(destination),
        persistent(GetSlot(destination, RSSYM_proto)),
        nextUid(GetSlot(destination, RSSYMindexnextuid)),
        lastUid(GetSlot(persistent, RSSYMlastuid)),
        flags(GetSlot(persistent, RSSYMflags)) {}
  // Aborting the store does not undo slots changed in memory, so these are put back by hand from
  // the values read before the lock was taken.
  void Restore() {
    SetSlot(soup, RSSYMindexnextuid, nextUid);
    SetSlot(persistent, RSSYMlastuid, lastUid);
    SetSlot(persistent, RSSYMflags, flags);
  }
  RefVar soup;
  // Must stay declared before `lastUid` and `flags`: members are initialised in declaration order,
  // and those two are read through it.
  RefVar persistent;
  RefVar nextUid;
  RefVar lastUid;
  RefVar flags;
};

// Runs body under the destination store's lock; a failure aborts the store, makes the destination's
// index objects forget their nodes, puts its frames back and is passed on.
template <typename Body>
void InDestinationTransaction(const RefVar& destination, Body&& body, void (*cleanUp)(void*) = nullptr,
                              void* refCon = nullptr) {
  TStoreWrapper* wrapper = GetSoupStoreWrapper(destination);
  SDestinationState state(destination);
  // Taken outside the handler: if the lock fails, nothing has been changed yet and there is
  // nothing to abort.
  ThrowIfError(wrapper->LockStore());
  TExceptionHandler handler;
  if (handler.Run(body) != nullptr) {
    // The clean-up runs first, while the transaction is still open. The store is aborted next, and
    // only then are the index objects and frames in memory brought back in line with it.
    if (cleanUp != nullptr) cleanUp(refCon);
    wrapper->Abort();
    AbortSoupIndexes(destination);
    state.Restore();
    handler.PassOn();
  }
  ThrowIfError(wrapper->UnlockStore());
}

// One instance serves a whole fast copy. `lastCall` points to a time owned by the caller, so the
// interval runs on from the entries into the indexes instead of starting again.
struct SProgress {
  RefVar callback;
  unsigned long units = 0;
  TTime* lastCall = nullptr;
};

struct SEntryCopy {
  PSSIDMapping* table;
  long capacity;
  long count;
  TStoreWrapper* source;
  TStoreWrapper* destination;
  SProgress* progress;
};

long CopyEntriesStopFn(const SKey& key, const SKey& data, void* refCon) {
  auto* copy = static_cast<SEntryCopy*>(refCon);
  // Keeps the walk from writing past the table, whose size was fixed by a count made before the
  // transaction began. A nonzero answer ends the search.
  if (copy->count >= copy->capacity) return 1;
  PSSIDMapping& pair = copy->table[copy->count];
  pair.sourceId = IdOf(data);
  pair.destinationId = CopyPermObject(pair.sourceId, copy->source, copy->destination);
  ++copy->count;
  SProgress* progress = copy->progress;
  if (progress->units != 0) CallBackIfDue(progress->callback, progress->units, progress->lastCall);
  return 0;
}

struct SIndexCopy {
  const PSSIDMapping* table;
  long count;
  TSoupIndex* destination;
  bool isTags;
  SProgress* progress;
  long countdown;
};

long CopyIndexStopFn(const SKey& key, const SKey& data, void* refCon) {
  auto* copy = static_cast<SIndexCopy*>(refCon);
  // The tags index has the entry id as its key and the tags as data; the other indexes have the id
  // as data. The id is therefore looked up on one side and replaced on that same side below.
  PSSIDMapping sought{IdOf(copy->isTags ? key : data), 0};
  const PSSIDMapping* end = copy->table + copy->count;
  // The binary search relies on the table being sorted by source id. With pairs (5, 12) and (9,
  // 13), an id of 9 finds the second pair and is written as 13.
  const PSSIDMapping* pair = std::lower_bound(
      copy->table, end, sought,
      [](const PSSIDMapping& a, const PSSIDMapping& b) { return ComparePSSIDMapping(a, b) < 0; });
  // Every key of a sound index belongs to an entry the unique-id index holds.
  if (pair == end || pair->sourceId != sought.sourceId) ThrowOSErr(kSoupErrBadIndexDesc);
  SKey id;
  id = static_cast<long>(pair->destinationId);
  CheckIndexResult(copy->isTags ? copy->destination->AddInTransaction(id, data)
                                : copy->destination->AddInTransaction(key, id));
  SProgress* progress = copy->progress;
  if (progress->units != 0) {
    --copy->countdown;
    // The countdown restarts only after a callback was made. The first 99 keys skip the clock and
    // key 100 reads it; if no call is due, key 101 and those after it read it too until one is.
    if (copy->countdown <= 0 && CallBackIfDue(progress->callback, progress->units, progress->lastCall))
      copy->countdown = kKeysPerCallBackCheck;
  }
  return 0;
}

void CopyEntriesFast(const RefVar& source, const RefVar& destination, PSSIDMapping* table, long capacity,
                     SProgress* progress) {
  TStoreWrapper* sourceWrapper = GetSoupStoreWrapper(source);
  TStoreWrapper* destinationWrapper = GetSoupStoreWrapper(destination);
  RefVar sourcePersistent(SoupPersistent(source));
  RefVar destinationPersistent(SoupPersistent(destination));
  bool copyingMaps = false;
  // Captures nothing, so that it can be passed as the plain function pointer `cleanUp`; its state
  // comes through `refCon`. Clearing the flag means the map copying is ended once, whether the
  // body finishes or fails, and not at all if it never started.
  auto endCopyingMaps = [](void* refCon) {
    auto* state = static_cast<std::pair<TStoreWrapper*, bool*>*>(refCon);
    if (*state->second) state->first->EndCopyMaps_Symbols();
    *state->second = false;
  };
  std::pair<TStoreWrapper*, bool*> mapsState(destinationWrapper, &copyingMaps);
  InDestinationTransaction(
      destination,
      [&] {
        destinationWrapper->StartCopyMaps_Symbols();
        copyingMaps = true;
        // The interval is counted from here, so the first callback comes after a full interval and
        // not at once.
        if (progress->units != 0) *progress->lastCall = gCopyProgressClock();
        SEntryCopy copy{table, capacity, 0, sourceWrapper, destinationWrapper, progress};
        TSoupIndex* uniqueIds = GetSoupIndexObject(source, 0);
        if (uniqueIds == nullptr) ThrowOSErr(kSoupErrNoIndex);
        long result = uniqueIds->Search(true, nullptr, nullptr, CopyEntriesStopFn, &copy, nullptr, nullptr);
        if (result < 0) ThrowOSErr(result);
        endCopyingMaps(&mapsState);
        // The walk delivers entries in the order of the unique-id index, not by object id, so the
        // pairs need sorting before `CopySoupIndexes` can search them.
        std::sort(table, table + copy.count,
                  [](const PSSIDMapping& a, const PSSIDMapping& b) { return ComparePSSIDMapping(a, b) < 0; });
        CopySoupIndexes(source, destination, table, copy.count, progress->callback, progress->units,
                        progress->lastCall);
        // The objects were copied unchanged and keep their unique ids, so the destination must go
        // on numbering where the source stands. If the source's next id is 43, the destination's
        // becomes 43 as well.
        SetSlot(destinationPersistent, RSSYMlastuid, RefVar(GetSlot(sourcePersistent, RSSYMlastuid)));
        SoupChanged(destinationPersistent, false);
        WriteFaultBlock(destinationPersistent);
        SetSlot(destination, RSSYMindexnextuid, RefVar(GetSlot(source, RSSYMindexnextuid)));
      },
      endCopyingMaps, &mapsState);
}

// The number of entries: the records of the unique-id index.
long CountEntries(const RefVar& soup) {
  long count = 0;
  EachSoupEntryId(soup, [&](unsigned long) { ++count; });
  return count;
}

}  // namespace

// Compares instead of subtracting, since an unsigned difference cannot be negative: for ids 1 and
// 0xFFFFFFFF the answer is -1.
int ComparePSSIDMapping(const PSSIDMapping& a, const PSSIDMapping& b) {
  if (a.sourceId < b.sourceId) return -1;
  return a.sourceId > b.sourceId ? 1 : 0;
}

// An interval of 0 would be due every time, so callers test for 0 before calling.
bool CallBackIfDue(const RefVar& callback, unsigned long intervalUnits, TTime* lastCall) {
  TTime now = gCopyProgressClock();
  uint64_t elapsed = static_cast<uint64_t>(now.Value()) - static_cast<uint64_t>(lastCall->Value());
  // With an interval of 500 and a last call at 1000, a clock at 1499 answers false and one at 1500
  // runs the callback.
  if (elapsed < intervalUnits) return false;
  RefVar noArguments(MakeArrayOfClassArray(0));
  DoBlock(callback, noArguments);
  *lastCall = gCopyProgressClock();
  return true;
}

bool CompareSoupIndexes(const RefVar& sourcePersistent, const RefVar& destinationPersistent) {
  RefVar sourceIndexes(GetSlot(sourcePersistent, RSSYMindexes));
  RefVar destinationIndexes(GetSlot(destinationPersistent, RSSYMindexes));
  if (!IsArray(sourceIndexes) || !IsArray(destinationIndexes)) return false;
  long count = Length(sourceIndexes);
  if (Length(destinationIndexes) != count) return false;
  for (long k = 0; k < count; ++k) {
    RefVar description(GetArraySlotRef(sourceIndexes.Get(), k));
    if (!IsFrame(description)) return false;
    RefVar path(GetSlot(description, RSSYMpath));
    // Indexes are matched by path, so the two soups may list them in different orders.
    RefVar other(IndexPathToIndexDesc(destinationPersistent, path, nullptr));
    if (ISNIL(other.Get()) || !SameKeys(description, other)) return false;
  }
  return true;
}

// Must run inside a transaction on the destination store, because keys go in through
// `AddInTransaction`. The table is only read and stays the caller's.
void CopySoupIndexes(const RefVar& source, const RefVar& destination, const PSSIDMapping* table, long count,
                     const RefVar& callback, unsigned long intervalUnits, TTime* lastCall) {
  SProgress progress{RefVar(intervalUnits != 0 ? callback.Get() : NILREF), intervalUnits, lastCall};
  RefVar sourcePersistent(SoupPersistent(source));
  RefVar destinationPersistent(SoupPersistent(destination));
  RefVar indexes(GetSlot(sourcePersistent, RSSYMindexes));
  for (long k = 0; k < Length(indexes); ++k) {
    RefVar description(GetArraySlotRef(indexes.Get(), k));
    TSoupIndex* from = IndexObjectOf(source, description.Get());
    RefVar path(GetSlot(description, RSSYMpath));
    RefVar other(IndexPathToIndexDesc(destinationPersistent, path, nullptr));
    TSoupIndex* to = ISNIL(other.Get()) ? nullptr : IndexObjectOf(destination, other.Get());
    if (from == nullptr || to == nullptr) ThrowOSErr(kSoupErrNoIndex);
    // Each index gets a fresh countdown, so an index with fewer than 100 keys never looks at the
    // clock.
    SIndexCopy copy{table,     count,
                    to,        IsSymbolNamed(GetSlot(description, RSSYMtype), "tags"),
                    &progress, kKeysPerCallBackCheck};
    long result = from->Search(true, nullptr, nullptr, CopyIndexStopFn, &copy, nullptr, nullptr);
    if (result < 0) ThrowOSErr(result);
    if (to->NodeCache() != nullptr) to->NodeCache()->Commit(to);
  }
}

// Needs neither an empty destination nor matching indexes, since `AlterIndexes` works out the keys
// from each frame for the destination's own indexes.
void SlowCopyEntries(const RefVar& source, const RefVar& destination, const RefVar& callback,
                     unsigned long intervalUnits) {
  TStoreWrapper* sourceWrapper = GetSoupStoreWrapper(source);
  TStoreWrapper* destinationWrapper = GetSoupStoreWrapper(destination);
  TTime lastCall;
  if (intervalUnits != 0) lastCall = gCopyProgressClock();
  InDestinationTransaction(destination, [&] {
    long highest = 0;
    EachSoupEntryId(source, [&](unsigned long id) {
      RefVar frame(LoadPermObject(sourceWrapper, id, nullptr));
      // An entry without an integer unique id throws here, which undoes the entries already
      // copied.
      long uniqueId = IntegerOrThrow(RefVar(GetSlot(frame, RSSYM_uniqueid)));
      highest = std::max(highest, uniqueId);
      unsigned long newId = static_cast<unsigned long>(-1);
      StorePermObject(frame, destinationWrapper, newId, nullptr, nullptr);
      // Files the frame under `newId`, so the object has to be stored first.
      AlterIndexes(true, destination, frame, newId);
      if (intervalUnits != 0) CallBackIfDue(callback, intervalUnits, &lastCall);
    });
    RefVar next(GetSlot(destination, RSSYMindexnextuid));
    // Keeps later entries from reusing a copied unique id. With a highest copied id of 9, a next
    // id of 5 becomes 10, while a next id of 20 stays and the persistent frame is not rewritten.
    if (IntegerOrThrow(next) <= highest) {
      RefVar persistent(SoupPersistent(destination));
      SetSlot(destination, RSSYMindexnextuid, MAKEINT(highest + 1));
      SetSlot(persistent, RSSYMlastuid, NILREF);
      SoupChanged(persistent, false);
      WriteFaultBlock(persistent);
    }
  });
}

Ref PlainSoupCopyEntries(const RefVar& source, const RefVar& destination) {
  RefVar nil(NILREF);
  return PlainSoupCopyEntriesWithCallBack(source, destination, nil, nil);
}

Ref PlainSoupCopyEntriesWithCallBack(const RefVar& source, const RefVar& destination, const RefVar& callback,
                                     const RefVar& interval) {
  // A union soup has no persistent frame of its own: it is named as what it is before soups without
  // one are refused.
  RefVar soupList(Intern("soupList"));
  if (IsFrame(destination) && FrameHasSlotRef(destination.Get(), soupList.Get()))
    ThrowOSErr(kSoupErrCopyIntoUnion);
  RefVar sourcePersistent(IsFrame(source) ? GetSlot(source, RSSYM_proto) : NILREF);
  RefVar destinationPersistent(IsFrame(destination) ? GetSlot(destination, RSSYM_proto) : NILREF);
  // Anything that is not a frame was turned into nil above, so it is refused here with the same
  // error as a soup without a persistent frame.
  if (!IsFrame(sourcePersistent) || !IsFrame(destinationPersistent)) ThrowOSErr(kSoupErrInvalidSoup);
  CheckWriteProtect(GetSoupStoreWrapper(destination)->Store());
  unsigned long units = 0;
  // The interval is read only when there is a callback, so it may be nil otherwise. Milliseconds
  // are converted to clock units here, as `CallBackIfDue` compares raw clock values.
  if (NOTNIL(callback.Get())) {
    long milliseconds = IntegerOrThrow(interval);
    units =
        static_cast<unsigned long>(TTime(static_cast<unsigned long>(milliseconds), kMilliseconds).Value());
  }
  RefVar nextUid(GetSlot(destination, RSSYMindexnextuid));
  // The fast route needs a next unique id of exactly 0, because it overwrites the destination's
  // numbering with the source's. A soup whose entries were all deleted but whose next id has moved
  // on takes the slow route.
  bool fast = ISINT(nextUid.Get()) && RINT(nextUid.Get()) == 0 &&
              CompareSoupIndexes(sourcePersistent, destinationPersistent);
  // The table holds one pair per entry; a soup given unique ids of its own can hold more entries than
  // its next unique id says.
  long capacity = fast ? CountEntries(source) : 0;
  std::unique_ptr<PSSIDMapping[]> table;
  // Too little memory for the table is not an error: the null pointer leads to the slow route,
  // which needs no table. An empty source still gets one element, so null can only mean a failed
  // allocation.
  if (fast) table.reset(new (std::nothrow) PSSIDMapping[static_cast<size_t>(capacity > 0 ? capacity : 1)]);
  if (!fast || table == nullptr) {
    SlowCopyEntries(source, destination, callback, units);
    return NILREF;
  }
  TTime lastCall;
  SProgress progress{RefVar(callback), units, &lastCall};
  CopyEntriesFast(source, destination, table.get(), capacity, &progress);
  return NILREF;
}

// Sort tables kept on stores.
#include "soups/StoreSortTables.h"

#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "objects/SortTables.h"
#include "soups/Entries.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "stores/Store.h"
#include "stores/StoreWrapper.h"

namespace {

// A triple of `sortTables`: {id, users, object id}.
constexpr long kTripleId = 0;
// Counts users on this store alone; raising or lowering it between 1 and higher values leaves the
// registry's own count untouched.
constexpr long kTripleUsers = 1;
constexpr long kTripleObject = 2;
constexpr long kBuiltInTableId = 1;

// The wrapper itself is not needed here: the call stands first so that a dead store frame throws
// before its root frame is read.
Ref RootFrame(const RefVar& storeFrame) {
  GetStoreWrapper(storeFrame);
  return GetSlot(storeFrame, RSSYM_proto);
}

long IntegerOr(Ref value, long otherwise) {
  return ISINT(value) ? static_cast<long>(RINT(value)) : otherwise;
}

// The position of the id's triple in the array, or -1; malformed triples are passed over.
long FindTriple(const RefVar& tables, long id) {
  // The slot holds no array while the store keeps no tables, which reads as "not found" rather
  // than as an error.
  if (!IsArray(tables)) return -1;
  long count = Length(tables);
  for (long k = 0; k < count; ++k) {
    Ref triple = GetArraySlotRef(tables.Get(), k);
    if (!IsArray(triple) || Length(triple) < 3) continue;
    if (IntegerOr(GetArraySlotRef(triple, kTripleId), 0) == id) return k;
  }
  return -1;
}

// Calls f(id, objectId) for each well-formed triple, in order.
template <typename Visit>
void EachTriple(const RefVar& root, Visit visit) {
  RefVar tables(GetSlot(root, RSSYMsorttables));
  if (!IsArray(tables)) return;
  for (long k = 0; k < Length(tables); ++k) {
    Ref triple = GetArraySlotRef(tables.Get(), k);
    if (!IsArray(triple) || Length(triple) < 3) continue;
    long id = IntegerOr(GetArraySlotRef(triple, kTripleId), 0);
    long objectId = IntegerOr(GetArraySlotRef(triple, kTripleObject), 0);
    // An object id of 0 is still passed on, since the built-in table's triple carries one; only a
    // zero or non-integer table id is skipped.
    if (id != 0) visit(id, objectId);
  }
}

}  // namespace

const TSortingTable* StoreGetDirSortTable(const RefVar& storeFrame) {
  RefVar root(RootFrame(storeFrame));
  Ref id = GetSlot(root, RSSYMdirsortid);
  // Without an integer id there is no table to look up, and `InitNameIndex` hands the null on to
  // the name index.
  if (!ISINT(id)) return nullptr;
  return gSortTables.GetSortTable(static_cast<long>(RINT(id)), nullptr);
}

bool StoreSaveSortTable(const RefVar& storeFrame, long id) {
  if (id == 0) return false;
  size_t size = 0;
  const TSortingTable* table = gSortTables.GetSortTable(id, &size);
  if (table == nullptr) ThrowOSErr(kSoupErrUnknownSortTable);
  RefVar root(RootFrame(storeFrame));
  RefVar tables(GetSlot(root, RSSYMsorttables));
  if (!IsArray(tables)) {
    tables = MakeArrayOfClassArray(0);
    SetSlot(root, RSSYMsorttables, tables);
  }
  long found = FindTriple(tables, id);
  CheckWriteProtect(storeFrame);
  bool isNew = found < 0;
  // A table already on the store only gains a user: {5, 1, 77} becomes {5, 2, 77}, with no second
  // object and no further registry use.
  if (!isNew) {
    RefVar triple(GetArraySlotRef(tables.Get(), found));
    long users = IntegerOr(GetArraySlotRef(triple.Get(), kTripleUsers), 0);
    SetArraySlotRef(triple.Get(), kTripleUsers, MAKEINT(users + 1));
  } else {
    unsigned long objectId = 0;
    if (id != kBuiltInTableId) {
      // The object is made before the triple because the triple records its id; an error thrown
      // here leaves both the array's triples and the registry's count as they were.
      long error = StoreFromWrapper(storeFrame)
                       ->NewObject(const_cast<char*>(reinterpret_cast<const char*>(table)),
                                   static_cast<long>(size), &objectId);
      if (error != 0) ThrowOSErr(error);
    }
    RefVar triple(MakeArrayOfClassArray(3));
    SetArraySlotRef(triple.Get(), kTripleId, MAKEINT(id));
    SetArraySlotRef(triple.Get(), kTripleUsers, MAKEINT(1));
    SetArraySlotRef(triple.Get(), kTripleObject, MAKEINT(static_cast<long>(objectId)));
    AddArraySlot(tables, triple);
    // One registry use goes with each new triple, and the true answer lets the caller note the id
    // so that an abort can give that use back.
    gSortTables.Subscribe(id);
  }
  WriteFaultBlock(root);
  return isNew;
}

void StoreRemoveSortTable(const RefVar& storeFrame, long id) {
  RefVar root(RootFrame(storeFrame));
  RefVar tables(GetSlot(root, RSSYMsorttables));
  long found = FindTriple(tables, id);
  // Leaving before the write-protect check means that removing an unlisted table does nothing even
  // on a protected store.
  if (found < 0) return;
  CheckWriteProtect(storeFrame);
  RefVar triple(GetArraySlotRef(tables.Get(), found));
  // A missing or non-integer count is taken as 1, so this removal is then the last. With a count
  // of 2, the first call leaves 1 and the second drops the triple and the object.
  long users = IntegerOr(GetArraySlotRef(triple.Get(), kTripleUsers), 1);
  if (users > 1) {
    SetArraySlotRef(triple.Get(), kTripleUsers, MAKEINT(users - 1));
  } else {
    long objectId = IntegerOr(GetArraySlotRef(triple.Get(), kTripleObject), 0);
    if (id != kBuiltInTableId && objectId != 0) StoreFromWrapper(storeFrame)->DeleteObject(objectId);
    // The last triple takes the whole array with it: the slot goes back to nil, which `FindTriple`
    // and `EachTriple` both accept.
    if (Length(tables) == 1) {
      SetSlot(root, RSSYMsorttables, NILREF);
    } else {
      ShrinkArray(tables, found);
    }
    gSortTables.Unsubscribe(id);
  }
  WriteFaultBlock(root);
}

void StoreLoadSortTables(const RefVar& storeFrame) {
  TStore* store = StoreFromWrapper(storeFrame);
  RefVar root(RootFrame(storeFrame));
  EachTriple(root, [&](long id, long objectId) {
    // A table the registry already has, perhaps from another store, is not read again; this store
    // just adds its use.
    if (gSortTables.GetTableEntry(id) != nullptr) {
      gSortTables.Subscribe(id);
      return;
    }
    long size = 0;
    // A table the store cannot give back (its object gone or unreadable) or that the registry refuses
    // (malformed, its id taken meanwhile) is left out: the store's indexes then sort without it.
    if (store->GetObjectSize(static_cast<unsigned long>(objectId), &size) != 0 || size <= 0) return;
    char* bytes = static_cast<char*>(NewPtr(size));
    if (bytes == nullptr) Throw(exOutOfMemory, reinterpret_cast<void*>(-10007L), nullptr);
    long error = store->Read(static_cast<unsigned long>(objectId), 0, bytes, size);
    // The buffer passes to the registry only when the table is accepted; after a failed read or a
    // refusal it is still owned here and must be freed.
    if (error != 0 || !gSortTables.AddSortTable(bytes, static_cast<size_t>(size), true)) DisposPtr(bytes);
  });
}

void StoreForgetSortTables(const RefVar& storeFrame) {
  RefVar root(RootFrame(storeFrame));
  // One use goes back per triple whatever its user count, matching the single use taken at loading
  // or saving; the triples stay on the store.
  EachTriple(root, [](long id, long) { gSortTables.Unsubscribe(id); });
}

// Must run after the store's abort, as in `CreateSoupUnlessNamed`, so that the reloaded root frame
// is the restored one.
void StoreSortTableSavesAborted(const RefVar& storeFrame, const long* newIds, long count) {
  for (long k = 0; k < count; ++k)
    gSortTables.Unsubscribe(newIds[k]);
  // A store without a wrapper ends the work quietly, where `RootFrame` would throw and displace
  // the failure being handled. The registry uses are given back before this test, so they are
  // released either way.
  if (StoreFrameWrapper(storeFrame.Get()) == nullptr) return;
  RefVar root(GetSlot(storeFrame, RSSYM_proto));
  // The cached root may still hold triples and user counts changed in the aborted transaction;
  // dropping it keeps them from being seen or written later.
  UncacheIfFaultBlock(root);
}

// The ephemeral tracker of a store's large objects.
#include "soups/large-objects/EphemeralTracker.h"

#include <vector>

#include "base/Exceptions.h"
#include "objects/Objects.h"
#include "soups/Entries.h"
#include "soups/EntrySizes.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/large-objects/LargeBinaries.h"
#include "soups/large-objects/LargeObjectStore.h"
#include "soups/large-objects/LargeObjectStreams.h"
#include "stores/BigEndian.h"
#include "stores/Store.h"
#include "stores/StoreErrors.h"

namespace {

constexpr long kSoupErrNoLargeObjects = -48029;

// An index outside the list is the caller's mistake; the callers here bound it by Count() or check
// that the list is not empty.
uint32_t IdAt(const CDynamicArray& list, long index) {
  uint32_t id = 0;
  list.GetElementsAt(index, &id, 1);
  return id;
}

// Ids are kept as 32-bit words, the same width as in the stored list, so an unsigned long is
// narrowed on the way in.
void Append(CDynamicArray* list, unsigned long id) {
  uint32_t word = static_cast<uint32_t>(id);
  list->InsertElementsBefore(list->Count(), &word, 1);
}

}  // namespace

// The lists of changes start out empty; the answer is that of the read, and after a failed read
// fStored holds nothing.
long TStoreEphemeralTracker::Init(TStoreWrapper* wrapper, unsigned long listId) {
  fWrapper = wrapper;
  fStore = wrapper->Store();
  fListId = listId;
  return ReadEphemeralList();
}

// Replaces fStored with what the store holds, so it also serves AbortEphemerals as the way back to
// the stored state.
long TStoreEphemeralTracker::ReadEphemeralList() {
  fStored.RemoveAll();
  long size = 0;
  long result = fStore->GetObjectSize(fListId, &size);
  if (result != kStoreErrNone) return result;
  // The four spare bytes keep the buffer non-empty, and its pointer usable, when the list object
  // is empty.
  std::vector<uint8_t> bytes(static_cast<size_t>(size) + 4);
  if (size > 0) result = fStore->Read(fListId, 0, reinterpret_cast<char*>(bytes.data()), size);
  if (result != kStoreErrNone) return result;
  // A partial last word is left out: a size of 10 gives the ids at 0 and 4, and the last two bytes
  // are ignored.
  for (long k = 0; k + 4 <= size; k += 4)
    Append(&fStored, GetBigEndian32(bytes.data() + k));
  return kStoreErrNone;
}

// Writes fStored alone: ids still in fAdded must be merged first, as FlushEphemerals does. Three
// ids make 12 bytes; the four spare bytes of the buffer are not written.
long TStoreEphemeralTracker::WriteEphemeralList() {
  long count = fStored.Count();
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4 + 4);
  for (long k = 0; k < count; ++k)
    PutBigEndian32(bytes.data() + 4 * k, IdAt(fStored, k));
  return fStore->ReplaceObject(fListId, reinterpret_cast<char*>(bytes.data()), count * 4);
}

unsigned long TStoreEphemeralTracker::StoredAt(long index) const {
  return IdAt(fStored, index);
}

// A linear search that compares the low 32 bits of the id, the part Append stored; -1 when the id
// is not there.
long TStoreEphemeralTracker::Find(unsigned long id, CDynamicArray* list) {
  for (long k = 0; k < list->Count(); ++k)
    if (IdAt(*list, k) == static_cast<uint32_t>(id)) return k;
  return -1;
}

bool TStoreEphemeralTracker::FindAndRemove(unsigned long id, CDynamicArray* list) {
  long index = Find(id, list);
  if (index < 0) return false;
  list->RemoveElementsAt(index, 1);
  return true;
}

// The id stays in memory until FlushEphemerals merges it into the stored list. An abort before
// then forgets it.
void TStoreEphemeralTracker::AddEphemeral(unsigned long id) {
  if (Find(id, &fAdded) < 0) Append(&fAdded, id);
}

// An id whose deletion was put off still counts as ephemeral. fRemoved is not asked, because its
// ids have been claimed by an entry.
bool TStoreEphemeralTracker::IsEphemeral(unsigned long id) {
  return Find(id, &fAdded) >= 0 || Find(id, &fStored) >= 0 || Find(id, &fPending) >= 0;
}

void TStoreEphemeralTracker::RemoveEphemeral(unsigned long id) {
  // The id is remembered in fRemoved for two reasons: FlushEphemerals then knows the list must be
  // written, and AbortEphemerals can cut the link to an entry that was not committed after all.
  if (FindAndRemove(id, &fAdded) || FindAndRemove(id, &fStored)) Append(&fRemoved, id);
}

void TStoreEphemeralTracker::LockEphemerals() {
  // On a store that is already locked this is a nested lock, and clearing the lists would lose the
  // changes of the transaction under way.
  if (fStore->IsLocked()) return;
  // Put-off deletions are done before the new transaction starts, since DeleteEphemeral1 would
  // only put them off again inside one.
  if (fPending.Count() != 0 && StoreWritable(fStore)) DeletePending();
  fAdded.RemoveAll();
  fRemoved.RemoveAll();
}

void TStoreEphemeralTracker::FlushEphemerals() {
  // Removed ids have already left fStored, so a non-empty fRemoved is the one sign that the stored
  // list is out of date.
  if (fAdded.Count() == 0 && fRemoved.Count() == 0) return;
  fStored.Merge(&fAdded);
  fAdded.RemoveAll();
  long result = WriteEphemeralList();
  if (result != kStoreErrNone) {
    // Rolls the lists back before throwing, so that memory does not claim a state the store failed
    // to take.
    AbortEphemerals();
    ThrowOSErr(result);
  }
  fRemoved.RemoveAll();
}

// Rereading the stored list makes removed ids ephemeral again. The binaries still cached for them
// lose their entry, because the write that tied them to it is undone.
void TStoreEphemeralTracker::AbortEphemerals() {
  fAdded.RemoveAll();
  ReadEphemeralList();
  for (long k = 0; k < fRemoved.Count(); ++k)
    BreakLargeObjectToEntryLink(IdAt(fRemoved, k), fWrapper);
  fRemoved.RemoveAll();
}

void TStoreEphemeralTracker::DeletePendingEphemerals() {
  DeletePending();
}

long TStoreEphemeralTracker::DeletePending() {
  long result = kStoreErrNone;
  if (!StoreWritable(fStore)) return result;
  // Each call takes one id off the list; a call that cannot stops the walk.
  while (fPending.Count() != 0) {
    long before = fPending.Count();
    result = DeleteEphemeral1(IdAt(fPending, 0));
    // Inside a transaction DeleteEphemeral1 leaves the id pending and answers no error; without
    // the count check this loop would not end.
    if (result != kStoreErrNone || fPending.Count() >= before) break;
  }
  return result;
}

long TStoreEphemeralTracker::DeleteAllEphemerals() {
  // If deletion has to be put off, the ids move from fStored to fPending, so the loop still ends,
  // with the objects left for DeletePending.
  while (fStored.Count() != 0) {
    long before = fStored.Count();
    long result = DeleteEphemeral1(IdAt(fStored, 0));
    if (result != kStoreErrNone) return result;
    if (fStored.Count() >= before) break;
  }
  return kStoreErrNone;
}

long TStoreEphemeralTracker::DeleteEphemeral1(unsigned long id) {
  // Deletion needs a transaction of its own on a writable store. Otherwise the id is noted once in
  // fPending and leaves the list it came from.
  if (fStore->InTransaction() || !StoreWritable(fStore)) {
    if (Find(id, &fPending) < 0) Append(&fPending, id);
    if (!FindAndRemove(id, &fAdded)) FindAndRemove(id, &fStored);
    return kStoreErrNone;
  }
  // One transaction covers both the deletion and the rewritten list, so that the list and the
  // objects change together. It is the store's own lock, not the wrapper's.
  fStore->LockStore();
  // Anything but a finished large object only leaves the list.
  if (PackageAllocationOk(fStore, id)) {
    long result = DeleteLargeObject(fStore, id);
    // An object that is already deleted counts as success: the id must still come off the list.
    if (result != kStoreErrNone && result != kStoreErrObjectDeleted) {
      fStore->Abort();
      fStore->UnlockStore();
      return result;
    }
  }
  // Takes the id from the first of the three lists that has it.
  if (!FindAndRemove(id, &fAdded) && !FindAndRemove(id, &fStored)) FindAndRemove(id, &fPending);
  long result = WriteEphemeralList();
  fStore->UnlockStore();
  return result;
}

// The cast relies on SetupEphemeralTracker having installed the tracker.
TStoreEphemeralTracker* GetEphemeralTracker(TStoreWrapper* wrapper) {
  return wrapper != nullptr ? static_cast<TStoreEphemeralTracker*>(wrapper->EphemeralTracker()) : nullptr;
}

long EnsureStoreHasEphemeralTracker(const RefVar& storeFrame, unsigned long rootFrameId) {
  RefVar root(GetSlot(storeFrame, "_proto"));
  if (NOTNIL(GetSlot(root, "ephemerals"))) return kStoreErrNone;
  TStore* store = GetStoreWrapper(storeFrame)->Store();
  if (!StoreWritable(store)) return kStoreErrReadOnly;
  if (!CanCreateLargeObjectsOnStore(store)) return kSoupErrNoLargeObjects;
  // The new list object and the root frame's slot that names it are written in one transaction.
  long result = store->LockStore();
  if (result != kStoreErrNone) return result;
  TExceptionHandler handler;
  if (handler.Run([&] {
        unsigned long listId = 0;
        result = store->NewObject(0, &listId);
        if (result != kStoreErrNone) return;
        SetSlot(root, "ephemerals", RefVar(MAKEINT(static_cast<long>(listId))));
        WriteFaultBlock(root);
      }) != nullptr) {
    // The frame in memory must not go on naming a list object that the abort takes back.
    SetSlot(root, "ephemerals", RefVar());
    store->Abort();
    store->UnlockStore();
    handler.PassOn();
  }
  store->UnlockStore();
  return result;
}

long SetupEphemeralTracker(const RefVar& storeFrame, unsigned long rootFrameId) {
  TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);
  if (!CanCreateLargeObjectsOnStore(wrapper->Store())) return kSoupErrNoLargeObjects;
  RefVar root(GetSlot(storeFrame, "_proto"));
  if (ISNIL(GetSlot(root, "ephemerals"))) {
    long result = EnsureStoreHasEphemeralTracker(storeFrame, rootFrameId);
    if (result != kStoreErrNone) return result;
  }
  Ref listId = GetSlot(root, "ephemerals");
  if (!ISINT(listId)) return kSoupErrNoLargeObjects;
  auto* tracker = new TStoreEphemeralTracker;
  tracker->Init(wrapper, static_cast<unsigned long>(RINT(listId)));
  wrapper->SetEphemeralTracker(tracker);
  // Nothing loaded yet can want a listed object, so the list is emptied now. On a store that is
  // not writable the ids move to fPending instead, and a deletion that fails does not fail the
  // setup.
  while (tracker->StoredCount() != 0) {
    long before = tracker->StoredCount();
    if (tracker->DeleteEphemeral1(tracker->StoredAt(0)) != kStoreErrNone || tracker->StoredCount() >= before)
      break;
  }
  return kStoreErrNone;
}

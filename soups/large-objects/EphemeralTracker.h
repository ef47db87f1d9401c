// The ephemeral tracker: the large objects of a store that no committed entry names yet. Each store
// that can hold large objects keeps their ids in a list object (the root frame's `ephemerals`) and has
// a tracker that records the changes of the current transaction. Listed objects are deleted when they
// are no longer wanted, and whatever is still listed when the store is mounted.
//
// The list object: the ids as consecutive big-endian 32-bit words, nothing else (an empty list is an
// empty object; a last partial word is ignored).
//
// Only a finished large object (its root's first 20 bytes carry the completion mark) is ever taken
// apart: an id on the list that names anything else is dropped from the list and the object left as
// it is.
#pragma once

#include "base/DynamicArray.h"
#include "objects/Ref.h"
#include "stores/StoreWrapper.h"

class RefVar;
class TStore;

class TStoreEphemeralTracker : public TEphemeralTracker {
 public:
  TStoreEphemeralTracker() = default;

  // Reads the stored list; answers the read's error.
  long Init(TStoreWrapper* wrapper, unsigned long listId);
  long ReadEphemeralList();
  long WriteEphemeralList();

  void AddEphemeral(unsigned long id);
  bool IsEphemeral(unsigned long id);
  void RemoveEphemeral(unsigned long id);

  // The wrapper's transaction seams.
  void LockEphemerals() override;
  void FlushEphemerals() override;
  void AbortEphemerals() override;
  long PendingCount() override { return fPending.Count(); }
  void DeletePendingEphemerals() override;

  long DeletePending();
  long DeleteAllEphemerals();
  long DeleteEphemeral1(unsigned long id);

  static long Find(unsigned long id, CDynamicArray* list);
  static bool FindAndRemove(unsigned long id, CDynamicArray* list);

  unsigned long ListId() const { return fListId; }
  long StoredCount() const { return fStored.Count(); }
  unsigned long StoredAt(long index) const;

 private:
  TStoreWrapper* fWrapper = nullptr;
  TStore* fStore = nullptr;
  unsigned long fListId = 0;
  CDynamicArray fAdded;
  CDynamicArray fRemoved;
  CDynamicArray fStored;
  CDynamicArray fPending;
};

// Gives a store frame's wrapper its tracker and deletes what the stored list still names. -48029 when
// the store's class cannot hold large objects (the store mounts without a tracker).
long SetupEphemeralTracker(const RefVar& storeFrame, unsigned long rootFrameId);
// Gives the store a list object when its root frame has none: -10605 on a store that is not writable,
// -48029 when it cannot hold large objects, else 0 or the store's error.
long EnsureStoreHasEphemeralTracker(const RefVar& storeFrame, unsigned long rootFrameId);
// The tracker of a wrapper, or null.
TStoreEphemeralTracker* GetEphemeralTracker(TStoreWrapper* wrapper);

// Entry changes.
#include "soups/EntryChanges.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "base/DynamicArray.h"
#include "base/Exceptions.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "soups/CollectCursors.h"
#include "soups/Entries.h"
#include "soups/PlainSoups.h"
#include "soups/SoupErrors.h"
#include "soups/SoupIndexing.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/large-objects/LargeBinaries.h"
#include "stores/LargeObjects.h"
#include "stores/PermObjects.h"
#include "stores/Store.h"
#include "stores/StoreWrapper.h"

namespace {

// Carries changes between a soup entry's loaded frame, its stored object and the keys its soup's
// indexes hold. An entry is a fault block with slots for its store, its soup and its loaded frame,
// and an empty frame slot means there is nothing unsaved. The change and flush calls differ only
// in the mode bits they pass through ChangeOrForward to EntryChangeCommon, and replacing an entry
// ends there too. Store writes and index updates run together inside InStoreTransaction, so both
// are kept or both undone. Removing and moving finish by redirecting references, so holders of the
// old entry end up with its successor.
constexpr long kCursorsEntryRemoved = 2;

// The entry's soup while the soup is on its store; -48018 when it or the entry has gone.
Ref LiveEntrySoup(const RefVar& entry) {
  RefVar soup(FaultBlockSlot(entry.Get(), kFaultBlockSoupSlot));
  if (!IsFrame(soup) || ISNIL(GetSlot(soup, RSSYM_proto))) ThrowOSErr(kSoupErrEntrySoupGone);
  return soup.Get();
}

TStoreWrapper* LiveEntryWrapper(const RefVar& entry) {
  TStoreWrapper* wrapper = LiveStoreWrapper(FaultBlockSlot(entry.Get(), kFaultBlockStoreSlot));
  if (wrapper == nullptr) ThrowOSErr(kSoupErrEntrySoupGone);
  return wrapper;
}

// Runs body under the store's lock; a failure aborts the store and the soup's index objects.
template <typename Body>
void InStoreTransaction(TStoreWrapper* wrapper, const RefVar& soup, Body&& body) {
  // The lock is taken before the handler exists, so a failed lock throws straight out with nothing
  // to abort.
  ThrowIfError(wrapper->LockStore());
  TExceptionHandler handler;
  if (handler.Run(body) != nullptr) {
    wrapper->Abort();
    AbortSoupIndexes(soup);
    // The failure goes on to the caller, so whatever follows the transaction there runs only after
    // success.
    handler.PassOn();
  }
  ThrowIfError(wrapper->UnlockStore());
}

}  // namespace

Ref EntryChangeCommon(const RefVar& entry, long mode) {
  CheckSoupEntry(entry);
  if ((mode & kChangeModTime) != 0) SetSlot(entry, RSSYM_modtime, CurrentModTime());
  TStoreWrapper* wrapper = LiveEntryWrapper(entry);
  CheckWriteProtect(wrapper->Store());
  RefVar soup(LiveEntrySoup(entry));
  RefVar loaded(FaultBlockSlot(entry.Get(), kFaultBlockObjectSlot));
  // An entry that is not loaded has no frame to write, so this returns before the store is read or
  // locked.
  if (ISNIL(loaded.Get())) return NILREF;
  unsigned long id = EntryObjectId(entry);
  RefVar frame((mode & kChangeFlush) != 0 ? loaded.Get() : EnsureEntryInternal(loaded));
  CDynamicArray* largeObjects = nullptr;
  // The old version has to be read before the write below replaces it, because UpdateIndexes
  // compares its keys with the new frame's. The large object list that comes with it is handed on
  // to StorePermObject.
  RefVar stored(LoadPermObject(wrapper, id, &largeObjects));
  // Owns the list from here on, so it is released on the normal way out and when the transaction
  // throws.
  std::unique_ptr<CDynamicArray, DynamicArrayDeleter> ownedLargeObjects(largeObjects);
  if ((mode & kChangeKeepUniqueId) != 0) {
    RefVar storedId(GetSlot(stored, RSSYM_uniqueid));
    if (GetSlot(frame, RSSYM_uniqueid) != storedId.Get()) SetSlot(frame, RSSYM_uniqueid, storedId);
  }
  bool keysChanged = false;
  // Goes into UpdateIndexes by address and is read again afterwards, when deciding whether cursors
  // must hear of the change.
  bool tags = (mode & kChangeTags) != 0;
  InStoreTransaction(wrapper, soup, [&] {
    unsigned char copied = 0;
    // The store call gets its own copy of the id, so the index update below still works with the
    // id the entry had.
    unsigned long replaced = id;
    StorePermObject(frame, wrapper, replaced, largeObjects, &copied);
    // A nonzero answer turns on the flush bit even when the caller did not ask for it, so the
    // loaded frame is dropped below.
    if (copied != 0) mode |= kChangeFlush;
    keysChanged = UpdateIndexes(soup, frame, stored, id, &tags);
    RefVar persistent(SoupPersistent(soup));
    SoupChanged(persistent, true);
  });
  // Reached only once the store has been unlocked without error. After a failure the slot keeps
  // the loaded frame, and with it the unsaved changes.
  if ((mode & kChangeFlush) != 0) FaultBlockSlot(entry.Get(), kFaultBlockObjectSlot) = NILREF;
  // Cursors hear of the change after the transaction, so a write that was aborted notifies none of
  // them.
  if (keysChanged || tags) EachSoupCursorEntryChanged(soup, entry, keysChanged, tags);
  return NILREF;
}

namespace {

// For a proxy entry the mode is not used: its handler learns only the message name.
Ref ChangeOrForward(const RefVar& entry, long mode, const char* message) {
  CheckSoupEntry(entry);
  if (IsProxyEntry(entry)) return ForwardEntryMessage(entry, message);
  return EntryChangeCommon(entry, mode);
}

}  // namespace

Ref EntryChange(const RefVar& entry) {
  return ChangeOrForward(entry, kChangeKeepUniqueId | kChangeModTime | kChangeTags, "EntryChange");
}

// Leaves out kChangeModTime, so the `_modTime` the caller put in the frame is what gets stored.
Ref EntryChangeWithModTime(const RefVar& entry) {
  return ChangeOrForward(entry, kChangeKeepUniqueId | kChangeTags, "EntryChangeWithModTime");
}

// Restores neither the id nor the time: a frame whose `_uniqueID` differs from the stored one is
// written and indexed with its own.
Ref EntryChangeVerbatim(const RefVar& entry) {
  return ChangeOrForward(entry, kChangeTags, "EntryChangeVerbatim");
}

Ref EntryFlush(const RefVar& entry) {
  return ChangeOrForward(entry, kChangeKeepUniqueId | kChangeModTime | kChangeTags | kChangeFlush,
                         "EntryChange");
}

Ref EntryFlushWithModTime(const RefVar& entry) {
  return ChangeOrForward(entry, kChangeKeepUniqueId | kChangeTags | kChangeFlush, "EntryChange");
}

bool EntryDirty(Ref object) {
  if (!ISREALPTR(object)) return false;
  if (IsFaultBlock(object)) {
    object = NoFaultObjectPtr(object)->Slots()[kFaultBlockObjectSlot];
    if (!ISREALPTR(object)) return false;
  }
  // Nothing here allocates: the graph is walked with bare Refs and a visited set.
  std::unordered_set<const ObjHeader*> visited;
  // Holds real pointers only. Each push is guarded by ISREALPTR, as is the starting object, so the
  // header lookup never meets an immediate.
  std::vector<Ref> pending{object};
  while (!pending.empty()) {
    Ref next = pending.back();
    pending.pop_back();
    ObjHeader* header = NoFaultObjectPtr(next);
    // An object met before is skipped, which ends cycles and keeps shared objects from being
    // walked twice.
    if (!visited.insert(header).second) continue;
    if (header->Is(kObjDirty)) return true;
    if (!header->IsSlotted()) continue;
    long count = UnsafeArrayLength(header);
    Ref* slots = header->Slots();
    for (long k = 0; k < count; ++k) {
      if (ISREALPTR(slots[k])) pending.push_back(slots[k]);
    }
    // A frame's `objClass` may itself be an object, so it joins the walk, and a change found only
    // there still makes the entry dirty.
    if (ISREALPTR(header->objClass) && header->Is(kObjFrame)) pending.push_back(header->objClass);
  }
  return false;
}

bool EntryIsResident(const RefVar& entry) {
  CheckSoupEntry(entry);
  return NOTNIL(FaultBlockSlot(entry.Get(), kFaultBlockObjectSlot));
}

Ref EntryRemoveFromSoup(const RefVar& entry) {
  CheckSoupEntry(entry);
  if (IsProxyEntry(entry)) return ForwardEntryMessage(entry, "EntryRemoveFromSoup");
  Ref storeWord = FaultBlockSlot(entry.Get(), kFaultBlockStoreSlot);
  // An integer 0 in the store slot already means the entry has gone, so it is turned away before a
  // wrapper is looked up.
  if (ISINT(storeWord) && RINT(storeWord) == 0) ThrowOSErr(kSoupErrEntrySoupGone);
  TStoreWrapper* wrapper = LiveEntryWrapper(entry);
  CheckWriteProtect(wrapper->Store());
  RefVar soup(LiveEntrySoup(entry));
  // Cursors are told while the entry's keys are still in the indexes.
  EachSoupCursorDo(soup, kCursorsEntryRemoved, entry);
  unsigned long id = EntryObjectId(entry);
  RefVar loaded(FaultBlockSlot(entry.Get(), kFaultBlockObjectSlot));
  // The keys in the indexes are those of the stored version, which the loaded frame is while clean.
  RefVar indexed(NOTNIL(loaded.Get()) && !EntryDirty(loaded.Get()) ? loaded.Get()
                                                                   : LoadPermObject(wrapper, id, nullptr));
  // References get the loaded frame even when it is dirty, so unsaved changes live on in the plain
  // frame, while the index keys are taken from the stored version.
  RefVar frame(NOTNIL(loaded.Get()) ? loaded.Get() : indexed.Get());
  InStoreTransaction(wrapper, soup, [&] {
    AlterIndexes(false, soup, indexed, id);
    RefVar cache(GetSlot(soup, RSSYMcache));
    // Without this, GetEntry could find the old fault block for an id whose object is deleted.
    if (IsArray(cache)) DeleteEntryFromCache(cache, entry);
    DeletePermObject(wrapper, id);
    RefVar persistent(SoupPersistent(soup));
    Ref uniqueId = GetSlot(indexed, RSSYM_uniqueid);
    Ref next = GetSlot(soup, RSSYMindexnextuid);
    // True when the removed entry held the last id given out. With a next id of 8, removing entry
    // 7 records 8 in the persistent soup, while removing entry 5 records nothing.
    if (ISINT(uniqueId) && ISINT(next) && RINT(uniqueId) + 1 == RINT(next)) {
      SetSlot(persistent, RSSYMlastuid, next);
      WriteFaultBlock(persistent);
    }
    SoupChanged(persistent, true);
  });
  // Every reference to the entry now reaches its last contents as an ordinary frame.
  ReplaceObjectRef(entry.Get(), frame.Get());
  return NILREF;
}

namespace {

Ref EntryReplaceCommon(const RefVar& entry, const RefVar& frame, bool withModTime) {
  CheckSoupEntry(entry);
  if (IsProxyEntry(entry))
    return ForwardEntryMessage(entry, withModTime ? "EntryReplaceWithModTime" : "EntryReplace", frame);
  if (!IsFrame(frame)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, frame);
  if (frame.Get() == entry.Get()) return NILREF;
  // Checked before the frame slot is touched, so a write-protected store leaves the entry as it
  // was.
  CheckWriteProtect(LiveEntryWrapper(entry)->Store());
  Ref previous = FaultBlockSlot(entry.Get(), kFaultBlockObjectSlot);
  if (IsSoupEntry(frame.Get())) {
    RefVar contents(FollowFaultBlock(frame));
    RefVar otherSoup(FaultBlockSlot(frame.Get(), kFaultBlockSoupSlot));
    RefVar otherCache(IsFrame(otherSoup) ? GetSlot(otherSoup, RSSYMcache) : NILREF);
    // References to the other entry are redirected to this one at the end. Left in its soup's
    // cache, it would make a lookup there answer an entry of this soup.
    if (IsArray(otherCache)) DeleteEntryFromCache(otherCache, frame);
    FaultBlockSlot(entry.Get(), kFaultBlockObjectSlot) = contents.Get();
  } else {
    // The entry needs a frame of its own: the last step turns references to `frame` into
    // references to the entry, so storing `frame` itself would leave the slot pointing back at the
    // entry.
    FaultBlockSlot(entry.Get(), kFaultBlockObjectSlot) = Clone(frame);
  }
  TExceptionHandler handler;
  if (handler.Run([&] {
        // The replacement takes over the stored entry's `_uniqueID`, whatever id it brought along.
        EntryChangeCommon(entry, kChangeKeepUniqueId | kChangeTags | (withModTime ? 0 : kChangeModTime));
      }) != nullptr) {
    FaultBlockSlot(entry.Get(), kFaultBlockObjectSlot) = previous;
    handler.PassOn();
  }
  ReplaceObjectRef(frame.Get(), entry.Get());
  return NILREF;
}

}  // namespace

Ref EntryReplace(const RefVar& entry, const RefVar& frame) {
  return EntryReplaceCommon(entry, frame, false);
}

Ref EntryReplaceWithModTime(const RefVar& entry, const RefVar& frame) {
  return EntryReplaceCommon(entry, frame, true);
}

Ref EntryUndoChanges(const RefVar& entry) {
  CheckSoupEntry(entry);
  if (IsProxyEntry(entry)) return ForwardEntryMessage(entry, "EntryUndoChanges");
  // Runs before the slot is cleared, while the entry still reaches its loaded frame.
  AbortLargeBinaries(entry);
  FaultBlockSlot(entry.Get(), kFaultBlockObjectSlot) = NILREF;
  return NILREF;
}

Ref EntryCopy(const RefVar& entry, const RefVar& soup) {
  CheckSoupEntry(entry);
  if (IsProxyEntry(entry)) return ForwardEntryMessage(entry, "EntryCopy", soup);
  RefVar contents(FollowFaultBlock(entry));
  RefVar copy(Clone(contents));
  // Sent as a message, so the soup's own `Add` decides how the copy is added. The clone keeps the
  // original entry's frame out of the new entry.
  RefVar message(Intern("Add"));
  RefVar arguments(MakeArrayOfClassArray(1));
  SetArraySlotRef(arguments.Get(), 0, copy.Get());
  RefVar result(DoMessage(soup, message, arguments));
  // Drops the new entry's loaded frame. An answer that is not a soup entry is returned untouched.
  if (IsSoupEntry(result.Get())) FaultBlockSlot(result.Get(), kFaultBlockObjectSlot) = NILREF;
  return result.Get();
}

Ref EntryMove(const RefVar& entry, const RefVar& soup) {
  CheckSoupEntry(entry);
  if (IsProxyEntry(entry)) return ForwardEntryMessage(entry, "EntryMove", soup);
  RefVar targetStore(PlainSoupGetStore(soup));
  CheckWriteProtect(targetStore);
  // Fetched before the slot is cleared, so the new entry receives the unsaved changes too.
  RefVar frame(FollowFaultBlock(entry));
  // Called only for its check: a soup that has gone throws here, before the slot is cleared.
  LiveEntrySoup(entry);
  CheckWriteProtect(LiveEntryWrapper(entry)->Store());
  // With the slot empty, EntryRemoveFromSoup later takes the index keys from the stored version
  // and not from this frame, which is added to the new soup with a new id and time.
  FaultBlockSlot(entry.Get(), kFaultBlockObjectSlot) = NILREF;
  RefVar oldSoup(FaultBlockSlot(entry.Get(), kFaultBlockSoupSlot));
  if (oldSoup.Get() == soup.Get()) return NILREF;
  RefVar added;
  TExceptionHandler handler;
  // Adding comes before removing, so a failed add leaves the entry stored in its old soup.
  if (handler.Run([&] { added = CommonSoupAddEntry(soup, frame, kAddModTime | kAddNewUniqueId); }) !=
      nullptr) {
    // The unsaved changes stay with the entry.
    FaultBlockSlot(entry.Get(), kFaultBlockObjectSlot) = frame.Get();
    handler.PassOn();
  }
  // Cursors of the union soup of the old soup's name follow the entry to its new soup.
  RefVar unionSoups(gUnionSoups);
  RefVar name(GetSlot(oldSoup, RSSYMthename));
  RefVar unionSoup(IsArray(unionSoups) && IsString(name) ? FindSoupInCache(unionSoups, name) : NILREF);
  if (NOTNIL(unionSoup.Get())) EachSoupCursorDo(unionSoup, kCursorNoticeEntrySoupChanged, entry, added);
  EntryRemoveFromSoup(entry);
  // The removal left holders of the entry with a plain frame. This passes them on to the entry in
  // the new soup.
  ReplaceObjectRef(entry.Get(), added.Get());
  return NILREF;
}

Ref GetEntry(const RefVar& soup, unsigned long id) {
  RefVar cache(GetSoupEntryCache(soup));
  // Asked once: making the fault block may move the array, never change its kind.
  const bool cached = IsArray(cache);
  if (cached) {
    Ref found = FindEntryInCache(cache, id);
    // A hit answers the fault block already in use, so lookups of one id share one loaded frame.
    // For a soup without a cache array, each call makes a new one.
    if (NOTNIL(found)) return found;
  }
  RefVar entry(MakeFaultBlock(soup, GetSoupStoreWrapper(soup), id));
  if (cached) PutEntryIntoCache(cache, entry);
  return entry.Get();
}

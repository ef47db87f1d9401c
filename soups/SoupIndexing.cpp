// Adding entries and index maintenance.
#include "soups/SoupIndexing.h"

#include <cstdint>
#include <cstring>

#include "base/Exceptions.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectHeap.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "soups/CollectCursors.h"
#include "soups/Entries.h"
#include "soups/EntryKeys.h"
#include "soups/IndexDescriptions.h"
#include "soups/PlainSoups.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSortTables.h"
#include "soups/StoreSoups.h"
#include "soups/Tags.h"
#include "stores/PermObjects.h"
#include "stores/Store.h"
#include "stores/StoreErrors.h"
#include "stores/StoreWrapper.h"
#include "stores/index/SoupIndex.h"

namespace {

// Both codes are passed to EachSoupCursorDo with what the cursors need in order to react: a move
// passes the moved entry and the fault block that replaces it in the old soup, a removal passes
// the description of the index that went.
constexpr long kCursorsEntryMoved = 7;
constexpr long kCursorsIndexRemoved = 8;

// An index change: 0 is success, a negative result its own error, a positive one a bad index.
// Adds or deletes one pair; the index layer's positive codes (a key already there) are thrown as a
// bad index.
void ChangeIndex(TSoupIndex* index, bool add, const SKey& key, const SKey& data) {
  // A failure can arrive in two ways, as a returned code or as a thrown store exception, and both
  // end in the same error: a positive code becomes kStoreErrBadIndex, a negative one is thrown as
  // it is.
  long result = 0;
  TExceptionHandler handler;
  Exception* failed = handler.Run([&] { result = add ? index->Add(key, data) : index->Delete(key, data); });
  if (failed != nullptr) {
    // The data is read as a number here but means one only when the name matches exStoreError
    // exactly. Exceptions of other kinds go on unchanged through PassOn.
    long code = reinterpret_cast<intptr_t>(failed->data);
    if (failed->name != nullptr && std::strcmp(failed->name, exStoreError) == 0 && code > 0) {
      ThrowOSErr(kStoreErrBadIndex);
    }
    handler.PassOn();
  }
  CheckIndexResult(result);
}

// By the built-in symbol, as the cursors test it: no name interned for each entry's indexes.
bool IsTagsDescription(const RefVar& description) {
  return IsSymbolNamed(GetSlot(description, RSSYMtype), RSSYMtags);
}

// The data half of an index pair is the entry's store object id, so deleting a pair needs the same
// id that was given when it was added.
SKey IdData(unsigned long objectId) {
  SKey data;
  data = static_cast<long>(objectId);
  return data;
}

// Equal keys for an index: real and integer keys by value, any other by their bytes.
bool SameKey(const RefVar& description, const SKey& a, const SKey& b) {
  Ref type = GetSlot(description, RSSYMtype);
  // By value, 0.0 and -0.0 are equal although their bytes differ, so a change from one to the
  // other leaves the index untouched.
  if (IsSymbolNamed(type, RSSYMreal)) return static_cast<double>(a) == static_cast<double>(b);
  if (IsSymbolNamed(type, RSSYMint)) return static_cast<long>(a) == static_cast<long>(b);
  return a.Equals(b);
}

// What an add changed in memory, so that a failure after it can be taken back.
struct SAddUndo {
  bool madeEntry = false;   // the caller's frame became a new entry
  RefVar plain;             // the frame's contents, for the entry to become again
  bool movedEntry = false;  // an entry of another soup (or this one) was moved
  RefVar oldSoup;
  Ref oldWrapper = NILREF;
  Ref oldId = NILREF;
  RefVar oldCached;
  RefVar oldSoupBlock;  // the fault block left in the old soup for its stored entry
};

// Takes back in memory what SafeEntryAdd noted in undo; the store's own abort has to come from the
// caller. At most one of the two branches applies, since an add either makes a new entry or moves
// an existing one.
void UndoAdd(const RefVar& soup, const RefVar& entry, SAddUndo& undo) {
  RefVar cache(GetSlot(soup, RSSYMcache));
  if (undo.madeEntry) {
    if (IsArray(cache)) DeleteEntryFromCache(cache, entry);
    // Every reference to the entry leads to the plain contents again, so the caller's frame stops
    // being an entry. It leaves the cache first, while it is still a fault block.
    ReplaceObjectRef(entry.Get(), undo.plain.Get());
  } else if (undo.movedEntry) {
    if (IsArray(cache)) DeleteEntryFromCache(cache, entry);
    RefVar oldCache(GetSlot(undo.oldSoup, RSSYMcache));
    // The substitute block carries the same object id as the entry coming back, so it leaves the
    // old cache before the entry is put in again. Otherwise two blocks would stand for one stored
    // object.
    if (IsArray(oldCache) && NOTNIL(undo.oldSoupBlock.Get()))
      DeleteEntryFromCache(oldCache, undo.oldSoupBlock);
    FaultBlockSlot(entry.Get(), kFaultBlockSoupSlot) = undo.oldSoup.Get();
    FaultBlockSlot(entry.Get(), kFaultBlockStoreSlot) = undo.oldWrapper;
    FaultBlockSlot(entry.Get(), kFaultBlockIdSlot) = undo.oldId;
    FaultBlockSlot(entry.Get(), kFaultBlockObjectSlot) = undo.oldCached.Get();
    if (IsArray(oldCache)) PutEntryIntoCache(oldCache, entry);
  }
}

// The part of an add that runs under the store lock: writes the frame as a new store object, adds
// its keys and makes the frame the entry.
Ref SafeEntryAdd(const RefVar& soup, const RefVar& frame, long nextUniqueId, long mode, SAddUndo* undo) {
  bool isEntry = IsSoupEntry(frame.Get());
  // With kAddNoCopy the caller's own frame is written and receives the header slots below. Without
  // it the frame is first made internal, which may give a copy or the very same frame.
  RefVar toStore((mode & kAddNoCopy) != 0 ? frame.Get() : EnsureEntryInternal(frame));
  if ((mode & (kAddModTime | kAddNewUniqueId)) == (kAddModTime | kAddNewUniqueId)) {
    // Both header slots at once: a new entry's frame and its map grow once for the two.
    RefVar modTimeTag(RSSYM_modtime);
    RefVar uniqueIdTag(RSSYM_uniqueid);
    SetFrameSlotPair(toStore, modTimeTag, RefVar(CurrentModTime()), uniqueIdTag,
                     RefVar(MAKEINT(nextUniqueId)));
  } else {
    if ((mode & kAddModTime) != 0) SetSlot(toStore, RSSYM_modtime, CurrentModTime());
    if ((mode & kAddNewUniqueId) != 0) SetSlot(toStore, RSSYM_uniqueid, MAKEINT(nextUniqueId));
  }
  TStoreWrapper* wrapper = GetSoupStoreWrapper(soup);
  // The id of -1 asks for a new store object. StorePermObject takes it by reference and leaves the
  // real id there, which the index pairs and the fault block below rely on.
  unsigned long id = static_cast<unsigned long>(-1);
  unsigned char copied = 0;
  StorePermObject(toStore, wrapper, id, nullptr, &copied);
  // The keys are taken from the frame just written. If one index refuses its key, the throw leaves
  // before any entry is made or moved, and the caller's abort drops the stored object and the
  // pairs already added.
  AlterIndexes(true, soup, toStore, id);
  // The contents stay cached in the entry only when StorePermObject left its flag at 0 and the
  // caller did not ask for kAddNoCopy; otherwise the entry starts with an empty object slot.
  bool keepCache = copied == 0 && (mode & kAddNoCopy) == 0;
  RefVar cache(GetSlot(soup, RSSYMcache));

  if (!isEntry) {
    // The clone has to be taken before ReplaceObjectRef, after which the caller's frame leads to
    // the fault block and its contents could no longer be reached through it. It serves both as
    // cached contents and for the undo.
    RefVar plain(Clone(frame));
    RefVar cached(keepCache ? plain.Get() : NILREF);
    RefVar entry(MakeFaultBlock(soup, wrapper, id, cached));
    undo->plain = plain;
    // Redirects every reference to the frame, not just this variable, so code that already held
    // the frame now holds the entry. That is why frame itself is returned below.
    ReplaceObjectRef(frame.Get(), entry.Get());
    undo->madeEntry = true;
    if (IsArray(cache)) PutEntryIntoCache(cache, frame);
    return frame.Get();
  }

  RefVar entry(frame);
  RefVar oldSoup(FaultBlockSlot(entry.Get(), kFaultBlockSoupSlot));
  // All old words are noted before the first one is overwritten, and movedEntry is set last, so an
  // undo never works from a half-filled record.
  undo->oldSoup = oldSoup;
  undo->oldWrapper = FaultBlockSlot(entry.Get(), kFaultBlockStoreSlot);
  undo->oldId = FaultBlockSlot(entry.Get(), kFaultBlockIdSlot);
  undo->oldCached = FaultBlockSlot(entry.Get(), kFaultBlockObjectSlot);
  undo->movedEntry = true;
  RefVar oldCache(GetSlot(oldSoup, RSSYMcache));
  // The entry leaves the old cache before its words change and joins the new one after, so neither
  // cache holds it while it names the other soup.
  if (IsArray(oldCache)) DeleteEntryFromCache(oldCache, entry);
  FaultBlockSlot(entry.Get(), kFaultBlockSoupSlot) = soup.Get();
  FaultBlockSlot(entry.Get(), kFaultBlockStoreSlot) = WrapperWord(wrapper);
  FaultBlockSlot(entry.Get(), kFaultBlockIdSlot) = MAKEINT(static_cast<long>(id));
  if (!keepCache) FaultBlockSlot(entry.Get(), kFaultBlockObjectSlot) = NILREF;
  if (IsArray(cache)) PutEntryIntoCache(cache, entry);
  // The old soup still holds the stored entry: a fault block of its own stands for it there.
  TStoreWrapper* oldWrapper = LiveStoreWrapper(undo->oldWrapper);
  // For example, an entry with id 40 in soup A that is added to B as id 57 becomes (B, 57) in the
  // caller's hands, and a new block (A, 40) takes its place in A. When the old store is gone there
  // is nothing to stand for, and oldSoupBlock stays NIL.
  if (oldWrapper != nullptr && ISINT(undo->oldId) && IsFrame(oldSoup)) {
    RefVar block(MakeFaultBlock(oldSoup, oldWrapper, static_cast<unsigned long>(RINT(undo->oldId))));
    undo->oldSoupBlock = block;
    if (IsArray(oldCache)) PutEntryIntoCache(oldCache, block);
    EachSoupCursorDo(oldSoup, kCursorsEntryMoved, entry, block);
  }
  return entry.Get();
}

}  // namespace

void CheckIndexResult(long result) {
  if (result < 0) ThrowOSErr(result);
  if (result > 0) ThrowOSErr(kStoreErrBadIndex);
}

// The result points straight into the heap block, so it must be used at once: an allocation may
// move objects and leave the reference stale. The argument must be a real fault block, as neither
// that nor the slot number is checked here.
Ref& FaultBlockSlot(Ref faultBlock, long slot) {
  return NoFaultObjectPtr(faultBlock)->Slots()[slot];
}

long IntegerOrThrow(const RefVar& value) {
  if (!ISINT(value.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, value);
  return static_cast<long>(RINT(value.Get()));
}

void ChangeSoupIndex(TSoupIndex* index, bool add, const SKey& key, const SKey& data) {
  ChangeIndex(index, add, key, data);
}

namespace {

// Whether a word is an immediate, or an object of the heap or the ROM's symbol space that holds no
// word leading further than its class (a symbol, or a binary whose class is such a symbol or an
// immediate). Magic pointers are left to the full walk.
bool IsPlainInternalLeaf(Ref word, int depth) {
  // The depth limits how many pointers may be followed. A slot starts at 2, which allows a binary,
  // then its class symbol, then an immediate as that symbol's class; a map word starts at 1, which
  // allows the symbol alone.
  if (!ISREALPTR(word)) return true;
  if (ISMAGICPTR(word) || !(gHeap->InHeap(word) || InROMSymbolSpace(word))) return false;
  ObjHeader* block = ObjectPtr(word);
  if (block->IsSlotted() || block->IsIndirectBinary()) return false;
  return depth > 0 && IsPlainInternalLeaf(block->objClass, depth - 1);
}

// Whether `EnsureInternal` would answer the frame itself, found without its walk: the frame and its
// map lie in the heap, and the map's words and the frame's slots are plain internal leaves. Every other
// frame (nested frames and arrays among them) takes the walk.
bool IsPlainInternalFrame(Ref frame) {
  if (!ISREALPTR(frame) || ISMAGICPTR(frame) || !gHeap->InHeap(frame)) return false;
  ObjHeader* block = ObjectPtr(frame);
  if (!block->IsFrame()) return false;
  Ref map = block->objClass;
  if (!ISREALPTR(map) || ISMAGICPTR(map) || !gHeap->InHeap(map)) return false;
  ObjHeader* mapBlock = ObjectPtr(map);
  // The map's class must be an immediate. A map that refers to another map fails the leaf test
  // below, because that map is slotted, and so takes the full walk.
  if (!mapBlock->IsSlotted() || ISREALPTR(mapBlock->objClass)) return false;
  for (long k = 0, n = UnsafeArrayLength(mapBlock); k < n; ++k)
    if (!IsPlainInternalLeaf(mapBlock->Slots()[k], 1)) return false;
  for (long k = 0, n = UnsafeArrayLength(block); k < n; ++k)
    if (!IsPlainInternalLeaf(block->Slots()[k], 2)) return false;
  return true;
}

}  // namespace

// Answers the frame, or an internal copy of it, without walking into `_proto`. The caller's frame
// keeps its proto in the end, also on failure, and a copy shares that same proto object instead of
// getting one of its own.
Ref EnsureEntryInternal(const RefVar& frame) {
  RefVar proto(GetSlot(frame, RSSYM_proto));
  if (ISNIL(proto.Get())) return IsPlainInternalFrame(frame.Get()) ? frame.Get() : EnsureInternal(frame);
  // The proto is taken out only for the walk. The handler is needed because a throw here would
  // otherwise leave the caller's frame without it.
  SetSlot(frame, RSSYM_proto, NILREF);
  RefVar copy;
  TExceptionHandler handler;
  if (handler.Run([&] { copy = EnsureInternal(frame); }) != nullptr) {
    SetSlot(frame, RSSYM_proto, proto);
    handler.PassOn();
  }
  SetSlot(frame, RSSYM_proto, proto);
  SetSlot(copy, RSSYM_proto, proto);
  return copy.Get();
}

// Adds or deletes the pairs of one entry in all indexes of the soup. It has no undo of its own: a
// throw halfway leaves earlier indexes changed, so callers run it under the store lock and abort
// on failure.
void AlterIndexes(bool add, const RefVar& soup, const RefVar& entry, unsigned long objectId) {
  RefVar persistent(SoupPersistent(soup));
  RefVar indexes(GetSlot(persistent, RSSYMindexes));
  if (!IsArray(indexes)) return;
  SKey data = IdData(objectId);
  for (long k = Length(indexes) - 1; k >= 0; --k) {
    RefVar description(GetArraySlotRef(indexes.Get(), k));
    TSoupIndex* index = IndexObjectOf(soup, description.Get());
    if (index == nullptr) ThrowOSErr(kSoupErrNoIndex);
    if (IsTagsDescription(description)) {
      RefVar tags(GetEntryKey(entry, RefVar(GetSlot(description, RSSYMpath))));
      RefVar tagList(GetSlot(description, RSSYMtags));
      // A tags index takes the entry's whole tags value in one call, with the description's tag
      // list, and an entry whose tags are NIL is left out of it.
      if (NOTNIL(tags.Get())) AlterTagsIndex(add, *index, objectId, tags, soup, tagList);
      continue;
    }
    SKey key;
    bool truncatable = false;
    // An entry without a key for this index has no pair in it; this is normal and no error.
    if (!GetEntrySKey(entry, description, &key, &truncatable)) continue;
    ChangeIndex(index, add, key, data);
  }
}

// Compares the keys of the old and new contents index by index and touches only those that differ.
// The result covers the ordinary indexes alone; a tags index reports through `tags`, which must
// come in true for it to be updated and is then overwritten with the outcome.
bool UpdateIndexes(const RefVar& soup, const RefVar& newFrame, const RefVar& oldFrame, unsigned long objectId,
                   bool* tags) {
  RefVar persistent(SoupPersistent(soup));
  RefVar indexes(GetSlot(persistent, RSSYMindexes));
  if (!IsArray(indexes)) return false;
  SKey data = IdData(objectId);
  bool changed = false;
  for (long k = Length(indexes) - 1; k >= 0; --k) {
    RefVar description(GetArraySlotRef(indexes.Get(), k));
    if (IsTagsDescription(description)) {
      if (tags != nullptr && *tags) *tags = UpdateTagsIndex(soup, description, oldFrame, newFrame, objectId);
      continue;
    }
    SKey newKey;
    SKey oldKey;
    bool truncatable = false;
    bool hasNew = GetEntrySKey(newFrame, description, &newKey, &truncatable);
    bool hasOld = GetEntrySKey(oldFrame, description, &oldKey, &truncatable);
    if (!hasNew && !hasOld) continue;
    // An unchanged key needs no work, since the pair's data is the object id and that stays the
    // same.
    if (hasNew && hasOld && SameKey(description, newKey, oldKey)) continue;
    TSoupIndex* index = IndexObjectOf(soup, description.Get());
    if (index == nullptr) ThrowOSErr(kSoupErrNoIndex);
    // An integer key going from 5 to 7 deletes (5, id) and adds (7, id). An entry that gains the
    // slot only adds, and one that loses it only deletes.
    if (hasOld) ChangeIndex(index, false, oldKey, data);
    if (hasNew) ChangeIndex(index, true, newKey, data);
    changed = true;
  }
  return changed;
}

// Fills a new index from the entries already in the soup. Its index object must exist by now, and
// the caller must hold the store lock, because a failure here is only taken back by the caller's
// abort.
void IndexEntries(const RefVar& soup, const RefVar& description) {
  TSoupIndex* index = IndexObjectOf(soup, description.Get());
  if (index == nullptr) ThrowOSErr(kSoupErrNoIndex);
  TStoreWrapper* wrapper = GetSoupStoreWrapper(soup);
  // One fault block is reused for all entries instead of making one for each; the id 0 is only a
  // placeholder until the walk sets a real one.
  RefVar scratch(MakeFaultBlock(soup, wrapper, 0));
  bool isTags = IsTagsDescription(description);
  RefVar path(GetSlot(description, RSSYMpath));
  RefVar tagList(GetSlot(description, RSSYMtags));
  bool any = false;
  EachSoupEntryId(soup, [&](unsigned long id) {
    FaultBlockSlot(scratch.Get(), kFaultBlockIdSlot) = MAKEINT(static_cast<long>(id));
    // The cached contents are cleared along with the change of id, so that what was loaded for one
    // entry is not taken for the next.
    FaultBlockSlot(scratch.Get(), kFaultBlockObjectSlot) = NILREF;
    if (isTags) {
      RefVar tags(GetEntryKey(scratch, path));
      if (NOTNIL(tags.Get())) AlterTagsIndex(true, *index, id, tags, soup, tagList);
      return;
    }
    any = true;
    SKey key;
    bool truncatable = false;
    if (GetEntrySKey(scratch, description, &key, &truncatable)) {
      CheckIndexResult(index->AddInTransaction(key, IdData(id)));
    }
  });
  // The pairs go in through AddInTransaction, and the cached nodes are committed once after the
  // whole walk rather than for each entry. The tags path does not set `any` and skips this.
  if (any && index->NodeCache() != nullptr) index->NodeCache()->Commit(index);
}

Ref CommonSoupAddEntry(const RefVar& soup, const RefVar& frame, long mode) {
  if (!IsFrame(frame)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, frame);
  // The read-only test is for plain frames, which are about to be turned into entries in place. An
  // existing entry is exempt.
  if (!IsSoupEntry(frame.Get()) && ObjectPtr(frame.Get())->Is(kObjReadOnly))
    ThrowExFramesWithBadValue(kFramesErrReadOnly, frame);
  RefVar persistent(SoupPersistent(soup));
  TStoreWrapper* wrapper = GetSoupStoreWrapper(soup);
  CheckWriteProtect(wrapper->Store());
  RefVar nextUid(GetSlot(soup, RSSYMindexnextuid));
  long next = IntegerOrThrow(nextUid);
  // The frame's own unique id is checked before anything is written.
  long uniqueId = next;
  if ((mode & kAddNewUniqueId) == 0) {
    // Without kAddNewUniqueId the frame must bring an integer `_uniqueid`; a missing one reads as
    // NIL and throws here, before the store is locked.
    RefVar own(GetSlot(frame, RSSYM_uniqueid));
    uniqueId = IntegerOrThrow(own);
  }

  ThrowIfError(wrapper->LockStore());
  RefVar entry;
  SAddUndo undo;
  TExceptionHandler handler;
  if (handler.Run([&] {
        entry = SafeEntryAdd(soup, frame, next, mode, &undo);
        // With 12 as the next id, a new entry gets 12 and the counter goes to 13. A frame that
        // brings 20 moves it to 21, and one that brings 5 leaves it at 12, so later ids stay above
        // those in use.
        if (uniqueId >= next || (mode & kAddNewUniqueId) != 0)
          SetSlot(soup, RSSYMindexnextuid, MAKEINT(uniqueId + 1));
        // Clearing `lastuid` always needs a write, but SoupChanged writes nothing when both
        // changed marks are already set. So this case writes the persistent frame itself, and the
        // other leaves the decision to SoupChanged.
        if (NOTNIL(GetSlot(persistent, RSSYMlastuid))) {
          SetSlot(persistent, RSSYMlastuid, NILREF);
          SoupChanged(persistent, false);
          WriteFaultBlock(persistent);
        } else {
          SoupChanged(persistent, true);
        }
      }) != nullptr) {
    // The store goes back first, so that AbortSoupIndexes reads the restored state again; the id
    // counter and the entry, which live only in memory, follow.
    wrapper->Abort();
    AbortSoupIndexes(soup);
    SetSlot(soup, RSSYMindexnextuid, nextUid);
    if (NOTNIL(entry.Get())) UndoAdd(soup, entry, undo);
    handler.PassOn();
  }
  ThrowIfError(wrapper->UnlockStore());
  return entry.Get();
}

Ref PlainSoupAdd(const RefVar& soup, const RefVar& frame) {
  return CommonSoupAddEntry(soup, frame, kAddModTime | kAddNewUniqueId);
}

// The frame is stored without a copy, so the caller's frame itself receives the time and id slots,
// and the resulting entry keeps no cached contents.
Ref SoupAddFlushed(const RefVar& soup, const RefVar& frame) {
  return CommonSoupAddEntry(soup, frame, kAddNoCopy | kAddModTime | kAddNewUniqueId);
}

// Mode 0 leaves both header slots as the frame brings them, including its modification time.
Ref PlainSoupAddWithUniqueID(const RefVar& soup, const RefVar& frame) {
  return CommonSoupAddEntry(soup, frame, 0);
}

Ref SoupAddFlushedWithUniqueId(const RefVar& soup, const RefVar& frame) {
  return CommonSoupAddEntry(soup, frame, kAddNoCopy);
}

Ref PlainSoupAddIndex(const RefVar& soup, const RefVar& description) {
  RefVar persistent(SoupPersistent(soup));
  RefVar path(GetSlot(description, RSSYMpath));
  // A path that is already indexed is no error: the call answers NIL and changes nothing.
  if (NOTNIL(IndexPathToIndexDesc(persistent, path, nullptr))) return NILREF;
  TStoreWrapper* wrapper = GetSoupStoreWrapper(soup);
  CheckWriteProtect(wrapper->Store());
  RefVar indexes(GetSlot(persistent, RSSYMindexes));
  // The count before the change is what lets a failure cut the appended description off again.
  long count = Length(indexes);
  RefVar oldModTime(GetSlot(persistent, RSSYMindexesmodtime));
  RefVar oldFlags(GetSlot(persistent, RSSYMflags));
  RefVar storeFrame(GetSlot(soup, RSSYMstoreobj));
  ThrowIfError(wrapper->LockStore());
  TExceptionHandler handler;
  if (handler.Run([&] {
        RefVar copy(NewIndexDesc(persistent, storeFrame, description, nullptr));
        AddArraySlot(indexes, copy);
        SetSlot(persistent, RSSYMindexesmodtime, CurrentModTime());
        SoupChanged(persistent, false);
        WriteFaultBlock(persistent);
        // The index objects are made after the description has joined the list and before the
        // entries are walked, since IndexEntries throws kSoupErrNoIndex when it finds no object
        // for the description.
        CreateSoupIndexObjects(soup);
        IndexEntries(soup, copy);
      }) != nullptr) {
    // The persistent frame and the index objects return to the state the store returns to.
    if (Length(indexes) > count) SetLength(indexes, count);
    // The old values were read before the lock and go back by hand, because the store's abort does
    // not reach the frame in memory.
    SetSlot(persistent, RSSYMindexesmodtime, oldModTime);
    SetSlot(persistent, RSSYMflags, oldFlags);
    wrapper->Abort();
    AbortSoupIndexes(soup);
    CreateSoupIndexObjects(soup);
    handler.PassOn();
  }
  ThrowIfError(wrapper->UnlockStore());
  return NILREF;
}

Ref PlainSoupRemoveIndex(const RefVar& soup, const RefVar& path) {
  RefVar persistent(SoupPersistent(soup));
  if (IsSymbolNamed(path.Get(), RSSYM_uniqueid)) ThrowOSErr(kSoupErrUniqueIdIndex);
  long position = 0;
  RefVar description(IndexPathToIndexDesc(persistent, path, &position));
  if (ISNIL(description.Get())) ThrowOSErr(kSoupErrNoIndex);
  TStoreWrapper* wrapper = GetSoupStoreWrapper(soup);
  CheckWriteProtect(wrapper->Store());
  // The id is read up front, since the object it names is deleted separately after the index's own
  // nodes are destroyed.
  Ref infoId = GetSlot(description, RSSYMindex);
  ThrowIfError(wrapper->LockStore());
  TSoupIndex* index = IndexObjectOf(soup, description.Get());
  RefVar storeFrame(GetSlot(soup, RSSYMstoreobj));
  RefVar indexes(GetSlot(persistent, RSSYMindexes));
  RefVar oldModTime(GetSlot(persistent, RSSYMindexesmodtime));
  RefVar oldFlags(GetSlot(persistent, RSSYMflags));
  TExceptionHandler handler;
  if (handler.Run([&] {
        if (index != nullptr) index->Destroy();
        if (ISINT(infoId))
          ThrowIfError(wrapper->Store()->DeleteObject(static_cast<unsigned long>(RINT(infoId))));
        long count = Length(indexes);
        // Closes the gap in place: removing position 1 from [a, b, c] gives [a, c, c], and the
        // shorter length then makes it [a, c].
        for (long k = position; k + 1 < count; ++k)
          SetArraySlotRef(indexes.Get(), k, GetArraySlotRef(indexes.Get(), k + 1));
        SetLength(indexes, count - 1);
        SetSlot(persistent, RSSYMindexesmodtime, CurrentModTime());
        SoupChanged(persistent, false);
        WriteFaultBlock(persistent);
        Ref sortId = GetSlot(description, RSSYMsortid);
        if (ISINT(sortId)) StoreRemoveSortTable(storeFrame, static_cast<long>(RINT(sortId)));
      }) != nullptr) {
    wrapper->Abort();
    if (index != nullptr) index->StoreAborted();
    // The description goes back in its place, as the store has it.
    if (IndexPathToIndexDesc(persistent, path, nullptr) == NILREF) {
      // The reverse of the removal: with b missing from [a, c] at position 1, the append gives [a,
      // c, b], the shift [a, c, c], and the last store [a, b, c]. If the failure came before the
      // list changed, the description is still found and this is skipped.
      AddArraySlot(indexes, description);
      for (long k = Length(indexes) - 1; k > position; --k)
        SetArraySlotRef(indexes.Get(), k, GetArraySlotRef(indexes.Get(), k - 1));
      SetArraySlotRef(indexes.Get(), position, description.Get());
    }
    SetSlot(persistent, RSSYMindexesmodtime, oldModTime);
    SetSlot(persistent, RSSYMflags, oldFlags);
    handler.PassOn();
  }
  ThrowIfError(wrapper->UnlockStore());
  // The cursors hear of the removal only after the unlock has succeeded, since a failed removal
  // leaves the index in use.
  EachSoupCursorDo(soup, kCursorsIndexRemoved, description);
  CreateSoupIndexObjects(soup);
  return NILREF;
}

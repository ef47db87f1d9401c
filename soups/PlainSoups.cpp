// Plain soups: the soup's own state, kept in its persistent frame and in the store's name index.
// Changes that touch several store objects run inside the store's lock and transaction and abort it
// on failure; single-slot changes write the persistent frame at once.
#include "soups/PlainSoups.h"

#include <functional>
#include <initializer_list>

#include "base/Exceptions.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/SortTables.h"
#include "soups/CollectCursors.h"
#include "soups/Entries.h"
#include "soups/EntryKeys.h"
#include "soups/EntrySizes.h"
#include "soups/IndexDescriptions.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "soups/UnionSoups.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSortTables.h"
#include "soups/StoreSoups.h"
#include "stores/PermObjects.h"
#include "stores/Store.h"
#include "stores/StoreWrapper.h"
#include "stores/index/SoupIndex.h"

namespace {

// Carries out the operations of a plain soup and offers C++ callers a way to send them as
// messages. A soup frame in memory holds the name, store, cache and next id, and its `_proto` slot
// leads to the persistent frame with the indexes, info, signature and flags. Functions that change
// the soup check the store for writing, alter the persistent frame and write it back, or work
// under the store's lock when several objects change. Index objects are reached through the ids in
// the descriptions. The functions from SendSoup on go through Send, so the soup's own method
// answers.
constexpr long kChangedMarks = 3;

// The persistent frame is itself a stored object, so the entry functions for the wrapper, object
// id and write-back work on it as they do on an entry.
TStoreWrapper* PersistentWrapper(const RefVar& persistent) {
  return EntryStoreWrapper(persistent);
}

void CheckSoupWritable(const RefVar& soup) {
  RefVar storeFrame(GetSlot(soup, RSSYMstoreobj));
  CheckWriteProtect(storeFrame);
}

// Finds the union soup by the soup's present name, so `thename` must be up to date before the
// call. When no union soup of that name is in the cache, nothing happens and none is made.
void RejoinUnionSoup(const RefVar& soup) {
  RefVar unionSoups(gUnionSoups);
  if (!IsArray(unionSoups)) return;
  RefVar name(GetSlot(soup, RSSYMthename));
  RefVar unionSoup(FindSoupInCache(unionSoups, name));
  if (NOTNIL(unionSoup.Get())) AddToUnionSoup(unionSoup, soup);
}

// No arguments give NIL, not an empty array. The list holds pointers to the callers' RefVars,
// which must live until the call returns.
Ref ArgumentsOf(std::initializer_list<const RefVar*> arguments) {
  if (arguments.size() == 0) return NILREF;
  RefVar array(MakeArrayOfClassArray(static_cast<long>(arguments.size())));
  long k = 0;
  for (const RefVar* argument : arguments)
    SetArraySlotRef(array.Get(), k++, argument->Get());
  return array.Get();
}

// The method is looked up when the message is sent, so a soup with its own version of a method
// runs that one.
Ref Send(const RefVar& soup, const char* selector, std::initializer_list<const RefVar*> arguments) {
  RefVar args(ArgumentsOf(arguments));
  RefVar message(Intern(selector));
  return DoMessage(soup, message, args);
}

}  // namespace

Ref CurrentModTime() {
  return MAKEINT(static_cast<long>(RealClock() & kModTimeMask));
}

// Gives null when the description has no integer index id, so callers test the result before using
// it.
TSoupIndex* IndexObjectOf(const RefVar& soup, Ref description) {
  RefVar desc(description);
  Ref id = GetSlot(desc, RSSYMindex);
  if (!ISINT(id)) return nullptr;
  return GetSoupIndexObject(soup, static_cast<unsigned long>(RINT(id)));
}

// Visits in key order of the index that id 0 selects, whose data are entry ids. A soup without
// that index has no visits. The visitor must not remove keys from this index, because each step
// starts from the key and data just visited.
void EachSoupEntryId(const RefVar& soup, const std::function<void(unsigned long)>& visit) {
  TSoupIndex* index = GetSoupIndexObject(soup, 0);
  if (index == nullptr) return;
  SKey key;
  SKey data;
  long result = index->First(&key, &data);
  while (result == 0) {
    // Keeps the low 32 bits, since a negative value would otherwise fill the upper half of a
    // 64-bit long: -2 becomes 0xFFFFFFFE.
    visit(static_cast<unsigned long>(static_cast<long>(data)) & 0xFFFFFFFFUL);
    // Separate variables take the result, so the key and data passed in stay intact while Next
    // fills in the new pair.
    SKey nextKey;
    SKey nextData;
    result = index->Next(key, data, 0, &nextKey, &nextData);
    key = nextKey;
    data = nextData;
  }
  // A positive result is the normal end, also for an empty index; a negative one is an error and
  // is thrown after the loop.
  if (result < 0) ThrowOSErr(result);
}

// A soup removed from its store has NIL here. Functions call this first so that such a soup is
// refused before anything is changed.
Ref SoupPersistent(const RefVar& soup) {
  Ref persistent = GetSlot(soup, RSSYM_proto);
  if (ISNIL(persistent)) ThrowOSErr(kSoupErrInvalidSoup);
  return persistent;
}

void SoupChanged(const RefVar& persistentFrame, bool write) {
  RefVar flags(GetSlot(persistentFrame, RSSYMflags));
  long value = 0;
  if (NOTNIL(flags.Get())) {
    if (!ISINT(flags.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, flags);
    value = static_cast<long>(RINT(flags.Get()));
  }
  // Both low bits must be set to stop here: flags of 5 have just one of them and become 7. This
  // return skips the write even when write is true, so a caller that changed other slots must
  // write the frame itself.
  if ((value & kChangedMarks) == kChangedMarks) return;
  SetSlot(persistentFrame, RSSYMflags, MAKEINT(value | kChangedMarks));
  if (write) WriteFaultBlock(persistentFrame);
}

Ref PlainSoupDirty(const RefVar& soup) {
  SetSlot(soup, RSSYMdirty, TRUEREF);
  GetSoupStoreWrapper(soup)->Dirty();
  return NILREF;
}

// Brings the index objects in memory back in step after the store has aborted. A soup without a
// persistent frame is passed over without an error, since this runs while another failure is being
// handled.
void AbortSoupIndexes(const RefVar& soup) {
  RefVar persistent(GetSlot(soup, RSSYM_proto));
  if (ISNIL(persistent.Get())) return;
  RefVar indexes(GetSlot(persistent, RSSYMindexes));
  if (!IsArray(indexes)) return;
  for (long k = 0; k < Length(indexes); ++k) {
    TSoupIndex* index = IndexObjectOf(soup, GetArraySlotRef(indexes.Get(), k));
    if (index != nullptr) index->StoreAborted();
  }
}

Ref CommonSoupGetName(const RefVar& soup) {
  return GetSlot(soup, RSSYMthename);
}

Ref PlainSoupGetStore(const RefVar& soup) {
  return GetSlot(soup, RSSYMstoreobj);
}

// The next id is kept in the soup frame in memory, not in the persistent frame, so this works
// without `_proto`.
Ref PlainSoupGetNextUID(const RefVar& soup) {
  return GetSlot(soup, RSSYMindexnextuid);
}

Ref PlainSoupGetSignature(const RefVar& soup) {
  RefVar persistent(SoupPersistent(soup));
  return GetSlot(persistent, RSSYMsignature);
}

Ref SoupGetFlags(const RefVar& soup) {
  RefVar persistent(SoupPersistent(soup));
  return GetSlot(persistent, RSSYMflags);
}

Ref SoupGetIndexesModTime(const RefVar& soup) {
  RefVar persistent(SoupPersistent(soup));
  return GetSlot(persistent, RSSYMindexesmodtime);
}

Ref SoupGetInfoModTime(const RefVar& soup) {
  RefVar persistent(SoupPersistent(soup));
  return GetSlot(persistent, RSSYMinfomodtime);
}

// Both checks come before the slot is set, so a refused call leaves the persistent frame as it
// was.
Ref PlainSoupSetSignature(const RefVar& soup, const RefVar& signature) {
  RefVar persistent(SoupPersistent(soup));
  CheckSoupWritable(soup);
  SetSlot(persistent, RSSYMsignature, signature);
  WriteFaultBlock(persistent);
  return signature.Get();
}

// The value replaces the whole slot: the marks that SoupChanged sets remain only if the given
// flags include them.
Ref SoupSetFlags(const RefVar& soup, const RefVar& flags) {
  RefVar persistent(SoupPersistent(soup));
  CheckSoupWritable(soup);
  SetSlot(persistent, RSSYMflags, flags);
  WriteFaultBlock(persistent);
  return NILREF;
}

Ref PlainSoupGetInfo(const RefVar& soup, const RefVar& slot) {
  RefVar persistent(SoupPersistent(soup));
  RefVar info(GetSlot(persistent, RSSYMinfo));
  if (!IsFrame(info)) return NILREF;
  return GetFrameSlotRef(info.Get(), slot.Get());
}

Ref PlainSoupGetAllInfo(const RefVar& soup) {
  RefVar persistent(SoupPersistent(soup));
  RefVar info(GetSlot(persistent, RSSYMinfo));
  if (ISNIL(info.Get())) return NILREF;
  // The caller gets a clone, so adding or replacing slots in it does not touch the stored info.
  return Clone(info);
}

Ref PlainSoupSetInfo(const RefVar& soup, const RefVar& slot, const RefVar& value) {
  RefVar persistent(SoupPersistent(soup));
  CheckSoupWritable(soup);
  // The soup stores its own deep copy, so later changes to the caller's value do not reach the
  // info.
  RefVar copy(TotalClone(value));
  RefVar tag(EnsureInternal(slot));
  RefVar info(GetSlot(persistent, RSSYMinfo));
  if (IsFrame(info)) {
    SetFrameSlot(info, tag, copy);
  } else {
    RefVar fresh(AllocateFrame());
    SetFrameSlot(fresh, tag, copy);
    SetSlot(persistent, RSSYMinfo, fresh);
  }
  // Noting a backup time does not count as a change of the info, so that slot leaves the info's
  // modification time alone.
  if (!IsSymbolNamed(tag.Get(), "QRVLastBackupTime")) SetSlot(persistent, RSSYMinfomodtime, CurrentModTime());
  // With false the marks are set in memory only; the one write below then stores the value, the
  // time and the marks together.
  SoupChanged(persistent, false);
  WriteFaultBlock(persistent);
  return NILREF;
}

Ref PlainSoupSetAllInfo(const RefVar& soup, const RefVar& info) {
  // The type is checked first because the given frame replaces the old info whole, and its slots
  // are not merged in.
  if (!IsFrame(info)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, info);
  RefVar persistent(SoupPersistent(soup));
  CheckSoupWritable(soup);
  RefVar copy(TotalClone(info));
  SetSlot(persistent, RSSYMinfo, copy);
  SetSlot(persistent, RSSYMinfomodtime, CurrentModTime());
  SoupChanged(persistent, false);
  WriteFaultBlock(persistent);
  return NILREF;
}

// Leaves out the `_uniqueID` index, which each description's path reveals, and hands out clones of
// the others.
Ref PlainSoupGetIndexes(const RefVar& soup) {
  RefVar persistent(SoupPersistent(soup));
  RefVar indexes(GetSlot(persistent, RSSYMindexes));
  long count = IsArray(indexes) ? Length(indexes) : 0;
  // Room for all but the `_uniqueID` description. Three descriptions including it fill two places
  // exactly; three without it make the array grow by one at the third.
  RefVar result(MakeArrayOfClassArray(count > 0 ? count - 1 : 0));
  long filled = 0;
  for (long k = 0; k < count; ++k) {
    RefVar description(GetArraySlotRef(indexes.Get(), k));
    if (IsSymbolNamed(GetSlot(description, RSSYMpath), "_uniqueID")) continue;
    RefVar copy(Clone(description));
    if (filled == Length(result)) SetLength(result, filled + 1);
    SetArraySlotRef(result.Get(), filled++, copy.Get());
  }
  SetLength(result, filled);
  return result.Get();
}

// Keeps one size for each description, at the same position as in `indexes` and with `_uniqueID`
// included, so positions can differ from those of PlainSoupGetIndexes. A description without an
// index object counts 0.
Ref PlainSoupIndexSizes(const RefVar& soup) {
  RefVar persistent(SoupPersistent(soup));
  RefVar indexes(GetSlot(persistent, RSSYMindexes));
  long count = IsArray(indexes) ? Length(indexes) : 0;
  RefVar result(MakeArrayOfClassArray(count));
  for (long k = 0; k < count; ++k) {
    TSoupIndex* index = IndexObjectOf(soup, GetArraySlotRef(indexes.Get(), k));
    SetArraySlotRef(result.Get(), k, MAKEINT(index != nullptr ? index->TotalSize() : 0));
  }
  return result.Get();
}

Ref PlainSoupGetSize(const RefVar& soup) {
  RefVar persistent(SoupPersistent(soup));
  TStoreWrapper* wrapper = GetSoupStoreWrapper(soup);
  long total = 0;
  // Two entries of 200 and 300 bytes, texts and large objects included, and two indexes of 512
  // bytes each make 1524.
  EachSoupEntryId(soup, [&](unsigned long id) { total += EntrySize(id, wrapper, true); });
  RefVar sizes(PlainSoupIndexSizes(soup));
  for (long k = Length(sizes) - 1; k >= 0; --k)
    total += static_cast<long>(RINT(GetArraySlotRef(sizes.Get(), k)));
  return MAKEINT(total);
}

// Converts the key to the index's form and back, so the answer shows the key as the index
// described by that path would hold it. A path without an index throws.
Ref PlainSoupMakeKey(const RefVar& soup, const RefVar& key, const RefVar& path) {
  RefVar persistent(SoupPersistent(soup));
  RefVar description(IndexPathToIndexDesc(persistent, path, nullptr));
  if (ISNIL(description.Get())) ThrowOSErr(kSoupErrNoIndex);
  RefVar type(GetSlot(description, RSSYMtype));
  SKey skey;
  KeyToSKey(key, type, &skey, nullptr, nullptr);
  return SKeyToKey(skey, type, nullptr);
}

// Answers NIL where SoupPersistent would throw, so a removed soup can be asked. The store frame
// must still have its wrapper too.
Ref SoupIsValid(const RefVar& soup) {
  if (ISNIL(GetSlot(soup, RSSYM_proto))) return NILREF;
  return StoreFrameWrapper(GetSlot(soup, RSSYMstoreobj)) != nullptr ? TRUEREF : NILREF;
}

Ref PlainSoupSetName(const RefVar& soup, const RefVar& name) {
  CheckSoupName(name);
  RefVar oldName(GetSlot(soup, RSSYMthename));
  // A name that differs only in case counts as the same one: renaming "Notes" to "NOTES" returns
  // here and leaves the stored name alone.
  if (IsString(oldName) && CompareStringNoCase(GetCString(name), GetCString(oldName)) == 0) return name.Get();
  RefVar storeFrame(GetSlot(soup, RSSYMstoreobj));
  if (StoreGetSoupId(storeFrame, name) != 0) ThrowOSErr(kSoupErrSoupNameInUse);
  RefVar persistent(SoupPersistent(soup));
  TStoreWrapper* wrapper = PersistentWrapper(persistent);
  unsigned long id = EntryObjectId(persistent);
  // Tested before the lock is taken, so a refusal leaves no lock to release.
  CheckWriteProtect(storeFrame);
  ThrowIfError(wrapper->LockStore());
  TExceptionHandler handler;
  // Adding the new name and deleting the old one succeed or fail together: an error in either
  // aborts the transaction and is passed on, and the soup frame still has its old name.
  if (handler.Run([&] {
        AddSoupName(storeFrame, name, id);
        DeleteSoupName(storeFrame, oldName, id);
      }) != nullptr) {
    ThrowIfError(wrapper->Abort());
    handler.PassOn();
  }
  ThrowIfError(wrapper->UnlockStore());
  // The soup leaves its union soup under the old name; RejoinUnionSoup looks the union soup up by
  // `thename` and so has to wait until the new name is set.
  RemoveFromUnionSoup(soup);
  RefVar copy(TotalClone(name));
  RefVar nohint(RSSYMstring_2Enohint);
  // The class is changed on the copy, so the caller's string keeps its own.
  SetClass(copy, nohint);
  SetSlot(soup, RSSYMthename, copy);
  RejoinUnionSoup(soup);
  return name.Get();
}

// Turns the cached entries into ordinary frames, so code that still holds one keeps its contents
// after the stored object is deleted. It must therefore run while the objects can still be read
// from the store.
void SoupCacheRemoveAllEntries(const RefVar& soup) {
  RefVar cache(GetSlot(soup, RSSYMcache));
  if (!IsArray(cache)) return;
  for (long k = Length(cache) - 1; k >= 0; --k) {
    RefVar entry(GetArraySlotRef(cache.Get(), k));
    if (!IsFaultBlock(entry.Get())) continue;
    // An entry that is already loaded keeps its frame with any changes made in memory; otherwise
    // the frame is read from the store now.
    RefVar frame(NoFaultObjectPtr(entry.Get())->Slots()[kFaultBlockObjectSlot]);
    if (ISNIL(frame.Get())) frame = LoadPermObject(EntryStoreWrapper(entry), EntryObjectId(entry), nullptr);
    // Empties the cache slot first, so the cache does not go on holding the frame that takes the
    // entry's place.
    ClearEntryCacheSlot(cache, k);
    ReplaceObjectRef(entry.Get(), frame.Get());
  }
}

// Deletes the entry objects and then empties the indexes in one transaction. Cached entries are
// detached first, because they may still need loading from the store.
Ref PlainSoupRemoveAllEntries(const RefVar& soup) {
  RefVar persistent(SoupPersistent(soup));
  CheckSoupWritable(soup);
  RefVar storeFrame(GetSlot(soup, RSSYMstoreobj));
  TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);
  RemoveFromUnionSoup(soup);
  SoupCacheRemoveAllEntries(soup);
  ThrowIfError(wrapper->LockStore());
  bool rejoined = false;
  TExceptionHandler handler;
  if (handler.Run([&] {
        // The indexes are still whole during this walk, which finds the entries through them;
        // destroying them first would leave nothing to visit.
        EachSoupEntryId(soup, [&](unsigned long id) { DeletePermObject(wrapper, id); });
        RefVar indexes(GetSlot(persistent, RSSYMindexes));
        for (long k = 0; IsArray(indexes) && k < Length(indexes); ++k) {
          TSoupIndex* index = IndexObjectOf(soup, GetArraySlotRef(indexes.Get(), k));
          if (index != nullptr) index->Destroy();
        }
        RejoinUnionSoup(soup);
        rejoined = true;
        // Saves the running next id in the persistent frame, since the emptied indexes no longer
        // hold ids to tell how far the numbering had gone.
        SetSlot(persistent, RSSYMlastuid, GetSlot(soup, RSSYMindexnextuid));
        SoupChanged(persistent, false);
        WriteFaultBlock(persistent);
      }) != nullptr) {
    wrapper->Abort();
    // The store's abort restores the stored objects, but the index objects in memory have to be
    // told separately.
    AbortSoupIndexes(soup);
    // The soup stays a member of its union soup: its entries are all still on the store.
    if (!rejoined) RejoinUnionSoup(soup);
    handler.PassOn();
  }
  ThrowIfError(wrapper->UnlockStore());
  return NILREF;
}

// Wrapper, object id and name are fetched at the start, while the soup is still whole, because the
// later steps cut its links.
Ref PlainSoupRemoveFromStore(const RefVar& soup) {
  RefVar persistent(SoupPersistent(soup));
  TStoreWrapper* wrapper = PersistentWrapper(persistent);
  unsigned long id = EntryObjectId(persistent);
  CheckSoupWritable(soup);
  RefVar storeFrame(GetSlot(soup, RSSYMstoreobj));
  RefVar name(GetSlot(soup, RSSYMthename));
  // Runs under its own lock and ends before the one below is taken. It also rejoins the union
  // soup, which is why the soup is taken out again after it.
  PlainSoupRemoveAllEntries(soup);
  RemoveFromUnionSoup(soup);
  EachSoupCursorDo(soup, 1, soup);
  ThrowIfError(wrapper->LockStore());
  TExceptionHandler handler;
  if (handler.Run([&] {
        RefVar indexes(GetSlot(persistent, RSSYMindexes));
        for (long k = 0; IsArray(indexes) && k < Length(indexes); ++k) {
          RefVar description(GetArraySlotRef(indexes.Get(), k));
          Ref infoId = GetSlot(description, RSSYMindex);
          // Emptying the soup left the index info objects in place; each is deleted here by the id
          // in its description.
          if (ISINT(infoId))
            ThrowIfError(wrapper->Store()->DeleteObject(static_cast<unsigned long>(RINT(infoId))));
          Ref sortId = GetSlot(description, RSSYMsortid);
          // Gives back this index's use of the sort table that NewIndexDesc stored for it.
          if (ISINT(sortId)) StoreRemoveSortTable(storeFrame, static_cast<long>(RINT(sortId)));
        }
        DeleteSoupName(storeFrame, name, id);
        // From here on SoupIsValid answers NIL and SoupPersistent throws for frames that scripts
        // still hold.
        SetSlot(soup, RSSYM_proto, NILREF);
        RefVar soups(GetSlot(storeFrame, RSSYMsoups));
        // Takes the soup out of the store's list of known soups, so it is not handed out again
        // from there.
        if (IsArray(soups)) DeleteEntryFromCache(soups, soup);
        DeletePermObject(wrapper, id);
      }) != nullptr) {
    ThrowIfError(wrapper->Abort());
    handler.PassOn();
  }
  ThrowIfError(wrapper->UnlockStore());
  return NILREF;
}

// For messages with exactly one argument; the selector is turned into a symbol at each call.
Ref SendSoup(const RefVar& soup, const char* selector, const RefVar& argument) {
  return Send(soup, selector, {&argument});
}

// Unlike CommonSoupGetName, which reads the slot directly, this respects a soup that answers the
// message in its own way.
Ref SoupGetName(const RefVar& soup) {
  return Send(soup, "GetName", {});
}

Ref SoupSetName(const RefVar& soup, const RefVar& name) {
  return Send(soup, "SetName", {&name});
}

Ref SoupGetSignature(const RefVar& soup) {
  return Send(soup, "GetSignature", {});
}

// The signature is wrapped as an integer object first, since message arguments have to be Refs.
Ref SoupSetSignature(const RefVar& soup, long signature) {
  RefVar value(MAKEINT(signature));
  return Send(soup, "SetSignature", {&value});
}

Ref SoupGetInfo(const RefVar& soup, const RefVar& slot) {
  return Send(soup, "GetInfo", {&slot});
}

Ref SoupSetInfo(const RefVar& soup, const RefVar& slot, const RefVar& value) {
  return Send(soup, "SetInfo", {&slot, &value});
}

Ref SoupGetAllInfo(const RefVar& soup) {
  return Send(soup, "GetAllInfo", {});
}

Ref SoupSetAllInfo(const RefVar& soup, const RefVar& info) {
  return Send(soup, "SetAllInfo", {&info});
}

Ref SoupRemoveAllEntries(const RefVar& soup) {
  return Send(soup, "RemoveAllEntries", {});
}

Ref SoupRemoveFromStore(const RefVar& soup) {
  return Send(soup, "RemoveFromStore", {});
}

Ref SoupGetStore(const RefVar& soup) {
  return Send(soup, "GetStore", {});
}

Ref SoupGetIndexes(const RefVar& soup) {
  return Send(soup, "GetIndexes", {});
}

Ref SoupGetNextUID(const RefVar& soup) {
  return Send(soup, "GetNextUID", {});
}

// Another name for SoupQuery; both end in the same message.
Ref Query(const RefVar& soup, const RefVar& querySpec) {
  return SoupQuery(soup, querySpec);
}

Ref SoupQuery(const RefVar& soup, const RefVar& querySpec) {
  return Send(soup, "Query", {&querySpec});
}

Ref SoupCopyEntries(const RefVar& soup, const RefVar& destination) {
  return Send(soup, "CopyEntries", {&destination});
}

Ref SoupFlush(const RefVar& soup) {
  return Send(soup, "flush", {});
}

Ref SoupAddIndex(const RefVar& soup, const RefVar& description) {
  return Send(soup, "AddIndex", {&description});
}

Ref SoupRemoveIndex(const RefVar& soup, const RefVar& path) {
  return Send(soup, "RemoveIndex", {&path});
}

Ref SoupAdd(const RefVar& soup, const RefVar& frame) {
  return Send(soup, "Add", {&frame});
}

// Exceptions are not caught here or in Send, so a failure inside the soup's method reaches the C++
// caller.
Ref SoupAddWithUniqueID(const RefVar& soup, const RefVar& frame) {
  return Send(soup, "AddWithUniqueID", {&frame});
}

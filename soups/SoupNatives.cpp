// The soup layer's script functions.
#include "soups/SoupNatives.h"

#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "soups/Aliases.h"
#include "soups/CopyEntries.h"
#include "soups/Entries.h"
#include "soups/EntryChanges.h"
#include "soups/EntrySizes.h"
#include "soups/MeetingSoupServices.h"
#include "soups/PlainSoups.h"
#include "soups/SoupIndexing.h"
#include "soups/StoreCardSlots.h"
#include "soups/StoreMethods.h"
#include "soups/StoreSoups.h"
#include "soups/Tags.h"
#include "soups/large-objects/LargeBinaries.h"

// Adapts the soup layer's entry, store and query functions to the form script natives have, a
// receiver followed by arguments, and binds them by name. The entry and query functions ignore the
// receiver and work on their arguments, while the store object functions pass the receiver on as
// the store frame. Tests answer TRUEREF or NIL, and sizes, ids and times go back as script
// integers. FGetStores answers gStores itself, the array that RegisterTStore grows and
// RemoveTStore shrinks, not a copy. RegisterSoupNatives hands these functions to the interpreter
// in one table, along with soup, store and tag functions that already have the native form.
Ref FGetStores(const RefVar& rcvr) {
  return gStores;
}

// Scripts take only NIL as false, so a C++ false has to become NILREF; MAKEINT(0) would count as
// true.
Ref FIsSoupEntry(const RefVar& rcvr, const RefVar& value) {
  return IsSoupEntry(value.Get()) ? TRUEREF : NILREF;
}

// Makes no entry test of its own, unlike FIsProxyEntry: the value reaches EntryValid as the script
// gave it.
Ref FEntryValid(const RefVar& rcvr, const RefVar& entry) {
  return EntryValid(entry) ? TRUEREF : NILREF;
}

// The Ref is returned at once with nothing allocated in between, so no RefVar has to hold it. Work
// added after the call would need one, since an allocation may move objects.
Ref FEntrySoup(const RefVar& rcvr, const RefVar& entry) {
  return EntrySoup(entry);
}

Ref FEntryStore(const RefVar& rcvr, const RefVar& entry) {
  return EntryStore(entry);
}

// The handler comes before the object here, whereas FEntrySetHandler and FEntrySetCachedObject
// take the entry first.
Ref FNewProxyEntry(const RefVar& rcvr, const RefVar& handler, const RefVar& object) {
  return NewProxyEntry(handler, object);
}

Ref FIsProxyEntry(const RefVar& rcvr, const RefVar& value) {
  // This test must stay first: a value that is no entry is answered with NIL and does not reach
  // IsProxyEntry.
  if (!IsSoupEntry(value.Get())) return NILREF;
  return IsProxyEntry(value) ? TRUEREF : NILREF;
}

// MAKEINT packs the number into the Ref itself, so no object is made, but the value must fit in
// the bits the tag leaves free.
Ref FEntrySize(const RefVar& rcvr, const RefVar& entry) {
  return MAKEINT(EntrySize(entry));
}

Ref FEntrySizeWithoutVBOs(const RefVar& rcvr, const RefVar& entry) {
  return MAKEINT(EntrySizeWithoutVBOs(entry));
}

Ref FEntryTextSize(const RefVar& rcvr, const RefVar& entry) {
  return MAKEINT(EntryTextSize(entry));
}

// Ids are handed out by each soup from its own counter, so entries of two soups can have the same
// one; an id identifies an entry only together with its soup.
Ref FEntryUniqueID(const RefVar& rcvr, const RefVar& entry) {
  return MAKEINT(EntryUniqueID(entry));
}

Ref FEntryModTime(const RefVar& rcvr, const RefVar& entry) {
  return MAKEINT(EntryModTime(entry));
}

// Registered under the longer name FFrameDirty__FRC6RefVarT1, not under the function's own name,
// so a search of the table for an exact match with the C++ name misses it.
Ref FFrameDirty(const RefVar& rcvr, const RefVar& entry) {
  return EntryDirty(entry.Get()) ? TRUEREF : NILREF;
}

Ref FEntryIsResident(const RefVar& rcvr, const RefVar& entry) {
  return EntryIsResident(entry) ? TRUEREF : NILREF;
}

// NIL is answered whatever the call did, so it must not be read as false or as a failure. The same
// holds for the other entry functions below that end in NILREF.
Ref FEntryChange(const RefVar& rcvr, const RefVar& entry) {
  EntryChange(entry);
  return NILREF;
}

Ref FEntryFlush(const RefVar& rcvr, const RefVar& entry) {
  EntryFlush(entry);
  return NILREF;
}

Ref FEntryChangeWithModTime(const RefVar& rcvr, const RefVar& entry) {
  EntryChangeWithModTime(entry);
  return NILREF;
}

// Each way of writing a change back is a script function of its own, with its own row in the
// table, rather than one function with a mode argument.
Ref FEntryChangeVerbatim(const RefVar& rcvr, const RefVar& entry) {
  EntryChangeVerbatim(entry);
  return NILREF;
}

Ref FEntryUndoChanges(const RefVar& rcvr, const RefVar& entry) {
  EntryUndoChanges(entry);
  return NILREF;
}

Ref FEntryRemoveFromSoup(const RefVar& rcvr, const RefVar& entry) {
  EntryRemoveFromSoup(entry);
  return NILREF;
}

// The entry to change comes first and the frame second. Both are plain RefVar references, so the
// compiler does not notice when they are swapped.
Ref FEntryReplace(const RefVar& rcvr, const RefVar& entry, const RefVar& frame) {
  EntryReplace(entry, frame);
  return NILREF;
}

Ref FEntryReplaceWithModTime(const RefVar& rcvr, const RefVar& entry, const RefVar& frame) {
  EntryReplaceWithModTime(entry, frame);
  return NILREF;
}

// Passes on what EntryCopy answers, while FEntryMove, with the same arguments, answers NIL.
Ref FEntryCopy(const RefVar& rcvr, const RefVar& entry, const RefVar& soup) {
  return EntryCopy(entry, soup);
}

Ref FEntryMove(const RefVar& rcvr, const RefVar& entry, const RefVar& soup) {
  EntryMove(entry, soup);
  return NILREF;
}

Ref FEntrySetHandler(const RefVar& rcvr, const RefVar& entry, const RefVar& handler) {
  EntrySetHandler(entry, handler);
  return NILREF;
}

Ref FEntryHandler(const RefVar& rcvr, const RefVar& entry) {
  return EntryHandler(entry);
}

// The object is handed to the entry layer as it is; FEntryCachedObject is the matching read.
Ref FEntrySetCachedObject(const RefVar& rcvr, const RefVar& entry, const RefVar& object) {
  EntrySetCachedObject(entry, object);
  return NILREF;
}

Ref FEntryCachedObject(const RefVar& rcvr, const RefVar& entry) {
  return EntryCachedObject(entry);
}

// The soup is the first argument, not the receiver, so the table gives a count of 2. The soup
// method frame's `Query` is CommonSoupQuery instead, with the soup as receiver and a count of 1.
Ref FQuery(const RefVar& rcvr, const RefVar& soup, const RefVar& querySpec) {
  return SoupQuery(soup, querySpec);
}

// From here on the receiver matters: it is the store frame the function works on. The table also
// binds StoreAbort under its own name, so both names lead to the same code.
Ref FStoreAbort(const RefVar& rcvr) {
  return StoreAbort(rcvr);
}

// The length comes before the offset: a script passing (id, 16, 4) gives a length of 16 and an
// offset of 4.
Ref FReadStoreObject(const RefVar& rcvr, const RefVar& id, const RefVar& length, const RefVar& offset) {
  return StoreReadObject(rcvr, id, length, offset);
}

// The binary stands between the id and the length, so the length and offset are one place further
// along than in FReadStoreObject.
Ref FWriteStoreObject(const RefVar& rcvr, const RefVar& id, const RefVar& binary, const RefVar& length,
                      const RefVar& offset) {
  return StoreWriteObject(rcvr, id, binary, length, offset);
}

// Registered for four arguments, as the script function is: the last two are not used.
Ref FWriteEntireStoreObject(const RefVar& rcvr, const RefVar& id, const RefVar& binary, const RefVar&,
                            const RefVar&) {
  // StoreWriteWholeObject also has its own row, with a count of 2, so scripts reach the same write
  // with either number of arguments.
  return StoreWriteWholeObject(rcvr, id, binary);
}

Ref FNewStoreObject(const RefVar& rcvr, const RefVar& size) {
  return StoreNewObject(rcvr, size);
}

Ref FDeleteStoreObject(const RefVar& rcvr, const RefVar& id) {
  return StoreDeleteObject(rcvr, id);
}

// The id comes first and the new size second; both are script values, handed on without being
// checked here.
Ref FSetStoreObjectSize(const RefVar& rcvr, const RefVar& id, const RefVar& size) {
  return StoreSetObjectSize(rcvr, id, size);
}

Ref FGetStoreObjectSize(const RefVar& rcvr, const RefVar& id) {
  return StoreGetObjectSize(rcvr, id);
}

// InitQueries calls this once the store list, entries and large objects are set up, and before the
// soup prototypes are made. The counts in the rows leave out the receiver: FEntryReplace has three
// parameters and a count of 2, FGetStores has one and a count of 0. Functions that already take
// the store or soup frame as receiver, such as StoreGetCardSlot, are bound directly without a
// wrapper.
void RegisterSoupNatives() {
  InstallMeetingSoupServices();
  // Entries.
  static constexpr SNativeRegistration kNatives[] = {
      {"FIsValid", FIsValid, 1},
      {"FIsSoupEntry", FIsSoupEntry, 1},
      {"FEntryValid", FEntryValid, 1},
      {"FEntrySoup", FEntrySoup, 1},
      {"FEntryStore", FEntryStore, 1},
      {"FNewProxyEntry", FNewProxyEntry, 2},
      {"FIsProxyEntry", FIsProxyEntry, 1},
      // Entry changes.
      {"FFrameDirty__FRC6RefVarT1", FFrameDirty, 1},
      {"FEntryIsResident", FEntryIsResident, 1},
      {"FEntryChange", FEntryChange, 1},
      {"FEntryFlush", FEntryFlush, 1},
      {"FEntryChangeWithModTime", FEntryChangeWithModTime, 1},
      {"FEntryChangeVerbatim", FEntryChangeVerbatim, 1},
      {"FEntryUndoChanges", FEntryUndoChanges, 1},
      {"FEntryRemoveFromSoup", FEntryRemoveFromSoup, 1},
      {"FEntryReplace", FEntryReplace, 2},
      {"FEntryReplaceWithModTime", FEntryReplaceWithModTime, 2},
      {"FEntryCopy", FEntryCopy, 2},
      {"FEntryMove", FEntryMove, 2},
      {"FEntrySetHandler", FEntrySetHandler, 2},
      {"FEntryHandler", FEntryHandler, 1},
      {"FEntrySetCachedObject", FEntrySetCachedObject, 2},
      {"FEntryCachedObject", FEntryCachedObject, 1},
      // Entry sizes, unique ids and modification times.
      {"FEntrySize", FEntrySize, 1},
      {"FEntrySizeWithoutVBOs", FEntrySizeWithoutVBOs, 1},
      {"FEntryTextSize", FEntryTextSize, 1},
      {"FEntryUniqueID", FEntryUniqueID, 1},
      {"FEntryModTime", FEntryModTime, 1},
      // Soups on a store.
      {"StoreGetSoup", StoreGetSoup, 1},
      {"StoreHasSoup", StoreHasSoup, 1},
      {"StoreCreateSoup", StoreCreateSoup, 2},
      {"StoreGetSoupNames", StoreGetSoupNames, 0},
      // Store methods.
      {"StoreGetName", StoreGetName, 0},
      {"StoreSetName", StoreSetName, 1},
      {"StoreGetKind", StoreGetKind, 0},
      {"StoreGetSignature", StoreGetSignature, 0},
      {"StoreSetSignature", StoreSetSignature, 1},
      {"StoreGetInfo", StoreGetInfo, 1},
      {"StoreSetInfo", StoreSetInfo, 2},
      {"StoreGetAllInfo", StoreGetAllInfo, 0},
      {"StoreSetAllInfo", StoreSetAllInfo, 1},
      {"StoreTotalSize", StoreTotalSize, 0},
      {"StoreUsedSize", StoreUsedSize, 0},
      {"StoreIsReadOnly", StoreIsReadOnly, 0},
      {"StoreIsValid", StoreIsValid, 0},
      {"StoreLock", StoreLock, 0},
      {"StoreUnlock", StoreUnlock, 0},
      {"FStoreAbort", FStoreAbort, 0},
      {"StoreErase", StoreErase, 0},
      {"StoreCheckWriteProtect", StoreCheckWriteProtect, 0},
      {"FReadStoreObject", FReadStoreObject, 3},
      {"FWriteStoreObject", FWriteStoreObject, 4},
      {"FWriteEntireStoreObject", FWriteEntireStoreObject, 4},
      {"FNewStoreObject", FNewStoreObject, 1},
      {"FDeleteStoreObject", FDeleteStoreObject, 1},
      {"FSetStoreObjectSize", FSetStoreObjectSize, 2},
      {"FGetStoreObjectSize", FGetStoreObjectSize, 1},
      {"StoreAbort", StoreAbort, 0},
      {"StoreReadObject", StoreReadObject, 3},
      {"StoreWriteObject", StoreWriteObject, 4},
      {"StoreWriteWholeObject", StoreWriteWholeObject, 2},
      {"StoreNewObject", StoreNewObject, 1},
      {"StoreDeleteObject", StoreDeleteObject, 1},
      {"StoreSetObjectSize", StoreSetObjectSize, 2},
      {"StoreGetObjectSize", StoreGetObjectSize, 1},
      {"StoreHasPassword", StoreHasPassword, 0},
      {"StoreSetPassword", StoreSetPassword, 2},
      {"FGetStoreCardSlot", StoreGetCardSlot, 0},
      {"FGetCardSlotStores", FGetCardSlotStores, 1},
      {"FGetStoreCardType", StoreGetCardType, 0},
      {"PlainSoupFlush", PlainSoupFlush, 0},
      // Plain soups.
      {"FQuery", FQuery, 2},
      {"CommonSoupGetName", CommonSoupGetName, 0},
      {"PlainSoupSetName", PlainSoupSetName, 1},
      {"PlainSoupGetStore", PlainSoupGetStore, 0},
      {"PlainSoupGetIndexes", PlainSoupGetIndexes, 0},
      {"PlainSoupIndexSizes", PlainSoupIndexSizes, 0},
      {"PlainSoupGetSignature", PlainSoupGetSignature, 0},
      {"PlainSoupSetSignature", PlainSoupSetSignature, 1},
      {"PlainSoupGetNextUID", PlainSoupGetNextUID, 0},
      {"PlainSoupGetInfo", PlainSoupGetInfo, 1},
      {"PlainSoupSetInfo", PlainSoupSetInfo, 2},
      {"PlainSoupGetAllInfo", PlainSoupGetAllInfo, 0},
      {"PlainSoupSetAllInfo", PlainSoupSetAllInfo, 1},
      {"SoupGetFlags", SoupGetFlags, 0},
      {"SoupSetFlags", SoupSetFlags, 1},
      {"PlainSoupRemoveAllEntries", PlainSoupRemoveAllEntries, 0},
      {"PlainSoupRemoveFromStore", PlainSoupRemoveFromStore, 0},
      {"PlainSoupGetSize", PlainSoupGetSize, 0},
      {"PlainSoupMakeKey", PlainSoupMakeKey, 2},
      {"SoupIsValid", SoupIsValid, 0},
      {"SoupGetIndexesModTime", SoupGetIndexesModTime, 0},
      {"SoupGetInfoModTime", SoupGetInfoModTime, 0},
      // Adding entries and indexes.
      {"PlainSoupAdd", PlainSoupAdd, 1},
      {"SoupAddFlushed", SoupAddFlushed, 1},
      {"PlainSoupAddWithUniqueID", PlainSoupAddWithUniqueID, 1},
      {"SoupAddFlushedWithUniqueId", SoupAddFlushedWithUniqueId, 1},
      {"PlainSoupAddIndex", PlainSoupAddIndex, 1},
      {"PlainSoupRemoveIndex", PlainSoupRemoveIndex, 1},
      // The store list.
      {"FGetStores", FGetStores, 0},
      // Aliases and package stores.
      {"FGetPackageStore", FGetPackageStore, 1},
      {"FMakeEntryAlias", FMakeEntryAlias, 1},
      {"FIsEntryAlias", FIsEntryAlias, 1},
      {"FResolveEntryAlias", FResolveEntryAlias, 1},
      {"FIsSameEntry", FIsSameEntry, 2},
      // Tags.
      {"PlainSoupAddTags", PlainSoupAddTags, 1},
      {"PlainSoupRemoveTags", PlainSoupRemoveTags, 1},
      {"PlainSoupModifyTag", PlainSoupModifyTag, 2},
      {"PlainSoupHasTags", PlainSoupHasTags, 0},
      {"PlainSoupGetTags", PlainSoupGetTags, 0},
      // Copying entries.
      {"PlainSoupCopyEntries", PlainSoupCopyEntries, 1},
      {"PlainSoupCopyEntriesWithCallBack", PlainSoupCopyEntriesWithCallBack, 3},
  };
  // The table is a template argument, so it must be a constant with static storage; an ordinary
  // local array would not compile here. The large-binary functions are registered by a call of
  // their own and have no rows above.
  RegisterNativeFunctions<kNatives>();
  // Large binaries.
  RegisterLargeBinaryNatives();
}

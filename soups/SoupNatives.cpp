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

Ref FGetStores(const RefVar& rcvr) {
  return gStores;
}

Ref FIsSoupEntry(const RefVar& rcvr, const RefVar& value) {
  return IsSoupEntry(value.Get()) ? TRUEREF : NILREF;
}

Ref FEntryValid(const RefVar& rcvr, const RefVar& entry) {
  return EntryValid(entry) ? TRUEREF : NILREF;
}

Ref FEntrySoup(const RefVar& rcvr, const RefVar& entry) {
  return EntrySoup(entry);
}

Ref FEntryStore(const RefVar& rcvr, const RefVar& entry) {
  return EntryStore(entry);
}

Ref FNewProxyEntry(const RefVar& rcvr, const RefVar& handler, const RefVar& object) {
  return NewProxyEntry(handler, object);
}

Ref FIsProxyEntry(const RefVar& rcvr, const RefVar& value) {
  if (!IsSoupEntry(value.Get())) return NILREF;
  return IsProxyEntry(value) ? TRUEREF : NILREF;
}

Ref FEntrySize(const RefVar& rcvr, const RefVar& entry) {
  return MAKEINT(EntrySize(entry));
}

Ref FEntrySizeWithoutVBOs(const RefVar& rcvr, const RefVar& entry) {
  return MAKEINT(EntrySizeWithoutVBOs(entry));
}

Ref FEntryTextSize(const RefVar& rcvr, const RefVar& entry) {
  return MAKEINT(EntryTextSize(entry));
}

Ref FEntryUniqueID(const RefVar& rcvr, const RefVar& entry) {
  return MAKEINT(EntryUniqueID(entry));
}

Ref FEntryModTime(const RefVar& rcvr, const RefVar& entry) {
  return MAKEINT(EntryModTime(entry));
}

Ref FFrameDirty(const RefVar& rcvr, const RefVar& entry) {
  return EntryDirty(entry.Get()) ? TRUEREF : NILREF;
}

Ref FEntryIsResident(const RefVar& rcvr, const RefVar& entry) {
  return EntryIsResident(entry) ? TRUEREF : NILREF;
}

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

Ref FEntryReplace(const RefVar& rcvr, const RefVar& entry, const RefVar& frame) {
  EntryReplace(entry, frame);
  return NILREF;
}

Ref FEntryReplaceWithModTime(const RefVar& rcvr, const RefVar& entry, const RefVar& frame) {
  EntryReplaceWithModTime(entry, frame);
  return NILREF;
}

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

Ref FEntrySetCachedObject(const RefVar& rcvr, const RefVar& entry, const RefVar& object) {
  EntrySetCachedObject(entry, object);
  return NILREF;
}

Ref FEntryCachedObject(const RefVar& rcvr, const RefVar& entry) {
  return EntryCachedObject(entry);
}

Ref FQuery(const RefVar& rcvr, const RefVar& soup, const RefVar& querySpec) {
  return SoupQuery(soup, querySpec);
}

Ref FStoreAbort(const RefVar& rcvr) {
  return StoreAbort(rcvr);
}

Ref FReadStoreObject(const RefVar& rcvr, const RefVar& id, const RefVar& length, const RefVar& offset) {
  return StoreReadObject(rcvr, id, length, offset);
}

Ref FWriteStoreObject(const RefVar& rcvr, const RefVar& id, const RefVar& binary, const RefVar& length,
                      const RefVar& offset) {
  return StoreWriteObject(rcvr, id, binary, length, offset);
}

// Registered for four arguments, as the script function is: the last two are not used.
Ref FWriteEntireStoreObject(const RefVar& rcvr, const RefVar& id, const RefVar& binary, const RefVar&,
                            const RefVar&) {
  return StoreWriteWholeObject(rcvr, id, binary);
}

Ref FNewStoreObject(const RefVar& rcvr, const RefVar& size) {
  return StoreNewObject(rcvr, size);
}

Ref FDeleteStoreObject(const RefVar& rcvr, const RefVar& id) {
  return StoreDeleteObject(rcvr, id);
}

Ref FSetStoreObjectSize(const RefVar& rcvr, const RefVar& id, const RefVar& size) {
  return StoreSetObjectSize(rcvr, id, size);
}

Ref FGetStoreObjectSize(const RefVar& rcvr, const RefVar& id) {
  return StoreGetObjectSize(rcvr, id);
}

void RegisterSoupNatives() {
  InstallMeetingSoupServices();
  // Entries.
  RegisterNativeFunction("FIsValid", FIsValid, 1);
  RegisterNativeFunction("FIsSoupEntry", FIsSoupEntry, 1);
  RegisterNativeFunction("FEntryValid", FEntryValid, 1);
  RegisterNativeFunction("FEntrySoup", FEntrySoup, 1);
  RegisterNativeFunction("FEntryStore", FEntryStore, 1);
  RegisterNativeFunction("FNewProxyEntry", FNewProxyEntry, 2);
  RegisterNativeFunction("FIsProxyEntry", FIsProxyEntry, 1);
  // Entry changes.
  RegisterNativeFunction("FFrameDirty__FRC6RefVarT1", FFrameDirty, 1);
  RegisterNativeFunction("FEntryIsResident", FEntryIsResident, 1);
  RegisterNativeFunction("FEntryChange", FEntryChange, 1);
  RegisterNativeFunction("FEntryFlush", FEntryFlush, 1);
  RegisterNativeFunction("FEntryChangeWithModTime", FEntryChangeWithModTime, 1);
  RegisterNativeFunction("FEntryChangeVerbatim", FEntryChangeVerbatim, 1);
  RegisterNativeFunction("FEntryUndoChanges", FEntryUndoChanges, 1);
  RegisterNativeFunction("FEntryRemoveFromSoup", FEntryRemoveFromSoup, 1);
  RegisterNativeFunction("FEntryReplace", FEntryReplace, 2);
  RegisterNativeFunction("FEntryReplaceWithModTime", FEntryReplaceWithModTime, 2);
  RegisterNativeFunction("FEntryCopy", FEntryCopy, 2);
  RegisterNativeFunction("FEntryMove", FEntryMove, 2);
  RegisterNativeFunction("FEntrySetHandler", FEntrySetHandler, 2);
  RegisterNativeFunction("FEntryHandler", FEntryHandler, 1);
  RegisterNativeFunction("FEntrySetCachedObject", FEntrySetCachedObject, 2);
  RegisterNativeFunction("FEntryCachedObject", FEntryCachedObject, 1);
  // Entry sizes, unique ids and modification times.
  RegisterNativeFunction("FEntrySize", FEntrySize, 1);
  RegisterNativeFunction("FEntrySizeWithoutVBOs", FEntrySizeWithoutVBOs, 1);
  RegisterNativeFunction("FEntryTextSize", FEntryTextSize, 1);
  RegisterNativeFunction("FEntryUniqueID", FEntryUniqueID, 1);
  RegisterNativeFunction("FEntryModTime", FEntryModTime, 1);
  // Soups on a store.
  RegisterNativeFunction("StoreGetSoup", StoreGetSoup, 1);
  RegisterNativeFunction("StoreHasSoup", StoreHasSoup, 1);
  RegisterNativeFunction("StoreCreateSoup", StoreCreateSoup, 2);
  RegisterNativeFunction("StoreGetSoupNames", StoreGetSoupNames, 0);
  // Store methods.
  RegisterNativeFunction("StoreGetName", StoreGetName, 0);
  RegisterNativeFunction("StoreSetName", StoreSetName, 1);
  RegisterNativeFunction("StoreGetKind", StoreGetKind, 0);
  RegisterNativeFunction("StoreGetSignature", StoreGetSignature, 0);
  RegisterNativeFunction("StoreSetSignature", StoreSetSignature, 1);
  RegisterNativeFunction("StoreGetInfo", StoreGetInfo, 1);
  RegisterNativeFunction("StoreSetInfo", StoreSetInfo, 2);
  RegisterNativeFunction("StoreGetAllInfo", StoreGetAllInfo, 0);
  RegisterNativeFunction("StoreSetAllInfo", StoreSetAllInfo, 1);
  RegisterNativeFunction("StoreTotalSize", StoreTotalSize, 0);
  RegisterNativeFunction("StoreUsedSize", StoreUsedSize, 0);
  RegisterNativeFunction("StoreIsReadOnly", StoreIsReadOnly, 0);
  RegisterNativeFunction("StoreIsValid", StoreIsValid, 0);
  RegisterNativeFunction("StoreLock", StoreLock, 0);
  RegisterNativeFunction("StoreUnlock", StoreUnlock, 0);
  RegisterNativeFunction("FStoreAbort", FStoreAbort, 0);
  RegisterNativeFunction("StoreErase", StoreErase, 0);
  RegisterNativeFunction("StoreCheckWriteProtect", StoreCheckWriteProtect, 0);
  RegisterNativeFunction("FReadStoreObject", FReadStoreObject, 3);
  RegisterNativeFunction("FWriteStoreObject", FWriteStoreObject, 4);
  RegisterNativeFunction("FWriteEntireStoreObject", FWriteEntireStoreObject, 4);
  RegisterNativeFunction("FNewStoreObject", FNewStoreObject, 1);
  RegisterNativeFunction("FDeleteStoreObject", FDeleteStoreObject, 1);
  RegisterNativeFunction("FSetStoreObjectSize", FSetStoreObjectSize, 2);
  RegisterNativeFunction("FGetStoreObjectSize", FGetStoreObjectSize, 1);
  RegisterNativeFunction("StoreAbort", StoreAbort, 0);
  RegisterNativeFunction("StoreReadObject", StoreReadObject, 3);
  RegisterNativeFunction("StoreWriteObject", StoreWriteObject, 4);
  RegisterNativeFunction("StoreWriteWholeObject", StoreWriteWholeObject, 2);
  RegisterNativeFunction("StoreNewObject", StoreNewObject, 1);
  RegisterNativeFunction("StoreDeleteObject", StoreDeleteObject, 1);
  RegisterNativeFunction("StoreSetObjectSize", StoreSetObjectSize, 2);
  RegisterNativeFunction("StoreGetObjectSize", StoreGetObjectSize, 1);
  RegisterNativeFunction("StoreHasPassword", StoreHasPassword, 0);
  RegisterNativeFunction("StoreSetPassword", StoreSetPassword, 2);
  RegisterNativeFunction("FGetStoreCardSlot", StoreGetCardSlot, 0);
  RegisterNativeFunction("FGetCardSlotStores", FGetCardSlotStores, 1);
  RegisterNativeFunction("FGetStoreCardType", StoreGetCardType, 0);
  RegisterNativeFunction("PlainSoupFlush", PlainSoupFlush, 0);
  // Plain soups.
  RegisterNativeFunction("FQuery", FQuery, 2);
  RegisterNativeFunction("CommonSoupGetName", CommonSoupGetName, 0);
  RegisterNativeFunction("PlainSoupSetName", PlainSoupSetName, 1);
  RegisterNativeFunction("PlainSoupGetStore", PlainSoupGetStore, 0);
  RegisterNativeFunction("PlainSoupGetIndexes", PlainSoupGetIndexes, 0);
  RegisterNativeFunction("PlainSoupIndexSizes", PlainSoupIndexSizes, 0);
  RegisterNativeFunction("PlainSoupGetSignature", PlainSoupGetSignature, 0);
  RegisterNativeFunction("PlainSoupSetSignature", PlainSoupSetSignature, 1);
  RegisterNativeFunction("PlainSoupGetNextUID", PlainSoupGetNextUID, 0);
  RegisterNativeFunction("PlainSoupGetInfo", PlainSoupGetInfo, 1);
  RegisterNativeFunction("PlainSoupSetInfo", PlainSoupSetInfo, 2);
  RegisterNativeFunction("PlainSoupGetAllInfo", PlainSoupGetAllInfo, 0);
  RegisterNativeFunction("PlainSoupSetAllInfo", PlainSoupSetAllInfo, 1);
  RegisterNativeFunction("SoupGetFlags", SoupGetFlags, 0);
  RegisterNativeFunction("SoupSetFlags", SoupSetFlags, 1);
  RegisterNativeFunction("PlainSoupRemoveAllEntries", PlainSoupRemoveAllEntries, 0);
  RegisterNativeFunction("PlainSoupRemoveFromStore", PlainSoupRemoveFromStore, 0);
  RegisterNativeFunction("PlainSoupGetSize", PlainSoupGetSize, 0);
  RegisterNativeFunction("PlainSoupMakeKey", PlainSoupMakeKey, 2);
  RegisterNativeFunction("SoupIsValid", SoupIsValid, 0);
  RegisterNativeFunction("SoupGetIndexesModTime", SoupGetIndexesModTime, 0);
  RegisterNativeFunction("SoupGetInfoModTime", SoupGetInfoModTime, 0);
  // Adding entries and indexes.
  RegisterNativeFunction("PlainSoupAdd", PlainSoupAdd, 1);
  RegisterNativeFunction("SoupAddFlushed", SoupAddFlushed, 1);
  RegisterNativeFunction("PlainSoupAddWithUniqueID", PlainSoupAddWithUniqueID, 1);
  RegisterNativeFunction("SoupAddFlushedWithUniqueId", SoupAddFlushedWithUniqueId, 1);
  RegisterNativeFunction("PlainSoupAddIndex", PlainSoupAddIndex, 1);
  RegisterNativeFunction("PlainSoupRemoveIndex", PlainSoupRemoveIndex, 1);
  // The store list.
  RegisterNativeFunction("FGetStores", FGetStores, 0);
  // Aliases and package stores.
  RegisterNativeFunction("FGetPackageStore", FGetPackageStore, 1);
  RegisterNativeFunction("FMakeEntryAlias", FMakeEntryAlias, 1);
  RegisterNativeFunction("FIsEntryAlias", FIsEntryAlias, 1);
  RegisterNativeFunction("FResolveEntryAlias", FResolveEntryAlias, 1);
  RegisterNativeFunction("FIsSameEntry", FIsSameEntry, 2);
  // Tags.
  RegisterNativeFunction("PlainSoupAddTags", PlainSoupAddTags, 1);
  RegisterNativeFunction("PlainSoupRemoveTags", PlainSoupRemoveTags, 1);
  RegisterNativeFunction("PlainSoupModifyTag", PlainSoupModifyTag, 2);
  RegisterNativeFunction("PlainSoupHasTags", PlainSoupHasTags, 0);
  RegisterNativeFunction("PlainSoupGetTags", PlainSoupGetTags, 0);
  // Copying entries.
  RegisterNativeFunction("PlainSoupCopyEntries", PlainSoupCopyEntries, 1);
  RegisterNativeFunction("PlainSoupCopyEntriesWithCallBack", PlainSoupCopyEntriesWithCallBack, 3);
  // Large binaries.
  RegisterLargeBinaryNatives();
}

// The soup layer's script functions.
#include "soups/SoupNatives.h"

#include "interpreter/NativeBinding.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "soups/Entries.h"
#include "soups/EntrySizes.h"
#include "soups/StoreSoups.h"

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

void RegisterSoupNatives() {
  // Entries.
  RegisterNativeFunction("FIsValid", FIsValid, 1);
  RegisterNativeFunction("FIsSoupEntry", FIsSoupEntry, 1);
  RegisterNativeFunction("FEntryValid", FEntryValid, 1);
  RegisterNativeFunction("FEntrySoup", FEntrySoup, 1);
  RegisterNativeFunction("FEntryStore", FEntryStore, 1);
  RegisterNativeFunction("FNewProxyEntry", FNewProxyEntry, 2);
  RegisterNativeFunction("FIsProxyEntry", FIsProxyEntry, 1);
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
  // The store list.
  RegisterNativeFunction("FGetStores", FGetStores, 0);
}

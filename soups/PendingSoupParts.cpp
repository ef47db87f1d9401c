// TEMPORARY stand-ins for the parts declared in PendingSoupParts.h. No large binary or package store
// exists before those parts land, so there is nothing to track.
#include "soups/PendingSoupParts.h"

#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "soups/SoupSlots.h"

void InitLargeObjects() {}
void LargeBinariesStoreRemoved(const RefVar& storeFrame) {}
bool LargeObjectAddressIsValid(const RefVar& largeBinary) {
  return true;
}
void BreakLargeObjectToEntryLink(unsigned long id, TStoreWrapper* wrapper) {}

void InitPackageSoups() {
  // `gPackageStores` is a collector root from the object system's start-up on.
  gPackageStores = MakeArrayOfClassArray(0);
}

long StorageSizeOfLargeObject(TStoreWrapper* wrapper, unsigned long id) {
  return 0;
}

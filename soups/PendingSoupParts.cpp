// TEMPORARY stand-ins for the parts declared in PendingSoupParts.h. No union soup, cursor, large
// binary or package store exists before those parts land, so there is nothing to join, notify, track
// or repair.
#include "soups/PendingSoupParts.h"

#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "soups/SoupSlots.h"

void AddToUnionSoup(const RefVar& unionSoup, const RefVar& soup) {}
void RemoveFromUnionSoup(const RefVar& soup) {}
void RegisterUnionSoupNatives() {}
void InitUnionSoupPrototype() {}
void EachSoupCursorDo(const RefVar& soup, long code) {}
void RegisterCursorNatives() {}
void InitCursorPrototype() {}
bool LargeObjectAddressIsValid(const RefVar& largeBinary) {
  return true;
}
void RepairWordHints(const RefVar& storeFrame) {}

void InitPackageSoups() {
  // `gPackageStores` is a collector root from the object system's start-up on.
  gPackageStores = MakeArrayOfClassArray(0);
}

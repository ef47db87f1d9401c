// TEMPORARY stand-ins for the parts declared in PendingSoupParts.h, until the packages subsystem and
// the check of a large binary's data land.
#include "soups/PendingSoupParts.h"

#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "soups/SoupSlots.h"

bool LargeObjectAddressIsValid(const RefVar& largeBinary) {
  return true;
}

void InitPackageSoups() {
  // `gPackageStores` is a collector root from the object system's start-up on.
  gPackageStores = MakeArrayOfClassArray(0);
}

// TEMPORARY stand-in for the part declared in PendingSoupParts.h, until the packages subsystem lands.
#include "soups/PendingSoupParts.h"

#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "soups/SoupSlots.h"

void InitPackageSoups() {
  // `gPackageStores` is a collector root from the object system's start-up on.
  gPackageStores = MakeArrayOfClassArray(0);
}

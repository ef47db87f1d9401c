// The soup layer's share of starting the packages kept in stores (see PendingSoupParts.h).
#include "soups/PendingSoupParts.h"

#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "soups/SoupSlots.h"

void (*gInitPackageSoupsHook)() = nullptr;

void InitPackageSoups() {
  // `gPackageStores` is a collector root from the object system's start-up on.
  gPackageStores = MakeArrayOfClassArray(0);
  if (gInitPackageSoupsHook != nullptr) gInitPackageSoupsHook();
}

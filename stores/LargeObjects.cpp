// The hook through which the object formats reach large binaries.
#include "stores/LargeObjects.h"

#include "stores/Store.h"
#include "stores/StoreErrors.h"

namespace {
// Nothing in this file deletes the object or guards the pointer with a lock, so the installer must
// keep the object alive until SetLargeObjects replaces it.
PLargeObjects* gLargeObjects = nullptr;
}

void SetLargeObjects(PLargeObjects* largeObjects) {
  gLargeObjects = largeObjects;
}

PLargeObjects* GetLargeObjects() {
  return gLargeObjects;
}

bool IsLargeBinary(Ref binary) {
  return gLargeObjects != nullptr && gLargeObjects->IsLargeBinary(binary);
}

PLargeObjects& RequireLargeObjects() {
  if (gLargeObjects == nullptr) ThrowOSErr(kStoreErrNotImplemented);
  return *gLargeObjects;
}

// TEMPORARY stand-ins for the soup layer's entry points declared in PendingSoups.h: the store list is
// made but stays empty, since no store frames exist yet, so no soup is ever asked for or created.
#include "stores/setup/PendingSoups.h"

#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"

namespace {

TStore* gInternalStore = nullptr;

}  // namespace

void InitQueries() {
  // `gStores` is a collector root from the object system's start-up on.
  RefVar arrayClass(Intern("Array"));
  gStores = AllocateArray(arrayClass, 0);
}

Ref GetStores() {
  return gStores;
}

TStore* GetInternalStore() {
  return gInternalStore;
}

void SetInternalStore(TStore* store) {
  gInternalStore = store;
}

Ref RegisterTStore(TStore* store) {
  return NILREF;
}

Ref StoreHasSoup(const RefVar& storeFrame, const RefVar& name) {
  return NILREF;
}

Ref StoreCreateSoup(const RefVar& storeFrame, const RefVar& name, const RefVar& indexes) {
  return NILREF;
}

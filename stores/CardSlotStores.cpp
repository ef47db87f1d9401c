// The store manager's hooks for card stores.
#include "stores/CardSlotStores.h"

// Wraps two replaceable hooks so that callers need no null test and get a store count within 0 to
// kMaxCardSlotStores.
SPSSStoreInfo* (*gPSSStoreInfoProc)(const TStore* store) = nullptr;
int (*gPSSCardSlotStoresProc)(int slot, TStore** stores) = nullptr;

SPSSStoreInfo* GetStorePSSInfo(const TStore* store) {
  return gPSSStoreInfoProc != nullptr ? gPSSStoreInfoProc(store) : nullptr;
}

int GetCardSlotStores(int slot, TStore** stores) {
  if (gPSSCardSlotStoresProc == nullptr) return 0;
  int count = gPSSCardSlotStoresProc(slot, stores);
  if (count < 0) return 0;
  // A hook answering 6 is reported as 4.
  return count > kMaxCardSlotStores ? kMaxCardSlotStores : count;
}

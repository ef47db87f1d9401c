// What the store manager tells of the stores on cards: each card store's record (its slot and the
// card's type) and the stores in a slot. The store manager installs both hooks; while they are null no
// store is known to sit in a card slot.
#pragma once

#include <cstdint>

class TStore;

struct SPSSStoreInfo {
  long slotNumber = 0;
  uint32_t cardType = 0;  // four characters, the first in the high byte
};

// The record of a store on a card, or null.
extern SPSSStoreInfo* (*gPSSStoreInfoProc)(const TStore* store);
// Fills stores (room for kMaxCardSlotStores) with the stores in the slot; answers how many.
constexpr int kMaxCardSlotStores = 4;
extern int (*gPSSCardSlotStoresProc)(int slot, TStore** stores);

// The hooks' answers, null or 0 while a hook is not set.
SPSSStoreInfo* GetStorePSSInfo(const TStore* store);
int GetCardSlotStores(int slot, TStore** stores);

// What the card-store manager lets the layers above it ask about stores on cards: the manager's
// record of a store and the stores in a card slot. The manager sets the two hooks when it starts;
// until then (and in the command-line program, which starts none) both are null.
#pragma once

#include <cstdint>

class TStore;

// The manager's record of one store on a card: twenty 8-byte fields, the ones named used by the
// manager, the rest reserved. `storeType` holds a four-character code in its low 32 bits.
struct SPSSStoreInfo {
  uint64_t storeSize;
  uint64_t reserved1;
  uint64_t storeSizeAgain;
  uint64_t reserved3;
  uint64_t lockedStore;
  uint64_t initSize;
  uint64_t socket;
  uint64_t address;
  uint64_t offset;
  uint64_t reserved9;
  uint64_t card;
  uint64_t description;
  uint64_t storeType;
  uint64_t reserved13;
  uint64_t flags;  // byte 0 the format flag, byte 1 the initialised flag
  uint64_t extra;
  uint64_t store;
  uint64_t reserved17;
  uint64_t reserved18;
  uint64_t reserved19;

  void Clear() { *this = SPSSStoreInfo{}; }
};

// The most stores one card slot holds.
constexpr int kMaxStoresPerCardSlot = 4;

// The record of a store, or null when the manager knows no such store.
using PSSStoreInfoProc = SPSSStoreInfo* (*)(const TStore* store);
// Fills stores (room for kMaxStoresPerCardSlot) with the stores in the slot; answers their number.
using PSSCardSlotStoresProc = int (*)(int slot, TStore** stores);

extern PSSStoreInfoProc gPSSStoreInfoProc;
extern PSSCardSlotStoresProc gPSSCardSlotStoresProc;

// Which card slot a store lives in, and which stores a slot holds, as the card-store manager reports
// them through its hooks. Without a manager every answer is nil (or null, or 0).
#pragma once

#include "objects/Ref.h"

class RefVar;
class TStore;
struct SPSSStoreInfo;

// The manager's record of the store; null when the hook is not set or knows no such store.
SPSSStoreInfo* GetStorePSSInfo(const TStore* store);
// Fills stores (room for four) with the stores in the slot and answers their number; 0 without a hook.
int GetCardSlotStores(int slot, TStore** stores);

// The slot number of the store's card, or nil.
Ref StoreGetCardSlot(const RefVar& storeFrame);
// The type of the store's card as a symbol of four characters, or nil.
Ref StoreGetCardType(const RefVar& storeFrame);
// An array of the store frames of the stores in the slot (stores without a frame left out), or nil
// when there is no manager, the slot holds no store or none of its stores has a frame.
Ref FGetCardSlotStores(const RefVar& rcvr, const RefVar& slot);

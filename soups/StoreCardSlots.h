// The card slot of a store and the stores in a card slot, for scripts, from what the store manager
// records of card stores.
#pragma once

#include "objects/Ref.h"

class RefVar;

// The slot number, or NIL when the frame's store, the store manager's hook or its record is missing.
Ref StoreGetCardSlot(const RefVar& storeFrame);
// The card type as a symbol of four characters, or NIL as above.
Ref StoreGetCardType(const RefVar& storeFrame);
// The frames of the stores in the slot (stores without a frame skipped), or NIL when there are none.
Ref FGetCardSlotStores(const RefVar& rcvr, const RefVar& slot);

// TEMPORARY: what the store set-up calls of the soup layer, declared as the soup layer's own headers
// will declare them. PendingSoups.cpp holds stand-ins until that layer lands; `GetInternalStore` and
// `SetInternalStore` there are already the real ones and move with the rest.
#pragma once

#include "objects/Ref.h"

class RefVar;
class TStore;

// Makes the store list (an empty array, the global store list).
void InitQueries();
// The store list: an array of store frames, the internal store first once registered.
Ref GetStores();
// The internal store: the host store here (the store manager's locked store on the flash path).
TStore* GetInternalStore();
void SetInternalStore(TStore* store);
// Makes a store frame for the store, appends it to the store list and answers the frame.
Ref RegisterTStore(TStore* store);
// The soup of that name on the store frame, or NIL.
Ref StoreHasSoup(const RefVar& storeFrame, const RefVar& name);
// Creates the soup with those index descriptions.
Ref StoreCreateSoup(const RefVar& storeFrame, const RefVar& name, const RefVar& indexes);

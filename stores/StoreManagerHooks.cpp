// The card-store manager's hooks, null until a manager starts.
#include "stores/StoreManagerHooks.h"

PSSStoreInfoProc gPSSStoreInfoProc = nullptr;
PSSCardSlotStoresProc gPSSCardSlotStoresProc = nullptr;

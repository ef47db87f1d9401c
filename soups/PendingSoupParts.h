// TEMPORARY: what the store frames and entries call of the soup layer's later parts (large
// binaries) and of the packages subsystem,
// declared as their own headers will declare them. PendingSoupParts.cpp holds stand-ins that do the
// least those parts would do while none of their objects can exist; each goes when its part lands.
#pragma once

#include "objects/Ref.h"

class RefVar;
class TStoreWrapper;

// Large binaries: the object class, the store's large binaries told that it went, and the validity of
// a large binary's data.
void InitLargeObjects();
void LargeBinariesStoreRemoved(const RefVar& storeFrame);
bool LargeObjectAddressIsValid(const RefVar& largeBinary);
// Large binaries: a cached binary of that large object loses its entry link.
void BreakLargeObjectToEntryLink(unsigned long id, TStoreWrapper* wrapper);
// Packages kept in stores: `gPackageStores`, an empty array.
void InitPackageSoups();
// The bytes a large object takes in its store.
long StorageSizeOfLargeObject(TStoreWrapper* wrapper, unsigned long id);

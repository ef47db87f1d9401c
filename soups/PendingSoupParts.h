// TEMPORARY: what the store frames and entries call of the soup layer's later parts (large
// binaries) and of the packages subsystem,
// declared as their own headers will declare them. PendingSoupParts.cpp holds stand-ins that do the
// least those parts would do while none of their objects can exist; each goes when its part lands.
#pragma once

#include "objects/Ref.h"

class RefVar;
class TStoreWrapper;

// Large binaries: the validity of a large binary's data.
bool LargeObjectAddressIsValid(const RefVar& largeBinary);
// Packages kept in stores: `gPackageStores`, an empty array.
void InitPackageSoups();

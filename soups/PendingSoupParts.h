// TEMPORARY: what the store frames and entries call of the soup layer's later parts (union soups,
// cursors, large binaries, the ephemeral tracker, the repair passes) and of the packages subsystem,
// declared as their own headers will declare them. PendingSoupParts.cpp holds stand-ins that do the
// least those parts would do while none of their objects can exist; each goes when its part lands.
#pragma once

#include "objects/Ref.h"

class RefVar;
class TStoreWrapper;

// Union soups: joining and leaving the union soup of a soup's name.
void AddToUnionSoup(const RefVar& unionSoup, const RefVar& soup);
void RemoveFromUnionSoup(const RefVar& soup);
void RegisterUnionSoupNatives();
void InitUnionSoupPrototype();
// Cursors: a notice to every cursor open on the soup (1 the soup went, 5 its index objects were
// rebuilt).
void EachSoupCursorDo(const RefVar& soup, long code);
void RegisterCursorNatives();
void InitCursorPrototype();
// Large binaries: the validity of a large binary's data.
bool LargeObjectAddressIsValid(const RefVar& largeBinary);
// The word-hints repair pass of a newly registered store.
void RepairWordHints(const RefVar& storeFrame);
// Packages kept in stores: `gPackageStores`, an empty array.
void InitPackageSoups();

// Entry aliases: a name for an entry that outlives the entry object and names no store. An alias is a
// 4-slot array of class `alias`, [NIL, soup signature, unique id, soup name]; it is resolved by the
// soup's name and signature on the mounted stores, the last first, then on the package stores. Also
// the comparison of entries and aliases, and the store-list functions for scripts.
#pragma once

#include "objects/Ref.h"

class RefVar;

constexpr long kAliasSignatureSlot = 1;
constexpr long kAliasUniqueIdSlot = 2;
constexpr long kAliasSoupNameSlot = 3;
constexpr long kAliasSlotCount = 4;

Ref MakeEntryAlias(const RefVar& entry);
// False for an entry, whatever its class; otherwise whether the value's class is `alias`.
bool IsEntryAlias(const RefVar& value);
// The entry the alias names, or NIL (also for anything that is not an alias).
Ref ResolveEntryAlias(const RefVar& alias);
// The same on one array of store frames: the last store whose soup of the alias's name has its
// signature decides, even when that soup lacks the entry.
Ref ResolveEntryAliasInStores(const RefVar& alias, const RefVar& stores);
// Whether the alias names that entry: the same unique id in a soup of the same signature.
bool CompareAliasAndEntry(const RefVar& alias, const RefVar& entry);
// Whether two values, each an entry, an alias or anything else, stand for the same entry.
bool IsSameEntry(const RefVar& a, const RefVar& b);

// The script functions (receiver ignored).
Ref FGetPackageStore(const RefVar& rcvr, const RefVar& name);
Ref FMakeEntryAlias(const RefVar& rcvr, const RefVar& entry);
Ref FIsEntryAlias(const RefVar& rcvr, const RefVar& value);
Ref FResolveEntryAlias(const RefVar& rcvr, const RefVar& alias);
Ref FIsSameEntry(const RefVar& rcvr, const RefVar& a, const RefVar& b);

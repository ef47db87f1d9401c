// Union soups: one soup frame for all soups of one name on the mounted stores (its members), made on
// demand by name and kept in `gUnionSoups`. Queries over it merge the members' entries; index and tag
// changes go to every member. Members whose indexes use different sort tables cannot be merged: the
// union soup then keeps -48031 in its `errorCode` slot and its cursors walk the last member alone.
#pragma once

#include "objects/Ref.h"

class RefVar;

constexpr long kUnionErrSortTables = -48031;

// The prototype every union soup frame is cloned from; a collector root once made.
extern Ref Runionsoupprototype;
// The union soups' native methods, one row each, in their methods frame's order (the script methods
// follow them).
struct PrototypeMethod;
extern const PrototypeMethod gUnionSoupNativeMethods[];

// The union soup of the name; NIL when no mounted store has a soup of that name.
Ref GetUnionSoup(const RefVar& name);
// The same, made without members when no store has such a soup.
Ref GetUnionSoupAlways(const RefVar& name);
// Keep a union soup's members current. The first argument is a union soup or a name; a name whose
// union soup was never made does nothing.
void AddToUnionSoup(const RefVar& unionOrName, const RefVar& soup);
void RemoveFromUnionSoup(const RefVar& unionOrName, const RefVar& soup);
// Takes the soup out of whichever union soup holds it.
void RemoveFromUnionSoup(const RefVar& soup);
// 0, or -48031 when two neighbouring members disagree in sort tables.
long CheckUnionSortTables(const RefVar& unionSoup);
// NIL, or the path of the first index of a (from its last) whose description in b on the same path
// has another `sortID`.
Ref CheckSoupsSortTables(const RefVar& persistentA, const RefVar& persistentB);
// Whether the store's root frame has a non-empty `sortTables` array.
bool StoreHasSortTables(const RefVar& storeFrame);
// The names of the store's soups whose sort tables differ from a same-named soup's on another mounted
// store; NIL when there are none or no store keeps sort tables.
Ref StoreCheckUnion(const RefVar& storeFrame);
// Rebuilds the indexes of the store's soup of the name with the sort tables of the first other store
// (from the second-to-last down) whose soup of the name disagrees; each path once.
Ref StoreConvertSoupSortTables(const RefVar& storeFrame, const RefVar& name);
// Adds the frame to the first member; no member is the object layer's index error.
Ref UnionSoupAdd(const RefVar& unionSoup, const RefVar& frame);
// The write check on every member's store, from the last member to the first.
void CheckStoresWriteProtect(const RefVar& unionSoup);

// The union soup methods (receiver first).
Ref UnionSoupGetSize(const RefVar& unionSoup);
Ref UnionSoupAddIndex(const RefVar& unionSoup, const RefVar& description);
Ref UnionSoupRemoveIndex(const RefVar& unionSoup, const RefVar& path);
Ref UnionSoupFlush(const RefVar& unionSoup);
Ref UnionSoupAddTags(const RefVar& unionSoup, const RefVar& tags);
Ref UnionSoupHasTags(const RefVar& unionSoup);
Ref UnionSoupGetTags(const RefVar& unionSoup);
Ref UnionSoupRemoveTags(const RefVar& unionSoup, const RefVar& tags);
Ref UnionSoupModifyTag(const RefVar& unionSoup, const RefVar& fromTag, const RefVar& toTag);

// The script functions; the receiver is not used (the store functions take the store frame).
Ref FGetUnionSoup(const RefVar& rcvr, const RefVar& name);
Ref FGetUnionSoupAlways(const RefVar& rcvr, const RefVar& name);

// The prototype with its methods frame (the native methods and the script ones: the ROM's
// `unionsoupmethods`, or their source from the ROM source tree compiled) and the registry; once.
void InitUnionSoupPrototype();
void RegisterUnionSoupNatives();

// Entries: soup entries, a store's root frame and a soup's persistent frame are held through fault
// blocks, 4-slot arrays of class 130 that name a store object and load it on first touch. A proxy entry
// is a fault block with no store behind it, whose operations go to a script handler as messages. Entry
// caches are weak arrays that keep at most one fault block per object id (or soup frames, or cursors).
//
// Slot 1 of a fault block is the store wrapper's address as a raw word; it is used only after it has
// been found to name a live wrapper, so a fault block that outlived its store is dead (-48007), never a
// dangling pointer.
#pragma once

#include "objects/Ref.h"

class RefVar;
class TStoreWrapper;

// The slots of a fault block (slot 3, the loaded object, is the object layer's
// `kFaultBlockObjectSlot`).
constexpr long kFaultBlockSoupSlot = 0;   // the soup frame; a proxy's handler
constexpr long kFaultBlockStoreSlot = 1;  // the wrapper's address; NIL for a proxy; 0 when dead
constexpr long kFaultBlockIdSlot = 2;     // the object id as an integer; 0 for a proxy
constexpr long kFaultBlockSlotCount = 4;

// The entry cache starts with (and shrinks back to) this many slots. A full cache grows by half its
// length, and by at least this many slots, so that filling it entry by entry grows it a logarithmic
// number of times.
constexpr long kEntryCacheSize = 8;
constexpr long EntryCacheGrownLength(long length) {
  return length + (length / 2 > kEntryCacheSize ? length / 2 : kEntryCacheSize);
}

// Installs `StoreFollowFaultBlock` as the object layer's follow-fault hook.
void InitEntries();

// A new fault block {soup, wrapper, id, NIL or object}; clears the object layer's one-entry cache.
Ref MakeFaultBlock(const RefVar& soup, TStoreWrapper* wrapper, unsigned long id);
Ref MakeFaultBlock(const RefVar& soup, TStoreWrapper* wrapper, unsigned long id, const RefVar& object);
// A proxy entry {handler, NIL, 0, object}.
Ref NewProxyEntry(const RefVar& handler, const RefVar& object);

// Slot 3 (the object) or slot 0 (the handler) of a proxy entry: -48009 when not a fault block,
// -47993 when not a proxy.
Ref EntryCachedObject(const RefVar& entry);
void EntrySetCachedObject(const RefVar& entry, const RefVar& object);
Ref EntryHandler(const RefVar& entry);
void EntrySetHandler(const RefVar& entry, const RefVar& handler);

// Any fault block, proxies included.
bool IsSoupEntry(Ref object);
// Slot 1 is NIL (the caller knows it is a fault block).
bool IsProxyEntry(const RefVar& entry);
// -48009 when not a fault block, -47993 when not a proxy.
void CheckProxyEntry(const RefVar& entry);
// -48009 when not a fault block.
void CheckSoupEntry(const RefVar& entry);
// The live wrapper of a fault block that is not a proxy: -48007 when it is dead or its wrapper went.
TStoreWrapper* EntryStoreWrapper(const RefVar& entry);
unsigned long EntryObjectId(const RefVar& entry);

// The follow-fault hook: loads the object into slot 3 (a proxy answers its handler's `EntryAccess`).
Ref StoreFollowFaultBlock(const RefVar& faultBlock);
// Sends the message to slot 0 with [entry] or [entry, argument].
Ref ForwardEntryMessage(const RefVar& entry, const char* message);
Ref ForwardEntryMessage(const RefVar& entry, const char* message, const RefVar& argument);

// Writes the loaded object back to its store object in one transaction; nothing when not loaded.
void WriteFaultBlock(const RefVar& faultBlock);
// Makes it dead; -48008 when not a fault block.
void InvalFaultBlock(const RefVar& faultBlock);
// For a fault block, drops the loaded object so that the next touch reloads it.
void UncacheIfFaultBlock(const RefVar& object);

bool EntryValid(const RefVar& entry);
Ref FIsValid(const RefVar& rcvr, const RefVar& object);
// The entry's soup frame (a proxy forwards `EntrySoup`); -48009 when not a fault block.
Ref EntrySoup(const RefVar& entry);
// The `storeObj` of the entry's soup (a proxy forwards `EntryStore`).
Ref EntryStore(const RefVar& entry);

Ref MakeEntryCache();
// The first fault block whose id is id, else NIL.
Ref FindEntryInCache(const RefVar& cache, unsigned long id);
// Moves the live slots to the front, grows by 8 when all were live or shrinks to 8 when at most 7
// were, and puts the object after the live ones.
void PutEntryIntoCache(const RefVar& cache, const RefVar& object);
void DeleteEntryFromCache(const RefVar& cache, const RefVar& object);
// Makes one slot nil. Other code writes a cache only through these functions, so that the index
// beside it stays in step (EntryCaches.cpp).
void ClearEntryCacheSlot(const RefVar& cache, long slot);
// Makes every fault block of the cache dead (-48008 for anything else) and leaves 8 empty slots.
void InvalidateCacheEntries(const RefVar& cache);
// The first soup frame whose `theName` equals the name without regard to case, else NIL.
Ref FindSoupInCache(const RefVar& cache, const RefVar& name);

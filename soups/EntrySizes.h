// Entry sizes, unique ids and modification times, read from the 16-byte header of an entry's store
// object without loading the entry:
//
//   +0   unique id            +4   modification time (0xFFFFFFFF: none)
//   +8   text object id (0: no text)
//   +12  hint chunks          +13  flags: bit 0 set when the entry refers to large objects
//   +14  text length
//
// (big-endian; the store object format's `StoreObjectHeader`). A proxy entry answers by message.
#pragma once

class RefVar;
class TStore;
class TStoreWrapper;

long EntrySize(const RefVar& entry);
long EntrySizeWithoutVBOs(const RefVar& entry);
long EntryTextSize(const RefVar& entry);
long EntryUniqueID(const RefVar& entry);
long EntryModTime(const RefVar& entry);
// The store bytes of one entry object, its text object and, when asked, its large objects.
long EntrySize(unsigned long id, TStoreWrapper* wrapper, bool withLargeObjects);
// False for a ROM store or one that reports itself read-only (a failing test counts as writable).
bool StoreWritable(TStore* store);
// Whether the store's class offers large objects (the capability "LOBJ").
bool CanCreateLargeObjectsOnStore(TStore* store);

// Large binaries: script binaries whose bytes live in a large object on a store. The object heap
// holds a small indirect binary whose descriptor is an `LBData`; the bytes appear when the large
// object is mapped. A large binary is provisional (its object on the store's ephemeral list) until an
// entry holding it is written, committed then, and deleted with its object when nothing wants it.
#pragma once

#include "objects/HostByteOrder.h"
#include "objects/Ref.h"

class RefVar;
class TStore;
class TStoreWrapper;

// The descriptor of a large binary: six words, and the byte order its mapping holds.
struct LBData {
  long length;
  unsigned long id;       // the large object's root id; 0 until one exists
  Ref entry;              // the entry that holds it once written, else nil; kept up to date by the collector
  long classReference;    // the class in the store's symbol table
  unsigned long address;  // where the large object is mapped, or 0
  long storeIndex;        // the element of the store table, or -1
  EHostOrder hostOrder;

  // Counts one more binary on the wrapper's element (null releases the one held).
  void SetStore(TStoreWrapper* wrapper);
  // Null for a binary without store and for one whose store went.
  TStoreWrapper* GetStore() const;
  // Whether the record's entry and the given one stand for the same loaded frame, neither nil.
  bool IsSameEntry(Ref other) const;
};

// The descriptor of a large binary; null for anything else. It moves with the object: fetch it again
// after anything that may allocate.
LBData* LargeBinaryData(Ref binary);

// Installs the procedures, the cache and the store table (once), and the object formats' hooks.
void InitLargeObjects();
Ref AllocateLargeBinary(const RefVar& objClass, long classReference, long length, TStoreWrapper* wrapper);
Ref FindLargeBinaryInCache(TStoreWrapper* wrapper, unsigned long id);
Ref LoadLargeBinary(TStoreWrapper* wrapper, unsigned long id, long classReference);
Ref DuplicateLargeBinary(const RefVar& binary, TStoreWrapper* target);
void DeleteLargeBinary(TStoreWrapper* wrapper, unsigned long id);
void CommitLargeBinary(const RefVar& binary);
void AbortLargeBinaries(const RefVar& entry);
void LargeBinariesStoreRemoved(const RefVar& storeFrame);
void BreakLargeObjectToEntryLink(unsigned long id, TStoreWrapper* wrapper);
// A large binary for an existing large object (mapped at the address, or 0): the store needs a store
// frame (-48017) and an ephemeral tracker (-48002); the id goes onto the ephemeral list and the binary
// into the cache.
Ref WrapLargeObject(TStore* store, const RefVar& objClass, unsigned long id, unsigned long address);
// The cached large binary mapped at the address, or nil.
Ref GetEntryFromLargeObjectVAddr(unsigned long address);
// Resizes a large binary by delta bytes at the offset (-1: at the end).
void MungeLargeBinary(const RefVar& binary, long offset, long delta);
// Registers a mapped binary's bytes for declawing unless they stay valid (a large object's mapping on
// a mounted store that holds no package); answers whether a range was registered.
bool RegisterLargeBinaryForDeclawing(const LBData* data);
// Whether a large binary's data can still be had: its store is mounted and its mapping, or else its
// finished large object on the store, is there. False for anything that is not a large binary.
bool LargeBinaryIsValid(const RefVar& binary);

// The script functions; the first two are also the store methods NewCompressedVBO and NewVBO.
Ref FLBAllocCompressed(const RefVar& storeFrame, const RefVar& objClass, const RefVar& size,
                       const RefVar& companderName, const RefVar& companderData);
Ref FLBAlloc(const RefVar& storeFrame, const RefVar& objClass, const RefVar& size);
Ref FIsLargeBinary(const RefVar& rcvr, const RefVar& value);
Ref FGetBinaryStore(const RefVar& rcvr, const RefVar& value);
Ref FGetBinaryCompander(const RefVar& rcvr, const RefVar& value);
Ref FGetBinaryCompanderData(const RefVar& rcvr, const RefVar& value);
Ref FGetBinaryStoredSize(const RefVar& rcvr, const RefVar& value);
Ref FLBClearCache(const RefVar& rcvr, const RefVar& value);
Ref FLBRollback(const RefVar& rcvr, const RefVar& value);
void RegisterLargeBinaryNatives();

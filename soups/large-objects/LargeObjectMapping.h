// Large-object mapping: a large object (or a package kept in a store) read whole into one block of
// memory, worked on there, and later written back page by page, committed into the store's
// transaction or discarded. One service, `ROMDomainUserRequest`, takes numbered requests and keeps the
// table of mappings; the functions below wrap single requests.
//
// The table is one global without a lock: every request comes from the task that owns the stores. A
// mapping's memory is its size rounded up to 1024 bytes (at least 1024) and keeps its address until
// it is resized or unmapped.
#pragma once

#include <cstdint>

#include "objects/HostByteOrder.h"

class TStore;

// The request block. Its constructor's values are those of a block with nothing filled in.
struct RDMParams {
  TStore* store = nullptr;
  unsigned long objectId = 0;
  unsigned long address = 0;  // the mapped address, or any address inside a mapping
  unsigned long packageId = 0;
  long size = 0;
  long offset = -1;  // the place of a resize; -1 at the end
  unsigned char readOnly = 1;
  unsigned char writable = 0;
};

// The requests.
enum ERDMRequest : long {
  kRDMMap = 1,
  kRDMUnmap = 2,
  kRDMSetPackageId = 4,
  kRDMByPackageId = 5,
  kRDMPackageId = 6,
  kRDMAddressOfPackage = 7,
  kRDMWriteBack = 9,
  kRDMResize = 10,
  kRDMAbort = 11,
  kRDMCommit = 12,
  kRDMInformation = 13,
  kRDMAddress = 14,
  kRDMBase = 15,
  kRDMUnmapByAddress = 16,
  kRDMObjectMoved = 17,
};

// Requests outside 1 to 16, and 3 and 8, answer 0 and do nothing.
long ROMDomainUserRequest(long request, RDMParams* params);

// The wrappers.
// -10011 unless the root's first 20 bytes carry the completion mark.
long MapLargeObject(unsigned long* address, TStore* store, unsigned long rootId, unsigned char readOnly);
long UnmapLargeObject(TStore** store, unsigned long* rootId, unsigned long address);
long UnmapLargeObject(unsigned long address);
long ResizeLargeObject(unsigned long* address, unsigned long oldAddress, long newSize, long offset);
// A large object that is not mapped counts as written back.
long FlushLargeObject(TStore* store, unsigned long rootId);
long AbortObject(TStore* store, unsigned long rootId);
long StoreToVAddr(unsigned long* address, TStore* store, unsigned long rootId);
long AbortObjects(TStore* store);
long CommitObject(unsigned long address);
long CommitObjects(TStore* store);
long XIPObjectHasMoved(TStore* store, unsigned long rootId);
long VAddrToStore(TStore** store, unsigned long* rootId, unsigned long address);
long VAddrToId(unsigned long* packageId, unsigned long address);
long VAddrToBase(unsigned long* base, unsigned long address);

// The host-order kind in which the mapped bytes are held (0 after mapping); the large-binary code
// changes it through `SetLargeObjectHostOrder`.
EHostOrder LargeObjectHostOrder(unsigned long address);
void SetMappingHostOrder(unsigned long address, EHostOrder kind);

// Drops every mapping without writing anything (for tests and shutdown).
void ForgetAllMappings();
// The number of mappings.
long MappingCount();

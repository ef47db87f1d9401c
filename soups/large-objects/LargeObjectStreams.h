// What is done with a large object as a whole: writing it into a pipe in its compressed or plain
// stream form with progress reported to a script, copying it to another store, deleting it with all
// its store objects, installing and removing packages kept in stores, and changing the byte order in
// which a mapping holds its bytes. Each operation lets an allocator that takes charge of the object's
// compander name do the work; the "Default" functions are what happens otherwise. Codes, no throws.
//
// The compressed stream form, big-endian:
//
//   +0   the root record's flags word (its bytes 12 to 15: 0, flags, kind) (4)
//   +4   the object's size as `ObjectSize` gives it (4)
//   +8   for each chunk array entry in order: its page object's length L (4), then its L bytes as
//        the compander stored them
//
// The plain stream form is the object's mapped bytes, `ObjectSize` of them, without a header.
#pragma once

#include "objects/HostByteOrder.h"

class CPipe;
class TStore;
struct TLOCallback;

// Streaming.
long LOSizeOfStream(TStore* store, unsigned long rootId, unsigned char compressed);
long LODefaultStreamSize(TStore* store, unsigned long rootId, unsigned char compressed);
long LOWrite(CPipe* pipe, TStore* store, unsigned long rootId, unsigned char compressed,
             TLOCallback* callback);
long LODefaultBackup(CPipe* pipe, TStore* store, unsigned long rootId, unsigned char compressed,
                     TLOCallback* callback);

// Duplication: the new root id goes out, also after a failure.
long DuplicateLargeObject(unsigned long* newId, TStore* source, unsigned long rootId, TStore* target);
long LODefaultDuplicate(unsigned long* newId, TStore* source, unsigned long rootId, TStore* target);
long DuplicatePackageData(TStore* source, unsigned long rootId, TStore* target, unsigned long* newId,
                          unsigned char separate);
long CopyPackageData(unsigned char* record, TStore* source, TStore* target, unsigned char separate);

// Deletion. Only an object whose first 20 bytes carry the completion mark is taken apart; anything
// else answers -10011 and is left alone.
long DeleteLargeObject(TStore* store, unsigned long rootId);
long DeleteLargeObject(unsigned long address);
long LODeleteByProtocol(TStore* store, unsigned long rootId);
long LODefaultDelete(TStore* store, unsigned long rootId);
long DeallocatePackage(TStore* store, unsigned long rootId);
long RemoveIndexTable(TStore* store, unsigned long chunkArrayId);

// Packages kept in stores.
long PackageAvailable(TStore* store, unsigned long rootId, unsigned long* packageId, unsigned char* noId,
                      unsigned char* restart);
long PackageAvailable(TStore* store, unsigned long rootId, unsigned long* packageId);
long PackageUnavailable(unsigned long packageId);
long DeletePackage(unsigned long packageId);
long StoreToId(TStore* store, unsigned long rootId, unsigned long* packageId);
long IdToStore(unsigned long packageId, TStore** store, unsigned long* rootId);
long IdToVAddr(unsigned long packageId, unsigned long* address);

// Converts a mapping's bytes from the kind it holds them in to the new kind; nothing for an address
// outside every mapping.
void SetLargeObjectHostOrder(unsigned long address, EHostOrder kind);

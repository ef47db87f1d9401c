// The table of mapped large objects and the requests that make, write back, commit, resize and drop
// mappings.
#include "soups/large-objects/LargeObjectMapping.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/Memory.h"
#include "soups/compression/StoreCompander.h"
#include "soups/large-objects/LargeObjectErrors.h"
#include "soups/large-objects/LargeObjectStore.h"
#include "stores/BigEndian.h"
#include "stores/Store.h"

namespace {

// Keeps an unordered, growable table of large objects copied whole from a store into memory. Most
// public functions fill an `RDMParams` and pass it to `ROMDomainUserRequest`, which finds a record
// by object, address or package id and runs the operation on it. Changes made in memory reach the
// store through `WriteBack`, on request or as the first step of a commit; unmapping and aborting
// drop the copy unwritten. `Grow` and `Remove` move records, so an index or reference must not be
// kept across them. `Resize` may move the bytes, so callers must take the new address from the
// params.
struct SMappedObject {
  TStore* store;
  unsigned long objectId;
  char* base;
  long size;
  TStoreCompander* compander;
  TStoreDecompressor* decompressor;
  unsigned long packageId;
  unsigned char readOnly;
  EHostOrder hostOrder;
};

// Capacity runs 8, 16, 32 and so on, doubling in `Grow`.
constexpr long kFirstTableCapacity = 8;

SMappedObject* sMappings = nullptr;
long sCount = 0;
long sCapacity = 0;

// Requests carry addresses as integers, in which 0 stands for no address given.
unsigned long AddressOf(const char* base) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(base));
}

// The memory of a mapping of that size: rounded up to whole pages, at least one.
Size BlockSizeFor(long size) {
  // An empty object still gets one page, so its mapping has a real base address. One byte more
  // than a page gives two pages.
  long pages = std::max<long>(1, (size + kLargeObjectPageSize - 1) / kLargeObjectPageSize);
  return static_cast<Size>(pages * kLargeObjectPageSize);
}

// Stores are compared by pointer. `Map` asks here first, which keeps an object to one record.
long FindByObject(TStore* store, unsigned long id) {
  for (long k = 0; k < sCount; ++k)
    if (sMappings[k].store == store && sMappings[k].objectId == id) return k;
  return -1;
}

long FindByPackageId(unsigned long packageId) {
  // 0 marks a record without a package id. Without this test a search for 0 would find the first
  // such mapping.
  if (packageId == 0) return -1;
  for (long k = 0; k < sCount; ++k)
    if (sMappings[k].packageId == packageId) return k;
  return -1;
}

// Finds the mapping that holds the address, which may point anywhere inside it.
long FindByAddress(unsigned long address) {
  for (long k = 0; k < sCount; ++k) {
    unsigned long base = AddressOf(sMappings[k].base);
    // The end is exclusive and counts the object's size, not the rounded block. Size 0 is treated
    // as 1, so an empty mapping at 0x1000 is found by 0x1000 but not by 0x1001.
    if (base <= address && address < base + static_cast<unsigned long>(std::max<long>(sMappings[k].size, 1)))
      return k;
  }
  return -1;
}

// Makes room for one more record; must run before `sCount` is raised.
long Grow() {
  if (sCount < sCapacity) return kLOErrNone;
  long capacity = sCapacity == 0 ? kFirstTableCapacity : 2 * sCapacity;
  // The first call passes null, which makes `realloc` allocate. On failure the old table and
  // capacity remain in force; on success the records may have moved.
  void* grown = std::realloc(sMappings, static_cast<size_t>(capacity) * sizeof(SMappedObject));
  if (grown == nullptr) return kLOErrNoMemory;
  sMappings = static_cast<SMappedObject*>(grown);
  sCapacity = capacity;
  return kLOErrNone;
}

// Frees what the record holds and puts the table's last record in its place.
void Remove(long index) {
  SMappedObject& record = sMappings[index];
  // The three pointers are tested because `Map` also calls this for a record it filled only in
  // part.
  if (record.base != nullptr) DisposPtr(record.base);
  if (record.compander != nullptr) record.compander->Delete();
  if (record.decompressor != nullptr) record.decompressor->Delete();
  // For the last record this copies it onto itself. Otherwise the order changes, so a loop that
  // removes records has to run from the end down.
  sMappings[index] = sMappings[sCount - 1];
  --sCount;
}

// Drops a mapping without writing it back. The compander must hear of the abort first, since
// `Remove` deletes it. A package mapping has no compander and is simply removed.
void Forget(long index) {
  if (sMappings[index].compander != nullptr)
    sMappings[index].compander->DoTransactionAgainst(kCompanderTransactionAbort, 0);
  Remove(index);
}

bool NameIs(const char* name, const char* other) {
  return std::strcmp(name, other) == 0;
}

// Reads a package's pages through its store decompressor: read-only, whole pages.
long MapPackage(SMappedObject& record, const LargeObjectRoot& root, const char* name) {
  // Stored in the record at once, so that the `Remove` in `Map` releases it if a later step fails.
  record.decompressor = TStoreDecompressor::New(name);
  if (record.decompressor == nullptr) return kLOErrBadArgument;
  unsigned long argument = root.companderParameters;
  // These two decompressors are given the address of the shared LZ work area in place of the
  // root's stored parameters.
  if (NameIs(name, "TLZStoreDecompressor") || NameIs(name, "TLZRelocStoreDecompressor")) {
    char* workArea = nullptr;
    GetSharedLZObjects(nullptr, nullptr, &workArea, nullptr);
    argument = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(workArea));
  }
  long result = record.decompressor->Init(record.store, argument);
  if (result != kLOErrNone) return result;
  // Overrides what the caller asked for; `WriteBack` then skips the record.
  record.readOnly = 1;
  long chunkSize = 0;
  result = record.store->GetObjectSize(root.chunkArray, &chunkSize);
  if (result != kLOErrNone) return result;
  // The chunk array holds one 4-byte big-endian page id per page, so 12 bytes mean 3 pages.
  long pages = chunkSize / 4;
  // The size comes from the page count, not from the root's size word, so it is a whole number of
  // pages.
  record.size = pages * kLargeObjectPageSize;
  record.base = NewPtrClear(BlockSizeFor(record.size));
  if (record.base == nullptr) return kLOErrNoMemory;
  for (long page = 0; page < pages; ++page) {
    uint8_t entry[4];
    result = record.store->Read(root.chunkArray, page * 4, reinterpret_cast<char*>(entry), 4);
    if (result != kLOErrNone) return result;
    result = record.decompressor->Read(GetBigEndian32(entry), record.base + page * kLargeObjectPageSize,
                                       kLargeObjectPageSize, 0);
    if (result != kLOErrNone) return result;
  }
  return kLOErrNone;
}

// Reads a large object's pages through its compander.
long MapPaged(SMappedObject& record, const LargeObjectRoot& root, const char* name) {
  record.compander = TStoreCompander::New(name);
  if (record.compander == nullptr) return kLOErrBadArgument;
  long result =
      record.compander->Init(record.store, record.objectId, root.companderParameters, record.readOnly, 0);
  if (result != kLOErrNone) return result;
  // Unlike a package, the mapping takes the exact size from the root, which need not be a multiple
  // of the page size.
  record.size = static_cast<long>(root.size);
  // Cleared memory leaves zeros between the object's end and the end of its last page.
  record.base = NewPtrClear(BlockSizeFor(record.size));
  if (record.base == nullptr) return kLOErrNoMemory;
  unsigned long base = AddressOf(record.base);
  for (long offset = 0; offset < record.size; offset += kLargeObjectPageSize) {
    // The last page may be short: an object of two pages and 10 bytes is read as a page, a page
    // and 10 bytes.
    long length = std::min(kLargeObjectPageSize, record.size - offset);
    result = record.compander->Read(static_cast<unsigned long>(offset), record.base + offset, length, base);
    if (result != kLOErrNone) return result;
  }
  return kLOErrNone;
}

long Map(RDMParams* params) {
  // An object already mapped answers its present address, and the read-only flag of this request
  // is not applied. Mappings are not counted, so a single unmap drops the one all callers share.
  long found = FindByObject(params->store, params->objectId);
  if (found >= 0) {
    params->address = AddressOf(sMappings[found].base);
    return kLOErrNone;
  }
  long result = Grow();
  if (result != kLOErrNone) return result;
  // The record joins the table before it is filled, so one `Remove` can undo any failure below.
  // Being last, it leaves without disturbing the others.
  long index = sCount++;
  sMappings[index] = SMappedObject{params->store,    params->objectId, nullptr, 0, nullptr, nullptr, 0,
                                   params->readOnly, kHostOrderNone};
  SMappedObject& record = sMappings[index];
  // A kind-2 record must hold its size word; a shorter one is no complete large object.
  LargeObjectRoot root;
  result = ReadLargeObjectRoot(record.store, record.objectId, &root, true);
  char* name = nullptr;
  if (result == kLOErrNone) result = LOCompanderName(&name, record.store, record.objectId);
  if (result == kLOErrNone) {
    result = root.Kind() == kRootKindPackage ? MapPackage(record, root, name) : MapPaged(record, root, name);
  }
  // The name is needed only to create the compander or decompressor. It is still null if the root
  // could not be read, which `free` accepts.
  std::free(name);
  if (result != kLOErrNone) {
    Remove(index);
    return result;
  }
  params->address = AddressOf(record.base);
  return kLOErrNone;
}

// Writes every page of a writable mapping back through its compander, lengthening the chunk array
// when the mapping grew, and stores a changed size in the root record.
long WriteBack(SMappedObject& record) {
  // Read-only mappings and packages have nothing to write and count as success.
  if (record.readOnly != 0 || record.compander == nullptr) return kLOErrNone;
  LargeObjectRoot root;
  long result = ReadLargeObjectRoot(record.store, record.objectId, &root, true);
  if (result != kLOErrNone) return result;
  long chunkSize = 0;
  result = record.store->GetObjectSize(root.chunkArray, &chunkSize);
  if (result != kLOErrNone) return result;
  long listed = chunkSize / 4;
  // Rounds up to whole pages. With 2 entries listed and a size one byte over two pages, 3 are
  // needed, so the array grows to 12 bytes and one entry is added.
  long needed = (record.size + kLargeObjectPageSize - 1) / kLargeObjectPageSize;
  if (needed > listed) {
    result = record.store->SetObjectSize(root.chunkArray, needed * 4);
    if (result != kLOErrNone) return result;
    for (long entry = listed; entry < needed; ++entry) {
      unsigned long pageId = 0;
      // Each added page starts as an empty object with its id in the chunk array, before the
      // compander is asked to write at that page's offset.
      result = record.store->NewObject(0, &pageId);
      if (result != kLOErrNone) return result;
      uint8_t word[4];
      PutBigEndian32(word, static_cast<uint32_t>(pageId));
      result = record.store->Write(root.chunkArray, entry * 4, reinterpret_cast<char*>(word), 4);
      if (result != kLOErrNone) return result;
    }
  }
  char page[kLargeObjectPageSize];
  unsigned long base = AddressOf(record.base);
  for (long offset = 0; offset < record.size; offset += kLargeObjectPageSize) {
    long length = std::min(kLargeObjectPageSize, record.size - offset);
    // Works on a copy, so that the byte swap below does not touch the mapped bytes, which stay in
    // use after the write.
    std::memcpy(page, record.base + offset, static_cast<size_t>(length));
    if (!HostWriteOldByteOrder()) SwapHostOrder(record.hostOrder, page, length);
    result = record.compander->Write(static_cast<unsigned long>(offset), page, length, base);
    if (result != kLOErrNone) return result;
  }
  // The size word lies at byte 20 of the root record. It is written last, so a failed page write
  // leaves the old size there.
  if (static_cast<long>(root.size) != record.size) {
    uint8_t word[4];
    PutBigEndian32(word, static_cast<uint32_t>(record.size));
    result = record.store->Write(record.objectId, 20, reinterpret_cast<char*>(word), 4);
  }
  return result;
}

// Moves an object made in a separate transaction into the current one; failures do not matter.
void JoinTransaction(TStore* store, unsigned long id) {
  // An id of 0 means the root has no such part.
  if (id != 0 && store->InSeparateTransaction(id)) store->AddToCurrentTransaction(id);
}

// Writes the mapping back, then brings the root, compander name, parameters, chunk array and pages
// into the current transaction. The mapping stays in place on success.
long Commit(long index) {
  SMappedObject& record = sMappings[index];
  long result = WriteBack(record);
  if (result != kLOErrNone) {
    // A failed write drops the mapping with its unwritten changes. The index may name another
    // record afterwards, and the address is no longer valid.
    Forget(index);
    return result;
  }
  TStore* store = record.store;
  LargeObjectRoot root;
  // Read after the write back, so the chunk array's size below includes pages just added. From
  // here on, a part that cannot be read is skipped and the commit goes on.
  if (ReadLargeObjectRoot(store, record.objectId, &root) == kLOErrNone) {
    JoinTransaction(store, record.objectId);
    JoinTransaction(store, root.companderName);
    JoinTransaction(store, root.companderParameters);
    JoinTransaction(store, root.chunkArray);
    long chunkSize = 0;
    if (root.chunkArray != 0 && store->GetObjectSize(root.chunkArray, &chunkSize) == kLOErrNone) {
      for (long entry = 0; entry < chunkSize / 4; ++entry) {
        uint8_t word[4];
        if (store->Read(root.chunkArray, entry * 4, reinterpret_cast<char*>(word), 4) == kLOErrNone)
          JoinTransaction(store, GetBigEndian32(word));
      }
    }
  }
  // The compander is told last, once the object's parts have been joined.
  if (record.compander != nullptr) record.compander->DoTransactionAgainst(kCompanderTransactionCommit, 0);
  return kLOErrNone;
}

// Opens a gap of zeros or closes one at the offset. The offset must lie within the object: at most the
// old size when growing, and a removal must end within it.
long Resize(RDMParams* params) {
  long index = FindByAddress(params->address);
  if (index < 0) return kLOErrNotMapped;
  SMappedObject& record = sMappings[index];
  long newSize = params->size;
  if (newSize < 0) return kLOErrBadArgument;
  // The change is worked out from the wanted size. A delta of 0 passes both branches and just
  // answers the base address.
  long delta = newSize - record.size;
  if (delta > 0) {
    // -1 appends at the end.
    long at = params->offset == -1 ? record.size : params->offset;
    if (at < 0 || at > record.size) return kLOErrBadArgument;
    Size needed = BlockSizeFor(newSize);
    char* base = record.base;
    // The block is reallocated only when the page count rises; smaller growth fits in the rounded
    // block. If it fails, the record has not been touched.
    if (needed > BlockSizeFor(record.size)) {
      base = ReallocPtr(record.base, needed);
      if (base == nullptr) return kLOErrNoMemory;
    }
    // Growing 10 bytes to 14 at offset 4 moves bytes 4 to 9 up to 8 to 13 and then zeros 4 to 7.
    // The ranges can overlap, hence `memmove`.
    std::memmove(base + at + delta, base + at, static_cast<size_t>(record.size - at));
    std::memset(base + at, 0, static_cast<size_t>(delta));
    record.base = base;
  } else if (delta < 0) {
    // Here -1 becomes the new size, which cuts the bytes off the end.
    long at = params->offset == -1 ? newSize : params->offset;
    // An offset up to the new size is the same as a removal ending within the old size.
    if (at < 0 || at > newSize) return kLOErrBadArgument;
    // Delta is negative here. Shrinking 10 bytes to 7 at offset 2 moves the 5 bytes from offset 5
    // down to 2, so bytes 2 to 4 are gone.
    std::memmove(record.base + at, record.base + at - delta, static_cast<size_t>(record.size + delta - at));
    Size needed = BlockSizeFor(newSize);
    if (needed < BlockSizeFor(record.size)) {
      // If the block cannot be shrunk, the larger one is kept and the resize still succeeds.
      if (char* shrunk = ReallocPtr(record.base, needed)) record.base = shrunk;
    }
  }
  record.size = newSize;
  // Answers the start of the mapping, even if the caller passed an address inside it. The new size
  // reaches the store at the next write back.
  params->address = AddressOf(record.base);
  return kLOErrNone;
}

// Leaves `params->address` alone; the base request sets it afterwards, while the information
// request keeps the caller's.
void TellRecord(const SMappedObject& record, RDMParams* params) {
  params->store = record.store;
  params->objectId = record.objectId;
  params->packageId = record.packageId;
  params->size = record.size;
  params->readOnly = record.readOnly;
  params->writable = record.readOnly == 0 ? 1 : 0;
}

long Unmap(long index, RDMParams* params) {
  if (index < 0) return kLOErrNotMapped;
  // The store and id must be copied out first, because `Remove` puts another record into this
  // slot.
  params->store = sMappings[index].store;
  params->objectId = sMappings[index].objectId;
  Remove(index);
  return kLOErrNone;
}

}  // namespace

long ROMDomainUserRequest(long request, RDMParams* params) {
  switch (request) {
    case kRDMMap:
      return Map(params);
    case kRDMUnmap: {
      // The package id is preferred, then the address, then the store and object id.
      long index = params->packageId != 0 ? FindByPackageId(params->packageId)
                   : params->address != 0 ? FindByAddress(params->address)
                                          : FindByObject(params->store, params->objectId);
      return Unmap(index, params);
    }
    case kRDMUnmapByAddress:
      return Unmap(params->address != 0 ? FindByAddress(params->address)
                                        : FindByObject(params->store, params->objectId),
                   params);
    case kRDMSetPackageId: {
      long index = FindByObject(params->store, params->objectId);
      if (index < 0) return kLOErrNotMapped;
      sMappings[index].packageId = params->packageId;
      return kLOErrNone;
    }
    case kRDMByPackageId:
    case kRDMAddressOfPackage: {
      long index = FindByPackageId(params->packageId);
      if (index < 0) return kLOErrNotMapped;
      params->store = sMappings[index].store;
      params->objectId = sMappings[index].objectId;
      params->address = AddressOf(sMappings[index].base);
      return kLOErrNone;
    }
    case kRDMPackageId: {
      long index = FindByObject(params->store, params->objectId);
      // A mapping that was given no package id is answered like one that does not exist.
      if (index < 0 || sMappings[index].packageId == 0) return kLOErrNotMapped;
      params->packageId = sMappings[index].packageId;
      return kLOErrNone;
    }
    case kRDMWriteBack: {
      long index;
      if (params->packageId != 0) {
        index = FindByPackageId(params->packageId);
      } else if (params->store != nullptr) {
        // Here the store comes before the address, the reverse of unmapping.
        index = FindByObject(params->store, params->objectId);
      } else {
        if (params->address == 0) return kLOErrBadArgument;
        index = FindByAddress(params->address);
      }
      if (index < 0) return kLOErrNotMapped;
      return WriteBack(sMappings[index]);
    }
    case kRDMResize:
      return Resize(params);
    case kRDMAbort:
      // An address aborts one mapping, a store alone aborts all of its mappings, and neither is a
      // success that does nothing.
      if (params->address != 0) {
        long index = FindByAddress(params->address);
        if (index < 0) return kLOErrNotMapped;
        Forget(index);
      } else if (params->store != nullptr) {
        // Runs downwards because `Remove` fills the freed slot from the end. With three records,
        // removing 1 moves 2 into its place, and 2 has already been checked.
        for (long k = sCount - 1; k >= 0; --k)
          if (sMappings[k].store == params->store) Forget(k);
      }
      return kLOErrNone;
    case kRDMCommit:
      if (params->address != 0) {
        long index = FindByAddress(params->address);
        if (index < 0) return kLOErrNotMapped;
        return Commit(index);
      }
      if (params->store != nullptr) {
        // Downwards for the same reason as abort, since a failing `Commit` removes its record.
        // Single results are not passed on; the request answers success.
        for (long k = sCount - 1; k >= 0; --k)
          if (k < sCount && sMappings[k].store == params->store) Commit(k);
      }
      return kLOErrNone;
    case kRDMInformation: {
      long index = FindByAddress(params->address);
      if (index < 0) return kLOErrNotMapped;
      TellRecord(sMappings[index], params);
      return kLOErrNone;
    }
    case kRDMAddress: {
      long index = FindByObject(params->store, params->objectId);
      if (index < 0) return kLOErrNotMapped;
      params->address = AddressOf(sMappings[index].base);
      params->size = sMappings[index].size;
      return kLOErrNone;
    }
    case kRDMBase: {
      long index = FindByAddress(params->address);
      // This request has its own code for an address outside the mappings, unlike the others.
      if (index < 0) return kLOErrNoMapping;
      TellRecord(sMappings[index], params);
      params->address = AddressOf(sMappings[index].base);
      return kLOErrNone;
    }
    // A request without a case succeeds and leaves the params as they were.
    default:
      return kLOErrNone;
  }
}

long MapLargeObject(unsigned long* address, TStore* store, unsigned long rootId, unsigned char readOnly) {
  // An unfinished object is refused before any record is made; `address` is then left unset.
  if (!PackageAllocationOk(store, rootId)) return kLOErrIncomplete;
  RDMParams params;
  params.store = store;
  params.objectId = rootId;
  params.readOnly = readOnly;
  long result = ROMDomainUserRequest(kRDMMap, &params);
  *address = result == kLOErrNone ? params.address : 0;
  return result;
}

long UnmapLargeObject(TStore** store, unsigned long* rootId, unsigned long address) {
  RDMParams params;
  params.address = address;
  long result = ROMDomainUserRequest(kRDMUnmap, &params);
  // Both results are optional. They come from the params, which `Unmap` fills before the record
  // goes.
  if (store != nullptr) *store = params.store;
  if (rootId != nullptr) *rootId = params.objectId;
  return result;
}

long UnmapLargeObject(unsigned long address) {
  return UnmapLargeObject(nullptr, nullptr, address);
}

// Callers must go on with `*address`, since the bytes may have moved. On failure it is the old
// address, and the mapping is unchanged.
long ResizeLargeObject(unsigned long* address, unsigned long oldAddress, long newSize, long offset) {
  RDMParams params;
  params.address = oldAddress;
  params.size = newSize;
  params.offset = offset;
  long result = ROMDomainUserRequest(kRDMResize, &params);
  *address = result == kLOErrNone ? params.address : oldAddress;
  return result;
}

long FlushLargeObject(TStore* store, unsigned long rootId) {
  RDMParams params;
  params.store = store;
  params.objectId = rootId;
  long result = ROMDomainUserRequest(kRDMWriteBack, &params);
  // An object that is not mapped has no changes in memory, so there is nothing to flush.
  return result == kLOErrNotMapped ? kLOErrNone : result;
}

long AbortObject(TStore* store, unsigned long rootId) {
  RDMParams params;
  params.store = store;
  params.objectId = rootId;
  // The address is looked up first because an abort request with only a store would drop all of
  // that store's mappings. An unmapped object still counts as success if it is in a separate
  // transaction.
  if (ROMDomainUserRequest(kRDMAddress, &params) != kLOErrNone)
    return store->InSeparateTransaction(rootId) ? kLOErrNone : kLOErrNotMapped;
  RDMParams abort;
  abort.address = params.address;
  return ROMDomainUserRequest(kRDMAbort, &abort);
}

long StoreToVAddr(unsigned long* address, TStore* store, unsigned long rootId) {
  RDMParams params;
  params.store = store;
  params.objectId = rootId;
  long result = ROMDomainUserRequest(kRDMAddress, &params);
  *address = params.address;
  return result;
}

long AbortObjects(TStore* store) {
  RDMParams params;
  params.store = store;
  return ROMDomainUserRequest(kRDMAbort, &params);
}

// The address must not be used after a failure, since `Commit` then drops the mapping.
long CommitObject(unsigned long address) {
  RDMParams params;
  params.address = address;
  return ROMDomainUserRequest(kRDMCommit, &params);
}

long CommitObjects(TStore* store) {
  RDMParams params;
  params.store = store;
  return ROMDomainUserRequest(kRDMCommit, &params);
}

long XIPObjectHasMoved(TStore* store, unsigned long rootId) {
  RDMParams params;
  params.store = store;
  params.objectId = rootId;
  ROMDomainUserRequest(kRDMObjectMoved, &params);
  return kLOErrNone;
}

long VAddrToStore(TStore** store, unsigned long* rootId, unsigned long address) {
  RDMParams params;
  params.address = address;
  long result = ROMDomainUserRequest(kRDMInformation, &params);
  *store = params.store;
  *rootId = params.objectId;
  return result;
}

long VAddrToId(unsigned long* packageId, unsigned long address) {
  RDMParams params;
  params.address = address;
  // Answers 0 both for an unmapped address, with an error, and for a mapping without package id,
  // with success.
  long result = ROMDomainUserRequest(kRDMBase, &params);
  *packageId = result == kLOErrNone ? params.packageId : 0;
  return result;
}

// Turns an address anywhere inside a mapping into the address of its first byte.
long VAddrToBase(unsigned long* base, unsigned long address) {
  RDMParams params;
  params.address = address;
  long result = ROMDomainUserRequest(kRDMBase, &params);
  *base = result == kLOErrNone ? params.address : 0;
  return result;
}

EHostOrder LargeObjectHostOrder(unsigned long address) {
  long index = FindByAddress(address);
  return index < 0 ? kHostOrderNone : sMappings[index].hostOrder;
}

// A new mapping starts as `kHostOrderNone`, so the order has to be set after each fresh mapping.
// `WriteBack` hands it to the swap. An unmapped address is ignored.
void SetMappingHostOrder(unsigned long address, EHostOrder kind) {
  long index = FindByAddress(address);
  if (index >= 0) sMappings[index].hostOrder = kind;
}

void ForgetAllMappings() {
  // Taking the last record each time avoids moving others. Nothing is written back and companders
  // are deleted without an abort.
  while (sCount > 0)
    Remove(sCount - 1);
  std::free(sMappings);
  sMappings = nullptr;
  // With capacity back at 0 and the table null, the next `Grow` starts afresh.
  sCapacity = 0;
}

long MappingCount() {
  return sCount;
}

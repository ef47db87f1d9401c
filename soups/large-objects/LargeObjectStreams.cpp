// Streaming, duplication, deletion and packages of large objects.
#include "soups/large-objects/LargeObjectStreams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/Exceptions.h"
#include "base/Pipe.h"
#include "soups/large-objects/LargeObjectErrors.h"
#include "soups/large-objects/LargeObjectMapping.h"
#include "soups/large-objects/LargeObjectStore.h"
#include "soups/large-objects/PackageHooks.h"
#include "stores/BigEndian.h"
#include "stores/CachedReadStore.h"
#include "stores/Store.h"

namespace {

// The longest page object a duplication copies.
constexpr long kCopyPageLimit = 1316;
constexpr long kRestartError = -10077;

// Runs the writes; a pipe exception's error code is answered.
template <typename Body>
long PipeWrites(Body&& body) {
  // A body that throws nothing has its own code answered unchanged. A pipe exception carries its
  // error code in the data pointer, hence the cast back to an integer; any other exception goes on
  // to the next handler, so callers must not expect every failure as a code.
  long result = kLOErrNone;
  TExceptionHandler handler;
  if (Exception* e = handler.Run([&] { result = body(); })) {
    if (!Subexception(e->name, exPipeException)) handler.PassOn();
    result = static_cast<long>(reinterpret_cast<intptr_t>(e->data));
  }
  return result;
}

// Puts the word in big-endian order whatever the host's order, matching the way the store's own
// words are read with GetBigEndian32.
void WriteWord(CPipe* pipe, uint32_t value) {
  uint8_t word[4];
  PutBigEndian32(word, value);
  pipe->WriteChunk(word, 4, 0);
}

// What to do with an object's compander name: an allocator's work (made and initialised), the default
// work, or an error (-10006 for a name nobody takes, or the failure to read it).
struct SHandler {
  // Owned by the handler and deleted with it, so an SHandler must not be copied. Callers that
  // return the allocator's answer directly are in order: the call finishes before the destructor
  // runs. Null together with a result of kLOErrNone selects the default work.
  TLrgObjStore* allocator = nullptr;
  long result = kLOErrNone;
  ~SHandler() {
    if (allocator != nullptr) allocator->Delete();
  }
};

void FindHandler(TStore* store, unsigned long rootId, SHandler* handler) {
  handler->result = GetLOAllocator(store, rootId, &handler->allocator);
}

// Callers take any answer but kLOErrNone to mean that the object is not mapped at present.
long MappedAddress(TStore* store, unsigned long rootId, unsigned long* address) {
  return StoreToVAddr(address, store, rootId);
}

long PackageRequest(long request, unsigned long packageId, RDMParams* params) {
  params->packageId = packageId;
  return ROMDomainUserRequest(request, params);
}

// Stops sound, writes the package's mapping back, deactivates the package and unmaps it.
long TakeDownPackage(unsigned long packageId) {
  StopFrameSound();
  RDMParams writeBack;
  // The write-back has to come while the mapping still exists, and the unmapping after
  // deactivation, since an active package is used at its mapped address. Only the code from
  // DeinstallPackage is answered.
  PackageRequest(kRDMWriteBack, packageId, &writeBack);
  long result = DeinstallPackage(packageId);
  RDMParams unmap;
  PackageRequest(kRDMUnmap, packageId, &unmap);
  return result;
}

// The choice made here decides how a failure is undone: objects made with separate nonzero are
// given up one by one with SeparatelyAbort, the others together by the store's Abort. Creation and
// clean-up must therefore use the same flag.
long NewObjectFor(TStore* store, long size, unsigned long* id, unsigned char separate) {
  return separate != 0 ? store->NewWithinTransaction(size, id) : store->NewObject(size, id);
}

}  // namespace

// The answer is a length, so failures become 0, except that kLOErrBadArgument is handed through as
// it is. The name length is read only to test that the object has a readable compander name.
long LOSizeOfStream(TStore* store, unsigned long rootId, unsigned char compressed) {
  long length = 0;
  if (LOCompanderNameStrLen(store, rootId, &length) != kLOErrNone) return 0;
  SHandler handler;
  FindHandler(store, rootId, &handler);
  if (handler.allocator != nullptr) return handler.allocator->SizeOfStream(store, rootId, compressed);
  if (handler.result == kLOErrBadArgument) return kLOErrBadArgument;
  if (handler.result != kLOErrNone) return 0;
  return LODefaultStreamSize(store, rootId, compressed);
}

long LODefaultStreamSize(TStore* store, unsigned long rootId, unsigned char compressed) {
  if (compressed != 0) {
    LargeObjectRoot root;
    long chunkSize = 0;
    if (ReadLargeObjectRoot(store, rootId, &root) != kLOErrNone) return 0;
    if (store->GetObjectSize(root.chunkArray, &chunkSize) != kLOErrNone) return 0;
    // Counts what LODefaultBackup writes: 8 bytes for the flags word and the logical size, a
    // 4-byte length for each page, and the pages themselves. A 12-byte chunk array has 3 entries,
    // so the stream is 8 + 12 = 20 bytes longer than its pages. The division and multiplication
    // drop any odd bytes after the last whole entry.
    return 8 + chunkSize / 4 * 4 + GetPagesSize(store, root.chunkArray);
  }
  // The plain size is asked of the mapping. An object that is not mapped is mapped just for the
  // question and unmapped again, provided its allocation is complete; an existing mapping is left
  // in place.
  unsigned long address = 0;
  if (MappedAddress(store, rootId, &address) == kLOErrNone) return ObjectSize(address);
  if (!PackageAllocationOk(store, rootId)) return 0;
  if (MapLargeObject(&address, store, rootId, 1) != kLOErrNone) return 0;
  long size = ObjectSize(address);
  UnmapLargeObject(address);
  return size;
}

// Follows the same choice as LOSizeOfStream, but answers each error as a code instead of a zero
// length.
long LOWrite(CPipe* pipe, TStore* store, unsigned long rootId, unsigned char compressed,
             TLOCallback* callback) {
  long length = 0;
  long result = LOCompanderNameStrLen(store, rootId, &length);
  if (result != kLOErrNone) return result;
  SHandler handler;
  FindHandler(store, rootId, &handler);
  if (handler.allocator != nullptr)
    return handler.allocator->Backup(pipe, store, rootId, compressed, callback);
  if (handler.result != kLOErrNone) return handler.result;
  return LODefaultBackup(pipe, store, rootId, compressed, callback);
}

long LODefaultBackup(CPipe* pipe, TStore* store, unsigned long rootId, unsigned char compressed,
                     TLOCallback* callback) {
  // The nothrow form makes a failed allocation answer null, which the next line turns into a code.
  // The buffer has room for one stored page of the greatest permitted length.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCompressedPageLimit]);
  if (!buffer) return kLOErrNoMemory;
  unsigned long address = 0;
  // Remembers who made the mapping, so that the end of the method removes only one made here and
  // leaves a mapping that others may be using.
  bool mappedHere = false;
  if (MappedAddress(store, rootId, &address) != kLOErrNone) {
    if (!PackageAllocationOk(store, rootId)) return kLOErrIncomplete;
    long result = MapLargeObject(&address, store, rootId, 1);
    if (result != kLOErrNone) return result;
    mappedHere = true;
  }
  long size = ObjectSize(address);
  long result;
  if (compressed != 0) {
    LargeObjectRoot root;
    long chunkSize = 0;
    result = ReadLargeObjectRoot(store, rootId, &root);
    if (result == kLOErrNone) result = store->GetObjectSize(root.chunkArray, &chunkSize);
    if (result == kLOErrNone) {
      result = PipeWrites([&]() -> long {
        // The stream starts with the flags word from the record and the logical size, then has a
        // length word and the stored bytes for each page in array order. The pages are copied as
        // stored, without expanding them.
        WriteWord(pipe, root.flagsWord);
        WriteWord(pipe, static_cast<uint32_t>(size));
        TLOProgress progress(callback, size);
        for (long entry = 0; entry < chunkSize / 4; ++entry) {
          uint8_t word[4];
          long error = store->Read(root.chunkArray, entry * 4, reinterpret_cast<char*>(word), 4);
          unsigned long pageId = GetBigEndian32(word);
          long length = 0;
          if (error == kLOErrNone) error = store->GetObjectSize(pageId, &length);
          // Guards the fixed buffer: a page of 1312 bytes still fits, one of 1313 ends the backup
          // with kLOErrIncomplete. An error here leaves the words and pages already written in the
          // pipe, so the receiver must not take a failed stream as whole.
          if (error == kLOErrNone && length > kCompressedPageLimit) error = kLOErrIncomplete;
          if (error == kLOErrNone && length > 0) error = store->Read(pageId, 0, buffer.get(), length);
          if (error != kLOErrNone) return error;
          WriteWord(pipe, static_cast<uint32_t>(length));
          // An empty page is represented by its zero length word alone, which keeps the number of
          // entries in the stream equal to that in the array.
          if (length > 0) pipe->WriteChunk(buffer.get(), length, 0);
          progress.Add(length + 4);
        }
        return kLOErrNone;
      });
    }
  } else {
    result = PipeWrites([&]() -> long {
      // The plain form goes out straight from mapped memory in one piece, so it needs neither the
      // page buffer nor the chunk array.
      if (size > 0) pipe->WriteChunk(reinterpret_cast<const void*>(address), size, 0);
      return kLOErrNone;
    });
  }
  if (mappedHere) UnmapLargeObject(address);
  return result;
}

long DuplicateLargeObject(unsigned long* newId, TStore* source, unsigned long rootId, TStore* target) {
  *newId = 0;
  SHandler handler;
  FindHandler(source, rootId, &handler);
  // The error is tested before the allocator is used, so a name that nobody takes stops the
  // duplication here. The allocator is picked by the source's compander name and receives both
  // stores.
  if (handler.result != kLOErrNone) return handler.result;
  if (handler.allocator != nullptr) return handler.allocator->Duplicate(newId, source, rootId, target);
  return LODefaultDuplicate(newId, source, rootId, target);
}

long LODefaultDuplicate(unsigned long* newId, TStore* source, unsigned long rootId, TStore* target) {
  // The copy below reads the store's objects and not the mapping, so changes held only in the
  // mapping must be flushed first or the duplicate would lack them.
  long result = FlushLargeObject(source, rootId);
  if (result != kLOErrNone) return result;
  return DuplicatePackageData(source, rootId, target, newId, 1);
}

// Copies the root record byte for byte and replaces only the three object ids, so flags, kind,
// completion mark and logical size carry over. With separate zero the whole copy runs under the
// target's store lock; otherwise each new object is tracked for its own abort.
long DuplicatePackageData(TStore* source, unsigned long rootId, TStore* target, unsigned long* newId,
                          unsigned char separate) {
  *newId = 0;
  LargeObjectRoot root;
  long result = ReadLargeObjectRoot(source, rootId, &root);
  if (result != kLOErrNone) return result;
  if (root.Kind() > kRootKindLargeObject) return kLOErrUnknownKind;
  long recordSize = root.RecordSize();
  unsigned char record[kLargeObjectRecordSize] = {};
  // The record is read again in raw form because the host-order root does not hold the bytes after
  // the first 24, which a 32-byte record must keep.
  result = source->Read(rootId, 0, reinterpret_cast<char*>(record), recordSize);
  if (result != kLOErrNone) return result;
  char* name = nullptr;
  result = LOCompanderName(&name, source, rootId);
  if (result != kLOErrNone) return result;
  if (separate == 0) {
    result = target->LockStore();
    if (result != kLOErrNone) {
      std::free(name);
      return result;
    }
  }
  unsigned long nameId = 0;
  unsigned long parametersId = 0;
  // The new root gets its id first but its contents last, once the name, parameters and chunk
  // array exist and their ids are in the record. Until then it does not carry the completion mark
  // copied from the source.
  result = NewObjectFor(target, recordSize, newId, separate);
  if (result == kLOErrNone) {
    // The name is stored without its terminating zero: "TSimpleStoreCompander" takes 21 bytes.
    long nameLength = static_cast<long>(std::strlen(name));
    result = NewObjectFor(target, nameLength, &nameId, separate);
    if (result == kLOErrNone) result = target->Write(nameId, 0, name, nameLength);
    PutBigEndian32(record + 4, static_cast<uint32_t>(nameId));
  }
  // An id of 0 means there is no parameters object, and the copied record then keeps its 0. An
  // existing but empty object does get an empty counterpart; the vector's minimum of 1 byte only
  // keeps its buffer real.
  if (result == kLOErrNone && root.companderParameters != 0) {
    long size = 0;
    result = source->GetObjectSize(root.companderParameters, &size);
    std::vector<char> bytes(static_cast<size_t>(std::max<long>(size, 1)));
    if (result == kLOErrNone && size > 0)
      result = source->Read(root.companderParameters, 0, bytes.data(), size);
    if (result == kLOErrNone) result = NewObjectFor(target, size, &parametersId, separate);
    if (result == kLOErrNone && size > 0) result = target->Write(parametersId, 0, bytes.data(), size);
    PutBigEndian32(record + 8, static_cast<uint32_t>(parametersId));
  }
  if (result == kLOErrNone) result = CopyPackageData(record, source, target, separate);
  if (result == kLOErrNone) result = target->Write(*newId, 0, reinterpret_cast<char*>(record), recordSize);
  std::free(name);
  if (result != kLOErrNone) {
    // The pages and the chunk array are missing from this list because CopyPackageData gives up
    // its own objects when it fails. Ids still 0 were not made and are skipped.
    if (separate != 0) {
      for (unsigned long id : {*newId, parametersId, nameId})
        if (id != 0) target->SeparatelyAbort(id);
    } else {
      target->Abort();
    }
  }
  if (separate == 0) {
    long unlocked = target->UnlockStore();
    // An earlier error takes precedence; the unlocking code counts only when the copy itself went
    // well.
    if (result == kLOErrNone) result = unlocked;
  }
  return result;
}

// Copies the pages and then the chunk array, and puts the new array's id in the first word of the
// record. The entries buffer starts with the source's page ids, which are overwritten in place by
// the new ones.
long CopyPackageData(unsigned char* record, TStore* source, TStore* target, unsigned char separate) {
  unsigned long oldArray = GetBigEndian32(record);
  long arraySize = 0;
  long result = source->GetObjectSize(oldArray, &arraySize);
  if (result != kLOErrNone) return result;
  std::vector<uint8_t> entries(static_cast<size_t>(std::max<long>(arraySize, 4)));
  if (arraySize > 0) result = source->Read(oldArray, 0, reinterpret_cast<char*>(entries.data()), arraySize);
  if (result != kLOErrNone) return result;
  unsigned long newArray = 0;
  result = NewObjectFor(target, arraySize, &newArray, separate);
  if (result != kLOErrNone) return result;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyPageLimit]);
  // Sets the code instead of returning, so that control reaches the clean-up below and the new
  // array is given up.
  if (!buffer) result = kLOErrNoMemory;
  // The clean-up needs its own list because entries mixes both stores' ids during the loop. If the
  // third page fails, the first two entries hold target ids and the rest still hold source ids,
  // which must not be aborted in the target.
  std::vector<unsigned long> made;
  for (long entry = 0; entry < arraySize / 4 && result == kLOErrNone; ++entry) {
    unsigned long oldPage = GetBigEndian32(entries.data() + entry * 4);
    long size = 0;
    result = source->GetObjectSize(oldPage, &size);
    // Pages of up to 1316 bytes fit the buffer; a longer one is refused before an object is made
    // for it.
    if (result == kLOErrNone && size > kCopyPageLimit) result = kLOErrNoMemory;
    unsigned long newPage = 0;
    if (result == kLOErrNone) result = NewObjectFor(target, size, &newPage, separate);
    if (result != kLOErrNone) break;
    // Noted before its contents are written, so a failed read or write of this page still gets the
    // new object cleaned up.
    made.push_back(newPage);
    if (size > 0) {
      result = source->Read(oldPage, 0, buffer.get(), size);
      if (result == kLOErrNone) result = target->Write(newPage, 0, buffer.get(), size);
    }
    PutBigEndian32(entries.data() + entry * 4, static_cast<uint32_t>(newPage));
  }
  if (result == kLOErrNone && arraySize > 0)
    result = target->Write(newArray, 0, reinterpret_cast<char*>(entries.data()), arraySize);
  if (result == kLOErrNone) {
    PutBigEndian32(record, static_cast<uint32_t>(newArray));
  } else if (separate != 0) {
    for (unsigned long page : made)
      target->SeparatelyAbort(page);
    target->SeparatelyAbort(newArray);
  }
  return result;
}

long DeleteLargeObject(TStore* store, unsigned long rootId) {
  unsigned long address = 0;
  if (MappedAddress(store, rootId, &address) == kLOErrNone) {
    // The mapping must go before the objects behind it. If unmapping fails, nothing is deleted and
    // the object stays as it was.
    long result = UnmapLargeObject(address);
    if (result != kLOErrNone) return result;
  }
  return LODeleteByProtocol(store, rootId);
}

long DeleteLargeObject(unsigned long address) {
  TStore* store = nullptr;
  unsigned long rootId = 0;
  // Unmapping also answers which store and root the address belonged to, so it has to come before
  // the deletion that needs them. The deletion then goes directly to DeallocatePackage, without
  // looking for an allocator.
  long result = UnmapLargeObject(&store, &rootId, address);
  if (result != kLOErrNone) return result;
  return DeallocatePackage(store, rootId);
}

long LODeleteByProtocol(TStore* store, unsigned long rootId) {
  SHandler handler;
  FindHandler(store, rootId, &handler);
  // The handler's result is not consulted: an object whose name cannot be read, or is taken by
  // nobody, still goes to the default deletion.
  if (handler.allocator != nullptr) return handler.allocator->DeleteObject(store, rootId);
  return DeallocatePackage(store, rootId);
}

long LODefaultDelete(TStore* store, unsigned long rootId) {
  return DeallocatePackage(store, rootId);
}

long DeallocatePackage(TStore* store, unsigned long rootId) {
  unsigned long packageId = 0;
  // A root that is known as a package is taken down before its objects disappear, and before the
  // record is checked. A root with no package id skips this step.
  if (StoreToId(store, rootId, &packageId) == kLOErrNone) TakeDownPackage(packageId);
  LargeObjectRoot root;
  long result = ReadLargeObjectRoot(store, rootId, &root);
  if (result != kLOErrNone) return result;
  // Only a finished large object is taken apart: the words of anything else name no parts of it.
  if (root.mark != kLargeObjectDoneMark) return kLOErrIncomplete;
  if (root.Kind() > kRootKindLargeObject) return kLOErrUnknownKind;
  if (root.chunkArray != 0) RemoveIndexTable(store, root.chunkArray);
  // Keeps the first error but carries on, so one part that cannot be deleted does not hold back
  // the others. The root goes last because its record is what names the parts.
  long first = kLOErrNone;
  for (unsigned long id : {root.companderName, root.companderParameters}) {
    if (id == 0) continue;
    long deleted = store->DeleteObject(id);
    if (first == kLOErrNone) first = deleted;
  }
  long rootResult = store->DeleteObject(rootId);
  return first != kLOErrNone ? first : rootResult;
}

// Deletes as much as it can: entries that cannot be read are passed over, failed deletions are not
// reported, and the answer is kLOErrNone in every case. The pages go before the array, since the
// array is where their ids are found.
long RemoveIndexTable(TStore* store, unsigned long chunkArrayId) {
  long size = 0;
  if (store->GetObjectSize(chunkArrayId, &size) == kLOErrNone) {
    TCachedReadStore cache(store, chunkArrayId, size);
    for (long entry = 0; entry < size / 4; ++entry) {
      void* word = nullptr;
      if (cache.GetDataPtr(entry * 4, 4, &word) != kLOErrNone) continue;
      uint32_t pageId = GetBigEndian32(word);
      // An entry of 0 names no page.
      if (pageId != 0) store->DeleteObject(pageId);
    }
  }
  store->DeleteObject(chunkArrayId);
  return kLOErrNone;
}

long PackageAvailable(TStore* store, unsigned long rootId, unsigned long* packageId, unsigned char* noId,
                      unsigned char* restart) {
  *packageId = 0;
  if (!PackageAllocationOk(store, rootId)) return kLOErrUnknownKind;
  RDMParams params;
  params.store = store;
  params.objectId = rootId;
  params.readOnly = 1;
  long result = ROMDomainUserRequest(kRDMMap, &params);
  if (result != kLOErrNone) return result;
  result = InstallPackage(reinterpret_cast<char*>(params.address), kPackageSourceStore, packageId, noId,
                          restart, store, rootId);
  // After a successful installation the mapping stays, because the package is used at that
  // address; TakeDownPackage removes it later. Only a failed installation unmaps here.
  if (result != kLOErrNone) UnmapLargeObject(params.address);
  return result;
}

long PackageAvailable(TStore* store, unsigned long rootId, unsigned long* packageId) {
  unsigned char noId = 0;
  unsigned char restart = 0;
  long result = PackageAvailable(store, rootId, packageId, &noId, &restart);
  if (result != kLOErrNone) return result;
  // The short form has no way to report the two flags, so it acts on them: a package without an id
  // answers 0, and a wanted restart calls the reboot procedure if one is set. The answer is still
  // kLOErrNone in both cases.
  if (noId != 0) *packageId = 0;
  if (restart != 0 && gRebootProc != nullptr) gRebootProc(kRestartError);
  return kLOErrNone;
}

long PackageUnavailable(unsigned long packageId) {
  // The objects on the store remain, so the same root can be given to PackageAvailable again.
  return TakeDownPackage(packageId);
}

long DeletePackage(unsigned long packageId) {
  RDMParams params;
  // A package found through its mapping is deleted from its store under the store lock, and
  // DeallocatePackage takes it down on the way. One that the request does not find has no store
  // objects to reach from here and is only deactivated.
  if (PackageRequest(kRDMByPackageId, packageId, &params) == kLOErrNone) {
    params.store->LockStore();
    DeallocatePackage(params.store, params.objectId);
    params.store->UnlockStore();
  } else {
    DeinstallPackage(packageId);
  }
  return kLOErrNone;
}

long StoreToId(TStore* store, unsigned long rootId, unsigned long* packageId) {
  RDMParams params;
  params.store = store;
  params.objectId = rootId;
  long result = ROMDomainUserRequest(kRDMPackageId, &params);
  *packageId = result == kLOErrNone ? params.packageId : 0;
  return result;
}

long IdToStore(unsigned long packageId, TStore** store, unsigned long* rootId) {
  RDMParams params;
  // The outputs are set from the request even when it fails, so callers must test the code before
  // using them.
  long result = PackageRequest(kRDMByPackageId, packageId, &params);
  *store = params.store;
  *rootId = params.objectId;
  return result;
}

long IdToVAddr(unsigned long packageId, unsigned long* address) {
  RDMParams params;
  long result = PackageRequest(kRDMAddressOfPackage, packageId, &params);
  *address = params.address;
  return result;
}

void SetLargeObjectHostOrder(unsigned long address, EHostOrder kind) {
  RDMParams params;
  params.address = address;
  // The request replaces the given address with the mapping's base and supplies its size, so an
  // address inside the object serves as well as its start. If it fails, nothing is changed.
  if (ROMDomainUserRequest(kRDMBase, &params) != kLOErrNone) return;
  EHostOrder old = LargeObjectHostOrder(params.address);
  if (old == kind) return;
  void* base = reinterpret_cast<void*>(params.address);
  // Applying the old order's swap again takes it back, and the second call then puts the bytes in
  // the new order. Both cover the whole mapping, and the new order is recorded only afterwards, so
  // that the record agrees with the bytes the next time it is asked for.
  SwapHostOrder(old, base, params.size);
  SwapHostOrder(kind, base, params.size);
  SetMappingHostOrder(params.address, kind);
}
